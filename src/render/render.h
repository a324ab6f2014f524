// Scene renderer: matrices and camera motion, the scene program and its
// parameter block, GPU meshes and texture uploads, world batches, frame
// capture and debug text, and the pipeline sets. Everything but the matrix
// functions draws through the rendering interface (rhi.h), so it runs on
// whichever backend the program links.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "data/kz_mesh.h"
#include "data/kz_texture.h"
#include "render/render_params.h"
#include "rhi/rhi.h"

struct chassis_bounds;

// ---------------------------------------------------------------------------
// Matrices and camera motion
//
// Matrices are 16 floats in column-major order (element 4 * column + row),
// applied to column vectors, with OpenGL clip conventions. World space is
// right-handed with z up.
// ---------------------------------------------------------------------------

extern const float render_identity[16];

// Three-component dot and cross products; out may be a or b.
float render_dot3(const float a[3], const float b[3]);
void render_cross3(const float a[3], const float b[3], float out[3]);

// out = a * b; out must not alias a or b.
void mat_mul(const float a[16], const float b[16], float out[16]);
// OpenGL perspective projection; clip w equals the view-space depth.
void mat_persp(float fovy, float aspect, float near_z, float far_z, float out[16]);
// View from eye along direction, +z as the world up.
void mat_lookat(const float eye[3], const float direction[3], float out[16]);
void mat_trans(float x, float y, float z, float out[16]);
void mat_rotz(float angle, float out[16]);
// Car frame on a sloped ground: x along the heading projected onto the
// ground plane, z along the ground normal, origin lifted along the normal.
void mat_car(const float position[3], float heading, const float normal[3], float lift, float out[16]);
// The car frame stretched so the unit quad covers the scaled body box, for
// ground decals under cars.
void mat_car_footprint(const float position[3], float heading, const float normal[3], const chassis_bounds* box,
                       float scale_x, float scale_y, float lift, float out[16]);

// Exponential easing of position towards a target that moved linearly from
// previous_target to target during dt; rate is the fraction of the gap closed
// per unit of dt. The result does not depend on how time is split into calls.
void render_camera_ease(float position[3], const float previous_target[3], const float target[3], float rate,
                        float dt);
// Free-fly camera: writes the view direction for yaw and pitch, then moves
// position by move (x ahead, y right, z up) at speed, scaled down for inputs
// shorter than 1.
void render_free_camera(float position[3], float yaw, float pitch, const float move[3], float speed,
                        float forward_out[3]);

// ---------------------------------------------------------------------------
// Scene program
//
// One uber shader, "kz9", draws the whole 3D scene; each draw picks its path
// with float switches of its parameter block KZ9Params (render_params.h).
// GLSL sources: src/shaders/ (render_shaders.h).
// ---------------------------------------------------------------------------

// Prepended to both stages of every scene-renderer shader.
#define RENDER_GLSL_PREFIX "#version 120\n#define lowp\n#define mediump\n#define highp\n"

struct scene_program {
    rhi_handle shader;        // 0 when creation failed
    uint32_t native_program;  // rhi_shader_native_program
    KZ9Params* params;        // writable block 0; a scratch block when the backend gives none
};

// Creates "kz9" and writes the block's defaults. On failure the handle is 0
// and the defaults go to the scratch block; returns out.
scene_program* render_program(scene_program* out);
// Joins each prefix (NUL-terminated) with its source (a byte count) and
// creates the shader; 0 on failure, without calling the backend when a text
// cannot be allocated.
rhi_handle render_shader_create(const char* label, const char* vertex_prefix, const char* vertex_source,
                                size_t vertex_length, const char* fragment_prefix, const char* fragment_source,
                                size_t fragment_length, const char* const* attribute_names, uint32_t attribute_count,
                                const rhi_param_layout* const* layouts, uint32_t block_count);
// uModel = model (column-major), or the identity for null.
void render_model(scene_program* program, const float model[16]);

// ---------------------------------------------------------------------------
// GPU meshes and texture uploads
// ---------------------------------------------------------------------------

