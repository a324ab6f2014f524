// Groups 17 to 19: buffers changed between the draws of one frame (stream
// buffers with their copy-on-write arena and its split, static buffers,
// a replace whose deferred free fails), the limits of parameter blocks, and
// a vertex stream the pipeline declares but the draw leaves unbound.
#include <cstdlib>
#include <cstring>

#include "glasswake/glasswake.h"
#include "rhi/rhi_vk.h"

#define RGB3(p) (p)[0], (p)[1], (p)[2]

struct plain {
    rhi_handle shader;
    gw_fe_params* block;
    uint32_t pipeline;
    uint8_t* frame;
};

static int plain_make(plain* p) {
    p->shader = gw_plain_shader();
    p->block = gw_block(p->shader);
    rhi_pipeline_desc d;
    gw_plain_pipeline_desc(&d, p->shader);
    p->pipeline = p->shader ? rhi_pipeline_create(&d) : 0;
    return p->shader && p->pipeline;
}

static void draw6(plain* p, float r, float g, float b) {
    gw_set_block(p->block, 0, 0, r, g, b, 1);
    rhi_cmd_draw(6, 0);
}

static void draw6_indexed(plain* p, float r, float g, float b) {
    gw_set_block(p->block, 0, 0, r, g, b, 1);
    rhi_cmd_draw_indexed(6, 0);
}

static rhi_handle buffer(rhi_buffer_kind kind, rhi_buffer_usage usage, const void* data, uint64_t bytes) {
    rhi_buffer_desc d = {kind, usage, bytes, data};
    return rhi_buffer_create(&d);
}

static void begin_clear(gw_run* run, const char* begin, const char* clear) {
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, begin);
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, clear);
}

static const uint8_t* left(const uint8_t* f) { return gw_px(f, 64, 96); }
static const uint8_t* right(const uint8_t* f) { return gw_px(f, 192, 96); }

// --- group 17 --------------------------------------------------------------

void gw_judge_stream_first(gw_run* run, const uint8_t* f) {
    gw_say(run, "STREAM-1 left=%u,%u,%u right=%u,%u,%u", RGB3(left(f)), RGB3(right(f)));
    if (!gw_is_red(left(f))) gw_fail(run, "FAIL: first draw keeps the contents it was issued with (left red)");
    if (!gw_is_green(right(f))) gw_fail(run, "FAIL: second draw sees the update (right green)");
}

void gw_judge_stream_split(gw_run* run, const uint8_t* f) {
    if (!gw_is_blue(left(f))) gw_fail(run, "FAIL: third draw (after the arena-full split) drew left in blue");
    if (!gw_is_green(right(f))) gw_fail(run, "FAIL: the second draw survived the split");
}

void gw_judge_stream_index(gw_run* run, const uint8_t* f) {
    if (!gw_is_red(left(f)) || !gw_is_green(right(f))) gw_fail(run, "FAIL: index stream update between draws");
}

void gw_judge_stream_replace(gw_run* run, const uint8_t* f) {
    if (!gw_is_blue(left(f))) gw_fail(run, "FAIL: draw after replace uses the new storage (left)");
    if (!gw_is_black(right(f))) gw_fail(run, "FAIL: the replaced contents are not the arena copy (right stays black)");
}

static int holds(rhi_handle b, const void* want, uint64_t n) {
    uint8_t got[64] = {};
    return rhi_vk_buffer_readback(b, 0, n, got) == 1 && memcmp(got, want, n) == 0;
}

