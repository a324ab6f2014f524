// The package HUD's "hud" program and the GPU objects its quads and lines
// are drawn with. The OpenGL backend compiles the sources below; the Vulkan
// backend finds its built-in module for the label (src/shaders/hud.*), which
// reads the same HudParams block.
#include <cstddef>

#include "hud/hud.h"

// The names must match the uniforms in the fragment source, and offsetof ties each one to its
// place in HudParams. The two samplers are integers because they hold texture unit numbers.
const rhi_param_field hud_param_fields[HUD_PARAM_FIELDS] = {
    {"tint", RHI_PARAM_VEC4, offsetof(HudParams, tint), 1},
    {"dialClip", RHI_PARAM_VEC4, offsetof(HudParams, dialClip), 1},
    {"halfSize", RHI_PARAM_VEC2, offsetof(HudParams, halfSize), 1},
    {"roads", RHI_PARAM_FLOAT, offsetof(HudParams, roads), 1},
    {"art", RHI_PARAM_INT, offsetof(HudParams, art), 1},
    {"silhouette", RHI_PARAM_INT, offsetof(HudParams, silhouette), 1},
};
const rhi_param_layout hud_param_layout = {hud_param_fields, HUD_PARAM_FIELDS, sizeof(HudParams), "HudParams"};
static const rhi_param_layout* const HUD_BLOCKS[1] = {&hud_param_layout};

// Two triangles share the diagonal from 0 to 2, so the four vertices must be written in order
// around the quad's edge.
const uint16_t quad_idx[HUD_QUAD_INDICES] = {0, 1, 2, 0, 2, 3};

// Positions arrive already in clip space, so no matrix is applied; ndc hands the same position to
// the dial test.
const char* const hud_vertex_source =
    "#version 120\n"
    "attribute vec2 position;attribute vec2 sampleUV;attribute vec2 clipUV;varying vec2 uv;varying vec2 muv;"
    "varying vec2 ndc;void main(){uv=sampleUV;muv=clipUV;ndc=position;gl_Position=vec4(position,0.0,1.0);}";
// dialClip.w picks the dial test: up to 0.5 none, below 1.5 keeps angles up to dialClip.z, above
// that keeps angles from z on. The angle is 0 straight below the centre dialClip.xy and grows
// clockwise to 2 pi, with halfSize undoing the aspect ratio. For roads, 0 draws the art, 1 takes
// its alpha from the silhouette, and 2 draws white with that alpha and discards points outside the
// silhouette.
const char* const hud_fragment_source =
    "#version 120\n"
    "varying vec2 uv;varying vec2 muv;varying vec2 ndc;uniform sampler2D art;uniform sampler2D silhouette;"
    "uniform vec4 tint;uniform float roads;uniform vec4 dialClip;uniform vec2 halfSize;void main(){"
    "if(dialClip.w>0.5){vec2 d=(ndc-dialClip.xy)*halfSize;float a=atan(-d.x,-d.y);if(a<0.0)a+=6.28318531;"
    "if(dialClip.w<1.5){if(a>dialClip.z)discard;}else if(a<dialClip.z)discard;}"
    "if(roads>1.5&&(muv.x<0.0||muv.x>1.0||muv.y<0.0||muv.y>1.0))discard;"
    "vec4 c=roads>1.5?vec4(1.0):texture2D(art,uv);if(roads>0.5)c.a=texture2D(silhouette,muv).a;"
    "gl_FragColor=c*tint;}";

// The order matters: make_pipeline refers to these attributes by index.
static const char* const HUD_ATTRIBUTES[3] = {"position", "sampleUV", "clipUV"};

static uint32_t make_pipeline(uint32_t shader, rhi_topology topology, float line_width) {
    rhi_pipeline_desc d;
    rhi_pipeline_desc_init(&d);
    d.shader = shader;
    // Three float pairs lie at byte offsets 0, 8 and 16, so a vertex needs 24 bytes in this order.
    for (uint32_t i = 0; i < 3; i++) d.attributes[i] = {i, 0, 8 * i, RHI_VERTEX_FLOAT2};
    d.attribute_count = 3;
    d.stride[0] = HUD_VERTEX_BYTES;
    d.topology = topology;
    d.cull = RHI_CULL_NONE;
    // With depth test and writes off, draw order alone decides what lies on top.
    d.depth_test = 0;
    d.depth_write = 0;
    d.blend = 1;
    // The blend multiplies the source by its own alpha, so the shader must output colour that is
    // not premultiplied.
    d.src_color = d.src_alpha = RHI_BLEND_SRC_ALPHA;
    d.dst_color = d.dst_alpha = RHI_BLEND_ONE_MINUS_SRC_ALPHA;
    d.line_width = line_width;
    return rhi_pipeline_create(&d);
}

static rhi_handle make_buffer(rhi_buffer_kind kind, rhi_buffer_usage usage, uint64_t size, const void* data) {
    rhi_buffer_desc d = {kind, usage, size, data};
    return rhi_buffer_create(&d);
}

// Sets up the shader first, since the sampler units and both pipelines depend on it. Without a
// parameter block it reports the failure and creates no pipeline or buffer.
void init_shader(hud_state* hud) {
    if (!hud) return;
    rhi_shader_desc d = {hud_vertex_source, hud_fragment_source, HUD_ATTRIBUTES, 3, "hud", HUD_BLOCKS, 1};
    hud->shader = rhi_shader_create(&d);
    hud->params = hud->shader ? (HudParams*)rhi_shader_params(hud->shader, 0) : nullptr;
    if (!hud->params) {
        diagnostic(hud, "HUD shader unavailable");
        return;
    }
    hud->params->art = HUD_UNIT_ART;
    hud->params->silhouette = HUD_UNIT_SILHOUETTE;
    hud->quad_pipeline = make_pipeline(hud->shader, RHI_TOPOLOGY_TRIANGLES, 1.0f);
    hud->line_pipeline = make_pipeline(hud->shader, RHI_TOPOLOGY_LINES, 2.0f);
    hud->vertex_buffer = make_buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, HUD_STREAM_BYTES, nullptr);
    hud->quad_index_buffer = make_buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof quad_idx, quad_idx);
    uint16_t lines[HUD_LINE_INDICES];
    // Segment i joins vertices i and i + 1, giving indices 0, 1, 1, 2, 2, 3 and so on. A full
    // strip therefore needs one vertex more than it has segments.
    for (int i = 0; i < HUD_LINE_SEGMENTS; i++) {
        lines[2 * i] = (uint16_t)i;
        lines[2 * i + 1] = (uint16_t)(i + 1);
    }
    hud->line_index_buffer = make_buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof lines, lines);
    if (!hud->quad_pipeline || !hud->line_pipeline || !hud->vertex_buffer || !hud->quad_index_buffer ||
        !hud->line_index_buffer)
        diagnostic(hud, "HUD pipeline setup failed");
}