// A scene mesh on the GPU, drawn with the car layout. All handles 0: a mesh
// that was not uploaded (collision walls).
struct gpumesh {
    rhi_handle vertex_buffer;  // 20 bytes a vertex: x, y, z, u, v (binding 0)
    rhi_handle normal_buffer;  // 12 bytes a vertex (binding 1)
    rhi_handle color_buffer;   // 4 bytes a vertex (binding 2), 0 without colours
    rhi_handle index_buffer;   // u16 indices
    int32_t index_count;
    int32_t category;
    int32_t bumper_or_skirt;
    uint32_t texture_key;
    uint32_t material_key;
    uint8_t draw_class;  // a tex_mode; upload_scene leaves 0
    float center[3];     // mesh_indexed_center of the scene mesh uploaded (upload_scene)
};

enum {
    TYRE_KEY_TWO_PASS = 0x78743CA1u,    // tyre material smoothed twice
    TYRE_KEY_THREE_PASS = 0x010CB64Au,  // smoothed three times, flat side walls kept
};

// Texture settings, written by the program driver and the developer UI.
extern float g_tex_aniso;       // anisotropy of every trilinear texture (1.0)
extern int32_t g_tex_aniso_max; // the device's maximum (1 when unsupported)
extern int32_t g_tex_s3tc;      // nonzero: DXT data may go to the GPU compressed

// Every texture made with a trilinear sampler; stale handles are dropped the
// next time the anisotropy changes.
extern rhi_handle* g_tex_all;
extern int32_t g_tex_all_n;
extern int32_t g_tex_all_cap;

// One gpumesh per scene record (collision walls stay zero), or null: on
// failure nothing of the scene remains on the GPU. Free with free_scene_gpu.
gpumesh* upload_scene(const scene* sc);
void free_scene_gpu(gpumesh* array, int32_t count);
// Binds the three streams and the index buffer and draws every index; the
// caller has bound a car-layout pipeline and set the block.
void render_draw_gpumesh(const gpumesh* mesh);
// The unit quad (0,0)-(1,1) in z = 0, normals +z, no colours.
gpumesh* make_quad(gpumesh* out);
// Area-weighted vertex normals, replaced by the mesh's own normals where it
// has usable ones. out needs room for 4 floats a vertex; the normals come
// packed, 3 floats a vertex.
void mesh_normals(const scene_mesh* mesh, float* out);
// The same, 4 floats a vertex (x, y, z, 0).
void mesh_normals4(const scene_mesh* mesh, float* out);

// Uploads the decoded planes as RGB8 or RGBA8 with a mip chain; 0 on failure.
rhi_handle upload_tex(const decoded_texture* texture);
// Keeps DXT blocks compressed when g_tex_s3tc allows it, else (or when the
// compressed upload fails) uploads the decoded planes; 0 on failure.
rhi_handle upload_tpk_texture_to_gpu(const decoded_texture* texture);
// The standard sampler: linear, repeat; with mips trilinear at g_tex_aniso
// (and tracked), else no mips at anisotropy 1.
void render_tex_finish(rhi_handle texture, int32_t mipmapped);
// The current sampler with clamped wrapping; 0 (RHI_OK) without change when
// the texture has no sampler.
rhi_result render_texture_clamp(rhi_handle texture);
// Linear, no mips, clamped, keeping the old anisotropy.
rhi_result render_texture_clamp_linear(rhi_handle texture);
// Applies a new anisotropy to every tracked texture.
void render_texture_detail(float anisotropy);
void tex_track(rhi_handle texture);

// ---------------------------------------------------------------------------
// World batches
//
// Meshes sharing a texture, a draw class and a 256 m map cell merge into one
// batch: one interleaved vertex buffer of WORLD_VERTEX_BYTES a vertex (x, y,
// z, u, v, nx, ny, nz, RGBA bytes) and one u16 index buffer.
// ---------------------------------------------------------------------------

enum {
    WORLD_VERTEX_BYTES = 36,
    WORLD_VERTEX_UV = 12,
    WORLD_VERTEX_NORMAL = 20,
    WORLD_VERTEX_COLOR = 32,
    WORLD_BATCH_MAX_VERTICES = 0xFFFF,
    WORLD_BATCH_CELL_METRES = 256,
};