static void stream_frames(gw_run* run, plain* p, rhi_handle vs, rhi_handle vq, rhi_handle is) {
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: stream viewport");
    begin_clear(run, "FAIL: stream frame_begin", "FAIL: stream clear");
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vs, 0);
    draw6(p, 1, 0, 0);
    gw_check(run, rhi_buffer_update(vs, 0, 48, GW_RIGHT) == RHI_OK, "FAIL: stream update between draws");
    draw6(p, 0, 1, 0);
    if (gw_check(run, gw_read_frame(p->frame), "FAIL: stream read 1")) gw_judge_stream_first(run, p->frame);
    gw_check(run, holds(vs, GW_RIGHT, 48), "FAIL: readback sees the latest update");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: stream frame_end");
    gw_check(run, holds(vs, GW_RIGHT, 48), "FAIL: after frame_end the buffer's own storage holds the last update");

    rhi_vk_test_force_stream_arena(64);
    gw_check(run, rhi_buffer_update(vs, 0, 48, GW_LEFT) == RHI_OK, "FAIL: stream reset to left");
    begin_clear(run, "FAIL: stream2 frame_begin", "FAIL: stream2 clear");
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vs, 0);
    draw6(p, 1, 0, 0);
    gw_check(run, rhi_buffer_update(vs, 0, 48, GW_RIGHT) == RHI_OK, "FAIL: stream2 update 1 (arena copy)");
    draw6(p, 0, 1, 0);
    gw_check(run, rhi_buffer_update(vs, 0, 48, GW_LEFT) == RHI_OK, "FAIL: stream2 update 2 (arena full)");
    draw6(p, 0, 0, 1);
    if (gw_check(run, gw_read_frame(p->frame), "FAIL: stream read 2")) gw_judge_stream_split(run, p->frame);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: stream2 frame_end");

    begin_clear(run, "FAIL: stream3 frame_begin", "FAIL: stream3 clear");
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vq, 0);
    rhi_cmd_bind_index_buffer(is);
    draw6_indexed(p, 1, 0, 0);
    gw_check(run, rhi_buffer_update(is, 0, 12, GW_IDX_RIGHT) == RHI_OK, "FAIL: stream3 index update");
    draw6_indexed(p, 0, 1, 0);
    if (gw_check(run, gw_read_frame(p->frame), "FAIL: stream read 3")) gw_judge_stream_index(run, p->frame);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: stream3 frame_end");

    begin_clear(run, "FAIL: stream4 frame_begin", "FAIL: stream4 clear");
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vs, 0);
    draw6(p, 1, 0, 0);
    gw_check(run, rhi_buffer_update(vs, 0, 48, GW_RIGHT) == RHI_OK, "FAIL: stream4 update");
    gw_check(run, rhi_buffer_replace(vs, 48, GW_LEFT) == RHI_OK, "FAIL: stream4 replace after an arena copy");
    draw6(p, 0, 0, 1);
    if (gw_check(run, gw_read_frame(p->frame), "FAIL: stream read 4")) gw_judge_stream_replace(run, p->frame);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: stream4 frame_end");
    gw_say(run, "P11g-3: STREAM vertex/index updates between draws, arena-full split, replace after copy OK");
}

void gw_group_streams(gw_run* run) {
    uint32_t before = rhi_vk_validation_messages;
    plain p = {};
    if (!plain_make(&p)) gw_fail(run, "FAIL: stream test shader/pipeline");
    p.frame = gw_frame_alloc();
    rhi_handle vs = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, GW_LEFT, 48);
    rhi_handle vq = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, GW_QUADS, 64);
    rhi_handle is = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STREAM, GW_IDX_LEFT, 12);
    if (!p.frame || !p.block || !vs || !vq || !is)
        gw_fail(run, "FAIL: stream test setup");
    else if (p.pipeline)
        stream_frames(run, &p, vs, vq, is);
    free(p.frame);
    rhi_buffer_destroy(vs);
    rhi_buffer_destroy(vq);
    rhi_buffer_destroy(is);
    rhi_shader_destroy(p.shader);
    uint32_t growth = rhi_vk_validation_messages - before;
    if (growth) gw_fail(run, "FAIL: P11g-3 tests raised %u validation message(s)", growth);
}

// --- group 18 --------------------------------------------------------------

void gw_judge_f3a(gw_run* run, const uint8_t* f) {
    gw_say(run, "F3a STATIC vertex update: left=%u,%u,%u right=%u,%u,%u", RGB3(left(f)), RGB3(right(f)));
    if (!gw_is_red(left(f))) gw_fail(run, "FAIL: F3a: the first draw must keep the geometry it was issued with (left red)");
    if (!gw_is_green(right(f))) gw_fail(run, "FAIL: F3a: the second draw sees the update (right green)");
}

void gw_judge_f3b(gw_run* run, const uint8_t* f) {
    gw_say(run, "F3b STATIC index update:  left=%u,%u,%u right=%u,%u,%u", RGB3(left(f)), RGB3(right(f)));
    if (!gw_is_red(left(f)) || !gw_is_green(right(f))) gw_fail(run, "FAIL: F3b: index update between draws");
}