// A mesh with a knocked-down-prop state inside a batch.
struct world_batch_prop {
    int32_t mesh;          // index in the scene
    int32_t first_vertex;  // of that mesh in the batch
    int32_t version;       // the mesh's update counter when last written
};

struct world_batch {
    rhi_handle vertex_buffer;
    rhi_handle index_buffer;
    int32_t index_count;
    uint32_t texture_key;     // of the first mesh
    uint8_t texture_missing;  // no texture although every mesh names a key: skipped by passes
    rhi_handle texture;       // 0 = none
    uint8_t road;             // the first mesh is ROAD
    int32_t mesh_count;
    int32_t class_counts[8];  // meshes per scen_class
    uint32_t batch_index;     // position at creation
    float bounds_min[3];
    float bounds_max[3];
    uint8_t draw_class;  // tex_mode of the first mesh
    world_batch_prop* props;
    int32_t prop_count;
};

// Rotates a prop mesh to its fall angle; 1 when its vertices were rewritten.
typedef int (*prop_update_fn)(scene_mesh* mesh);

// The state of a stepwise world upload (opaque).
struct world_batch_upload;

// The most threads a world upload step fills its batches with (the calling
// one included; 1: it alone). The batches are the same whatever the number.
extern std::atomic<int32_t> g_batch_build_workers;

// bounds: each mesh's {min x, min y, max x, max y}; textures: each mesh's
// texture handle; fallback: the texture of untextured terrain; audit: a mesh
// name or "#N" (batch N), or null; draw_classes: each mesh's tex_mode, or
// null. The scene and the arrays must outlive the upload and stay unchanged
// while it lives (worker threads may read them between steps). Null on
// failure.
world_batch_upload* upload_world_batches_begin(const scene* world, const float (*bounds)[4],
                                               const uint32_t* textures, uint32_t fallback, const char* audit,
                                               const uint8_t* draw_classes);
// Makes up to budget batches. -1: failed (state freed and nulled); 0: more
// remain (or budget <= 0); 1: finished, the batches handed over (sorted by
// texture) and batch_of_mesh filled when given (-1 for unbatched meshes).
int upload_world_batches_step(world_batch_upload** state, int32_t budget, world_batch** out, int32_t* out_count,
                              int32_t* batch_of_mesh);
void upload_world_batches_cancel(world_batch_upload** state);
// Leaves worker threads filling the batches the next step of this budget
// hands over, so that step mostly hands them to the device; nothing when
// they are too few to share or a round is already being filled. A step
// that ends on its budget does this itself; calling it after the begin
// does it for the first step. The results are those without it.
void upload_world_batches_fill_ahead(world_batch_upload* state, int32_t budget);

// One mesh's part of a mesh_normal_cache, in one record so the upload,
// which visits the meshes out of order, misses once per mesh rather than
// once per array.
struct mesh_normal_entry {
    int64_t first;          // its first float in normals, -1 for none
    const float* vertices;  // its vertex array then
    int32_t vertex_count;   // then
    int32_t version;        // its mesh_version then
    float box[6];           // its positions' min x, y, z and max x, y, z
};
// The normals the world batches write for a scene's meshes (mesh_normals4's)
// and the meshes' boxes, made ahead of the upload, for instance on the thread that loaded the
// meshes. A mesh whose vertex array, vertex count or version has changed
// since, or that the cache has no room for, gets them made as usual.
struct mesh_normal_cache {
    float* normals;            // 4 floats a vertex, the meshes' back to back
    mesh_normal_entry* entry;  // per mesh
    int32_t count;
};
// The world-batched meshes' normals (not the sky, glow or wall meshes'): 1
// made, 0 out of memory (the cache left empty).
int mesh_normal_cache_build(mesh_normal_cache* cache, const scene* sc);
void mesh_normal_cache_free(mesh_normal_cache* cache);
// The upload takes the normals it can from the cache, which must outlive it.
void upload_world_batches_use_normals(world_batch_upload* state, const mesh_normal_cache* cache);

// What the uploads take of each mesh before its texture is known, made
// ahead in one pass (for instance on the thread that loaded the meshes) so
// that starting them does not visit every mesh record again: the world
// batches' meshes with their map cells and counts, and the other meshes for
// the category batches, both in scene order. Made for one scene and its
// bounds; the uploads ignore it for any other, and it must be made again
// when the meshes' categories, arrays or bounds change.
struct world_batch_plan_entry {
    int32_t mesh;
    uint32_t cell;
    int32_t vertices, indices;
    uint8_t flags;    // the entry flags that do not depend on the texture
    uint8_t terrain;  // takes the fallback texture when it has none
};
struct world_batch_plan {
    const scene_mesh* items;  // what it was made from
    int32_t count;
    const float (*bounds)[4];
    world_batch_plan_entry* entries;
    int32_t entry_count;
    int32_t* others;  // the meshes the world batches leave out
    int32_t other_count;
};
// 1 made, 0 out of memory (the plan left empty).
int world_batch_plan_build(world_batch_plan* plan, const scene* sc, const float (*bounds)[4]);
void world_batch_plan_free(world_batch_plan* plan);
// upload_world_batches_begin from a plan of the same scene and bounds (else
// as without one); the same upload either way.
world_batch_upload* upload_world_batches_begin_planned(const scene* world, const float (*bounds)[4],
                                                       const world_batch_plan* plan, const uint32_t* textures,
                                                       uint32_t fallback, const char* audit,
                                                       const uint8_t* draw_classes);
// Begin and step without a budget: the batch count, or -1.
int32_t upload_world_batches(const scene* world, const float (*bounds)[4], const uint32_t* textures,
                             uint32_t fallback, world_batch** out, const char* audit, int32_t* batch_of_mesh,
                             const uint8_t* draw_classes);
// Batches of one category, keyed by texture only: the count, or -1.
int32_t upload_cat_batches(const scene* world, int32_t category, const uint32_t* textures, world_batch** out,
                           const uint8_t* draw_classes);
// The same, visiting only the plan's other meshes when it is the scene's.
int32_t upload_cat_batches_planned(const scene* world, const world_batch_plan* plan, int32_t category,
                                   const uint32_t* textures, world_batch** out, const uint8_t* draw_classes);
// Destroys the batches' buffers and prop lists and frees the array; with a
// null count only the array is freed.
void render_batch_array_free(world_batch** array, int32_t* count);
// The vista pass's far plane: 2.5 x the larger of RENDER_VISTA_FAR_MIN and
// the largest finite |x| or |y| bound of the batches (a bound at infinity or
// NaN is left out); RENDER_VISTA_FAR_MIN without batches.
constexpr float RENDER_VISTA_FAR_MIN = 2000.0f;
float render_vista_far(const world_batch* batches, int32_t count);
void render_draw_batch(const world_batch* batch);
// 0 when the bounds lie outside one clip plane by more than 0.01, else 1.
int render_batch_in_view(const world_batch* batch, const float clip[16]);
// The six clip planes of a view-projection, for a loop that tests many
// batches against one matrix; render_batch_in_planes answers as
// render_batch_in_view on the same matrix.
struct render_view_planes {
    float p[6][4];
};
void render_view_planes_of(const float clip[16], render_view_planes* out);
int render_batch_in_planes(const world_batch* batch, const render_view_planes* planes);
// Asks update for each prop mesh and rewrites the batched vertices of those
// whose update counter moved; the number rewritten, or -1.
int32_t render_world_prop_updates(scene* world, world_batch* batches, int32_t count, prop_update_fn update);

// ---------------------------------------------------------------------------
// Frame capture and debug text
// ---------------------------------------------------------------------------

// Reads the main frame's rectangle (0, 0, width, height) as packed RGB8 rows,
// top row first; 1 on success, 0 on failure.
int render_read_rgb(int32_t width, int32_t height, uint8_t* out);
// Writes width x height top-down RGB rows as an 8-bit RGB PNG file. 1 when
// the file was written and closed without error, 0 otherwise. Filtered rows
// (3 * width + 1 bytes each) of two PNG_SLICE_MIN or more are deflated in up
// to PNG_SLICES_MAX slices on a few threads, all joined before the return.
enum { PNG_SLICE_MIN = 256 * 1024, PNG_SLICES_MAX = 16 };
int write_png(const char* path, int32_t width, int32_t height, const uint8_t* rgb);
// Writes one PNG chunk: length, type, data, CRC-32 of type and data; 1 on
// success, 0 when a write failed.
int png_chunk(FILE* f, const char type[4], const void* data, uint32_t length);