void gw_judge_f4(gw_run* run, const uint8_t* f, uint32_t growth) {
    gw_say(run, "F4 deferred-free failure: left=%u,%u,%u right=%u,%u,%u validation messages %u", RGB3(left(f)),
           RGB3(right(f)), growth);
    if (!gw_is_red(left(f)) || !gw_is_green(right(f)))
        gw_fail(run, "FAIL: F4: both draws render with the storage they were issued with");
    if (growth) gw_fail(run, "FAIL: F4: replacing a buffer with a failing free list raised %u validation message(s)", growth);
}

void gw_judge_f2b(gw_run* run, uint64_t arena, const uint8_t* f) {
    gw_say(run, "F2b block larger than the arena: arena %zu bytes after the draw (block 80), left=%u,%u,%u", (size_t)arena,
           RGB3(left(f)));
    if (arena < 80) gw_fail(run, "FAIL: F2b: the arena must grow to hold the block (is %zu bytes)", (size_t)arena);
    if (!gw_is_red(left(f))) gw_fail(run, "FAIL: F2b: the draw still renders");
}

static void f3a(gw_run* run, plain* p) {
    rhi_handle vb = gw_static_vb(GW_LEFT, 48);
    if (!vb) gw_fail(run, "FAIL: F3a buffer");
    begin_clear(run, "FAIL: F3a frame_begin", "FAIL: F3a clear");
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    draw6(p, 1, 0, 0);
    gw_check(run, rhi_buffer_update(vb, 0, 48, GW_RIGHT) == RHI_OK, "FAIL: F3a STATIC update between draws");
    draw6(p, 0, 1, 0);
    if (gw_check(run, gw_read_frame(p->frame), "FAIL: F3a read")) gw_judge_f3a(run, p->frame);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: F3a frame_end");
    rhi_buffer_destroy(vb);
}

static void f3b(gw_run* run, plain* p) {
    rhi_handle vb = gw_static_vb(GW_QUADS, 64);
    rhi_handle ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, GW_IDX_LEFT, 12);
    if (!vb || !ib) gw_fail(run, "FAIL: F3b buffers");
    begin_clear(run, "FAIL: F3b frame_begin", "FAIL: F3b clear");
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    rhi_cmd_bind_index_buffer(ib);
    draw6_indexed(p, 1, 0, 0);
    gw_check(run, rhi_buffer_update(ib, 0, 12, GW_IDX_RIGHT) == RHI_OK, "FAIL: F3b STATIC index update between draws");
    draw6_indexed(p, 0, 1, 0);
    if (gw_check(run, gw_read_frame(p->frame), "FAIL: F3b read")) gw_judge_f3b(run, p->frame);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: F3b frame_end");
    rhi_buffer_destroy(vb);
    rhi_buffer_destroy(ib);
}

static void f4(gw_run* run, plain* p) {
    rhi_handle vb = gw_static_vb(GW_LEFT, 48);
    if (!vb) gw_fail(run, "FAIL: F4 buffer");
    uint32_t before = rhi_vk_validation_messages;
    begin_clear(run, "FAIL: F4 frame_begin", "FAIL: F4 clear");
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    draw6(p, 1, 0, 0);
    rhi_vk_test_fail_pending_alloc(1);
    gw_check(run, rhi_buffer_replace(vb, 48, GW_RIGHT) == RHI_OK, "FAIL: F4 replace");
    draw6(p, 0, 1, 0);
    int read = gw_check(run, gw_read_frame(p->frame), "FAIL: F4 read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: F4 frame_end");
    if (read) gw_judge_f4(run, p->frame, rhi_vk_validation_messages - before);
    rhi_buffer_destroy(vb);
}

static void f2(gw_run* run, plain* p) {
    static const rhi_param_field big_field[1] = {{"uBig", RHI_PARAM_FLOAT, 0, 1}};
    static const rhi_param_layout big = {big_field, 1, 4194320, "BigParams"};
    static const rhi_param_layout* const blocks[1] = {&big};
    static const char* const attrs[1] = {"aPos"};
    rhi_shader_desc sd = {"", "", attrs, 1, "frontend", blocks, 1};
    rhi_handle sh = rhi_shader_create(&sd);
    gw_say(run, "F2a oversized parameter block (4 MiB + 16): shader_create %s", sh ? "ACCEPTED" : "rejected");
    if (sh) {
        gw_fail(run, "FAIL: F2a: a 4 MiB + 16 byte parameter block must be rejected");
        rhi_shader_destroy(sh);
    }

    rhi_vk_test_force_arena(64);
    begin_clear(run, "FAIL: F2b frame_begin", "FAIL: F2b clear");
    rhi_handle vb = gw_static_vb(GW_LEFT, 48);
    rhi_cmd_bind_pipeline(p->pipeline);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    draw6(p, 1, 0, 0);
    if (gw_check(run, gw_read_frame(p->frame), "FAIL: F2b read")) gw_judge_f2b(run, rhi_vk_test_arena_size(), p->frame);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: F2b frame_end");
    rhi_buffer_destroy(vb);
    rhi_vk_test_force_arena(GW_ARENA_DEFAULT);
}

void gw_group_follow_ups(gw_run* run) {
    uint32_t before = rhi_vk_validation_messages;
    plain p = {};
    if (!plain_make(&p)) gw_fail(run, "FAIL: follow-up shader/pipeline");
    p.frame = gw_frame_alloc();
    if (!p.frame || !p.block) {
        gw_fail(run, "FAIL: follow-up setup");
    } else if (p.pipeline) {
        gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: follow-up viewport");
        f3a(run, &p);
        f3b(run, &p);
        f4(run, &p);
        f2(run, &p);
    }
    free(p.frame);
    rhi_shader_destroy(p.shader);
    uint32_t growth = rhi_vk_validation_messages - before;
    if (growth) gw_fail(run, "FAIL: follow-up tests raised %u validation message(s)", growth);
}

// --- group 19 --------------------------------------------------------------

void gw_judge_absent_stream(gw_run* run, uint32_t s0, uint32_t s1, const uint8_t* f, uint32_t growth) {
    const uint8_t* c = gw_px(f, 128, 96);
    gw_say(run,
           "F1 absent stream: binding stride of stream 0 = %u (bound), stream 1 = %u (absent, declared 4); centre pixel "
           "%u,%u,%u; validation messages %u",
           s0, s1, RGB3(c), growth);
    if (s0 != 8) gw_fail(run, "FAIL: F1: the bound stream keeps its declared stride (got %u)", s0);
    if (s1 != 0)
        gw_fail(run, "FAIL: F1: the unbound stream must use a stride-0 binding so the dummy buffer is always enough (got %u)",
                s1);
    if (c[0] != 255 || c[1] != 255 || c[2] != 255) gw_fail(run, "FAIL: F1: the draw with the absent stream still renders");
    if (growth) gw_fail(run, "FAIL: F1 raised %u validation message(s)", growth);
}

void gw_judge_absent_offset(gw_run* run, uint32_t off, uint32_t stride, uint32_t growth) {
    gw_say(run,
           "F1 absent stream with a large declared offset: attribute offset used = %u (declared 256), stride %u; "
           "validation messages %u",
           off, stride, growth);
    if (off != 0)
        gw_fail(run, "FAIL: F1: an attribute on an unbound stream must be fetched at offset 0, not past the dummy (got %u)", off);
    if (growth) gw_fail(run, "FAIL: F1 offset raised %u validation message(s)", growth);
}

struct absent {
    rhi_handle shader, texture, vb, ib;
    uint8_t* block;
    uint32_t pipeline;
    uint8_t* frame;
};