enum { FONT3x5_GLYPHS = 40 };
// Rows top to bottom; bit 2 is the left column. 0 blank, 1..10 digits, 11..36
// A..Z, 37 '_', 38 '-', 39 '/'.
extern const uint8_t FONT3x5[FONT3x5_GLYPHS][5];
// The glyph of a character; everything without one is blank (0).
int font3x5_glyph(char c);
// Draws text in the 3 x 5 font, one quad per lit cell, in uMVP's output
// space (y up); the caller binds a car-layout pipeline and sets the other
// fields. Leaves uMVP at the last cell's matrix. Returns 0.
int draw_text(const gpumesh* quad, scene_program* program, const char* text, float x, float y, float cell_w,
              float cell_h);
float text_width(const char* text, float cell_w);

// ---------------------------------------------------------------------------
// Pipeline sets
// ---------------------------------------------------------------------------

// Slots of a pipeline_set.
enum {
    PSET_SHADER = 0,   // the scene program's shader handle: the cache key
    PSET_WORLD = 1,    // world variants 0..7
    PSET_CAR = 9,      // car variants 0..5
    PSET_EFFECT = 15,  // effect variants 0..5
    PSET_OVERLAY = 21, // overlay variants 0..1
    PSET_SLOTS = 23,
    PSET_CACHE = 4,
};

// Pipeline ids of one scene program (0 where creation failed).
struct pipeline_set {
    uint32_t ids[PSET_SLOTS];
};

// The program's set in the 4-entry cache, built on a miss (round-robin
// replacement); valid until that entry is replaced.
const pipeline_set* pipelines_of(const scene_program* program);
// Build the groups into out; each returns the last id.
uint32_t render_world_pipelines(const scene_program* program, uint32_t out[8]);
uint32_t render_car_pipelines(const scene_program* program, uint32_t out[6]);
uint32_t render_effect_pipelines(const scene_program* program, uint32_t out[6]);
// The two overlay ids of the program's set.
const uint32_t* render_overlay_pipelines(const scene_program* program);

// Description builders, from the defaults of rhi_pipeline_desc_init.
void world_pipeline_desc(rhi_pipeline_desc* desc, rhi_handle shader);
void world_pipeline(rhi_pipeline_desc* desc, rhi_handle shader, int depth_write, int blend, rhi_blend_factor dst_factor);
void car_pipeline(rhi_pipeline_desc* desc, const scene_program* program, rhi_cull cull, int depth_write, int blend,
                  rhi_blend_factor dst_factor);
void effect_pipeline(rhi_pipeline_desc* desc, const scene_program* program, int depth_test, rhi_topology topology);

// ---------------------------------------------------------------------------
// Car drawing
//
// Every pass saves the block fields and interface state it changes and
// restores them before it returns, unless its comment says otherwise.
// ---------------------------------------------------------------------------

// The planar ground shadow of one car kind: position-only triangle lists of
// the body and of one wheel, rebuilt when the GPU meshes they came from change.
struct car_shadow {
    rhi_handle body_buffer;
    rhi_handle wheel_buffer;
    rhi_handle body_key;   // vertex buffer of the car's GPU mesh 0
    rhi_handle wheel_key;  // of the rim's mesh 0, or of the car's wheel part
    int32_t body_count;    // vertices
    int32_t wheel_count;
};

enum {
    WHEEL_SEGMENTS = 24,
    WHEEL_VERTICES = 50,
    WHEEL_TRIANGLES = 96,
    RIM_TEXTURE_SIZE = 64,
};