static void absent_frames(gw_run* run, absent* a) {
    memset(a->block, 0, 52);
    const float tint[4] = {1, 1, 1, 1}, half[2] = {1, 1};
    memcpy(a->block, tint, 16);
    memcpy(a->block + 32, half, 8);
    const int32_t art = 0, silhouette = 1;
    memcpy(a->block + 44, &art, 4);
    memcpy(a->block + 48, &silhouette, 4);
    uint32_t before = rhi_vk_validation_messages;
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: F1 viewport");
    begin_clear(run, "FAIL: F1 frame_begin", "FAIL: F1 clear");
    rhi_cmd_bind_pipeline(a->pipeline);
    rhi_cmd_bind_vertex_buffer(0, a->vb, 0);
    rhi_cmd_bind_vertex_buffer(1, 0, 0);
    rhi_cmd_bind_texture(0, a->texture);
    rhi_cmd_draw(4098, 0);
    uint32_t s0 = (uint32_t)rhi_vk_test_last_stride(0), s1 = (uint32_t)rhi_vk_test_last_stride(1);
    rhi_cmd_bind_index_buffer(a->ib);
    rhi_cmd_draw_indexed(9, 0);
    int read = gw_check(run, gw_read_frame(a->frame), "FAIL: F1 read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: F1 frame_end");
    if (read) gw_judge_absent_stream(run, s0, s1, a->frame, rhi_vk_validation_messages - before);

    rhi_pipeline_desc d;
    rhi_pipeline_desc_init(&d);
    d.shader = a->shader;
    d.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT2};
    d.attributes[1] = {1, 1, 256, RHI_VERTEX_FLOAT4};
    d.attribute_count = 2;
    d.stride[0] = 8;
    d.stride[1] = 272;
    uint32_t po = rhi_pipeline_create(&d);
    if (!po) {
        gw_fail(run, "FAIL: F1 offset pipeline");
        return;
    }
    before = rhi_vk_validation_messages;
    begin_clear(run, "FAIL: F1 offset frame_begin", "FAIL: F1 offset clear");
    rhi_cmd_bind_pipeline(po);
    rhi_cmd_bind_vertex_buffer(0, a->vb, 0);
    rhi_cmd_bind_vertex_buffer(1, 0, 0);
    rhi_cmd_bind_texture(0, a->texture);
    rhi_cmd_draw(4098, 0);
    uint32_t off = rhi_vk_test_last_absent_offset();
    gw_check(run, gw_read_frame(a->frame), "FAIL: F1 offset read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: F1 offset frame_end");
    gw_judge_absent_offset(run, off, (uint32_t)rhi_vk_test_last_stride(1), rhi_vk_validation_messages - before);
}

void gw_group_absent_stream(gw_run* run) {
    absent a = {};
    static const rhi_param_field fields[6] = {
        {"tint", RHI_PARAM_VEC4, 0, 1},   {"dialClip", RHI_PARAM_VEC4, 16, 1}, {"halfSize", RHI_PARAM_VEC2, 32, 1},
        {"roads", RHI_PARAM_FLOAT, 40, 1}, {"art", RHI_PARAM_INT, 44, 1},       {"silhouette", RHI_PARAM_INT, 48, 1},
    };
    static const rhi_param_layout layout = {fields, 6, 52, "HudParams"};
    static const rhi_param_layout* const blocks[1] = {&layout};
    static const char* const attrs[3] = {"position", "sampleUV", "clipUV"};
    rhi_shader_desc sd = {"", "", attrs, 3, "hud", blocks, 1};
    a.shader = rhi_shader_create(&sd);
    if (!a.shader) gw_fail(run, "FAIL: F1 hud shader");
    const uint8_t white[4] = {255, 255, 255, 255};
    a.texture = gw_rgba_texture(1, 1, RHI_USAGE_SAMPLED, white);
    if (!a.texture) gw_fail(run, "FAIL: F1 texture");
    float* verts = (float*)malloc(4098 * 8);
    if (verts)
        for (int i = 0; i < 4098; i++) memcpy(verts + 2 * i, GW_QUAD6 + 2 * (i % 6), 8);
    a.vb = verts ? gw_static_vb(verts, 4098 * 8) : 0;
    static const uint16_t idx[9] = {0, 1, 2, 3, 4, 5, 4000, 4001, 4002};
    a.ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, idx, sizeof idx);
    rhi_pipeline_desc d;
    rhi_pipeline_desc_init(&d);
    d.shader = a.shader;
    d.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT2};
    d.attributes[1] = {1, 1, 0, RHI_VERTEX_UBYTE4};
    d.attribute_count = 2;
    d.stride[0] = 8;
    d.stride[1] = 4;
    d.cull = RHI_CULL_NONE;
    a.pipeline = a.shader ? rhi_pipeline_create(&d) : 0;
    a.block = a.shader ? (uint8_t*)rhi_shader_params(a.shader, 0) : nullptr;
    if (!a.block || !a.vb || !a.ib || !a.pipeline) gw_fail(run, "FAIL: F1 setup");
    a.frame = gw_frame_alloc();
    if (a.block && a.vb && a.ib && a.pipeline && a.frame) absent_frames(run, &a);
    free(a.frame);
    free(verts);
    rhi_buffer_destroy(a.vb);
    rhi_buffer_destroy(a.ib);
    rhi_texture_destroy(a.texture);
    rhi_shader_destroy(a.shader);
}