// Material keys the car passes know.
enum : uint32_t {
    CAR_KEY_GLASS_LIGHT_A = 0xA6348EE3u,
    CAR_KEY_GLASS_SHARED = 0x33A26CB6u,
    CAR_KEY_GLASS_BRAKE = 0xD79597D6u,
    CAR_KEY_RUBBER_A = 0x010CB64Au,
    CAR_KEY_RUBBER_B = 0x0FEDEE40u,
    CAR_KEY_RUBBER_C = 0x78743CA1u,
    CAR_KEY_RIM_METAL_A = 0x22719FA9u,
    CAR_KEY_RIM_METAL_B = 0xFD102A92u,
};

// Draws the shadow of the body (model) and of the four wheels (their
// matrices) onto the ground plane through point with normal. The number of
// draws, 0 when there is nothing to do, -1 when the geometry cannot be
// built. Leaves uColor, uSoft, uUseTex and uMVP as it set them.
int render_car_shadow(scene_program* program, car_shadow* shadow, const scene* car, const gpumesh* car_gpu,
                      int32_t wheel_part, const scene* rim, const gpumesh* rim_gpu, const float model[16],
                      const float wheels[4][16], const float view_projection[16], const float ground_point[3],
                      const float ground_normal[3], int32_t enabled);
// Positions of the body parts (wheels 0) or of one wheel (wheels 1: the rim
// scene when it has meshes, else the car's wheel parts of the wheel part's
// model object) as a static vertex buffer; 1, or 0 when memory runs out.
int shadow_vertices(const scene* car, int32_t wheel_part, const scene* rim, int32_t wheels, rhi_handle* buffer,
                    int32_t* count);
// Projects points along the light onto the plane 2.5 cm above the ground.
void mat_ground_shadow(const float ground_point[3], const float ground_normal[3], float out[16]);
void free_car_shadow(car_shadow* shadow);

// The procedural wheel (axle along y) uploaded as one GPU mesh; all zero on
// failure. Returns out.
gpumesh* make_wheel(gpumesh* out, float radius, float half_width);
// The procedural 64 x 64 rim picture (RGB rows, row 0 first).
void render_rim_image(uint8_t out[RIM_TEXTURE_SIZE * RIM_TEXTURE_SIZE * 3]);
// The rim picture uploaded with clamped wrapping; 0 on failure.
rhi_handle make_wheel_tex(void);
// Draws one wheel or rim part with its material rules; default_class is used
// when the mesh has no draw class of its own.
void render_wheel_mesh(scene_program* program, const gpumesh* mesh, rhi_handle texture, int32_t default_class);
// All (part, wheel) pairs back to front: item i + count * w for mesh i under
// wheel w's matrix. out holds 4 * count items.
void render_wheel_order(const scene* wheel, const float clip[4][16], int32_t out[]);
// The glass parts back to front; their number.
int32_t render_car_glass_order(const scene* car, const float clip[16], int32_t out[]);
// The same order with the centres kept in the car's uploaded meshes (gpu,
// one per record of car, from upload_scene): the per-frame call.
int32_t render_car_glass_order_kept(const scene* car, const gpumesh* gpu, const float clip[16], int32_t out[]);
int render_car_part_is_glass(const scene_mesh* mesh);
// Insertion sort of items (indices into depth), farthest first; equal depths
// keep the smaller item first.
void kz_sort_back_to_front(int32_t items[], int32_t count, const float depth[]);
// Centre of the box around the vertices the indices use; (0, 0, 0) without.
void mesh_indexed_center(const scene_mesh* mesh, float out[3]);
// Block settings of a tail-lamp lens; the caller draws it and restores.
void render_tail_lamp(scene_program* program, rhi_handle texture, int32_t lamps_on, int32_t braking, int32_t bright,
                      float gain);

// ---------------------------------------------------------------------------
// Lighting passes
// ---------------------------------------------------------------------------

enum {
    ENV_CUBE_LOW = 64,
    ENV_CUBE_HIGH = 128,
    HEADLIGHT_MAP_SIZE = 512,
};

// The local environment cube around the camera, one face per call into the
// cube not shown. Zero = not built.
struct car_environment {
    rhi_handle cubes[2];
    rhi_handle depth;
    scene_program program;  // its own block, so the cube camera never touches the main one
    uint32_t blended, opaque, additive;  // pipelines
    int32_t size;
    int32_t next_face;
    int32_t current;  // the cube shown
    int32_t ready;
    int32_t failed;
    int32_t frame_counter;
    float capture_origin[3];
    float shown_origin[3];
};

struct headlight_shadows {
    rhi_handle maps[2];
    rhi_handle depth;
    rhi_handle white;
    rhi_handle shader;
    uint32_t pipeline;
    HeadlightShadowParams* params;
    int32_t failed;
};

// Batches drawn into this call's face; 0 when nothing was drawn, -1 when the
// pass failed (then it stays off until the record is freed).
int render_car_environment(scene_program* program, car_environment* env, const world_batch* batches, int32_t count,
                           const world_batch* sky, int32_t sky_count, const float camera[3], int32_t quality);
void free_car_environment(car_environment* env);
// lamps: car-space positions, w the on flag.
void render_headlights(scene_program* program, const float car[16], const float lamps[2][4], int32_t high_beam,
                       float cone_degrees, float range, float gain);
// Batches drawn into the two maps; 0 when skipped, -1 when unavailable.
int render_headlight_shadows(scene_program* program, headlight_shadows* shadows, const world_batch* batches,
                             int32_t count);
void free_headlight_shadows(headlight_shadows* shadows);
// The nearest coloured lights into the eight point-light slots.
void render_wet_lights(scene_program* program, const world_light* lights, int32_t count, const float camera[3],
                       int32_t quality, float intensity);
// Camera-facing glowing quads at the lights within range; the sprites drawn.
int render_district_lights(scene_program* program, const gpumesh* quad, rhi_handle texture, const world_light* lights,
                           int32_t count, const float camera[3], const float forward[3],
                           const float view_projection[16], float range, float scale, float intensity);
int render_world_glows(scene_program* program, const world_batch* glows, int32_t count,
                       const float view_projection[16]);

// ---------------------------------------------------------------------------
// Road, weather and effect passes
// ---------------------------------------------------------------------------

enum {
    RAIN_VERTEX_BYTES = 24,
    RAIN_MAX_VERTICES = 288,  // 48 drops
    WALL_OVERLAY_MAX = 4096,  // triangles per call
};

struct road_reflections {
    rhi_handle color;  // copy of the frame's colour
    rhi_handle depth;  // and of its depth
    int32_t width, height;
    int32_t failed;
};

struct rain_vertex {
    float x, y, z;  // device coordinates, z = 0
    float u, v;
    float alpha;
};

int render_road_reflections(scene_program* program, road_reflections* refl, const world_batch* batches,
                            int32_t count, const float camera[3], const float view_projection[16],
                            const float projection[16], float wetness, int32_t quality);
// 1 when the batch box lies within 80 m of the camera.
int road_reflection_receiver(const world_batch* batch, const float camera[3]);
void free_road_reflections(road_reflections* refl);
// Lens rain drawn from a stream buffer made on first use; 1 when drops were drawn.
int render_rain(scene_program* program, rhi_handle* buffer, float time, float intensity, int32_t quality,
                float aspect);
// The drops of a moment: 6 vertices each, a function of the arguments only.
// out holds RAIN_MAX_VERTICES.
int32_t render_rain_vertices(float time, float intensity, int32_t quality, float aspect, rain_vertex out[]);
// 1 when nothing of the world lies above the camera (more than 0.1 m up).
// bounds: each mesh's {min x, min y, max x, max y}, or null.
int render_rain_exposed(const scene* world, const float (*bounds)[4], const float camera[3]);
// The tyre-mark state around the driver's draw of the mark strips.
void render_mark_begin(scene_program* program, float saved[5]);
void render_mark_end(scene_program* program, const float saved[5]);
// Filled triangles and their edges of collision walls; 2 after drawing, 0
// when count is outside 1..WALL_OVERLAY_MAX, the triangles are null or the
// stream buffer cannot be made.
int render_collision_walls(scene_program* program, rhi_handle* buffer, const float (*triangles)[9], int32_t count,
                           const float colour[3], const float clip[16], int32_t through_walls);
