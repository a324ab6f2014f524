// Tyre marks: one fixed pool of strips laid by slipping or locked wheels,
// grouped in 64 m cells, and the per-frame build of the visible marks as
// quads for the renderer.
#pragma once
#include <cstdint>

enum {
    TM_MAX_STRIPS = 128,
    TM_MAX_CELLS = 40,
    TM_STRIP_POINTS = 8,
    TM_MAX_VERTICES = TM_MAX_STRIPS * (TM_STRIP_POINTS - 1) * 4,  // 3584
};

// Trail events reported by tm_trail_add.
enum tm_event {
    TM_EV_FAR = 0,
    TM_EV_NEW = 1,
    TM_EV_NEW_SEEDED = 2,
    TM_EV_NEW_CONTINUED = 3,
    TM_EV_COMMIT = 4,
    TM_EV_REPLACE = 5,
    TM_EV_END = 6,
    TM_EV_FULL = 7,
};

struct tm_point {
    float x, y, z;
    int8_t half[3];    // half-width vector in 1/64 m
    uint8_t opacity;   // 0..255
};

struct tm_strip {
    int32_t in_use;
    int32_t count;
    int32_t surface;
    int32_t owner_key;
    int32_t owner_tag;
    int32_t cell;
    int32_t active;
    int32_t serial;
    float dir[3];    // unit direction of the last segment
    float last_len;  // length of the last segment
    float bmin[3], bmax[3], centre[3];
    tm_strip** slot;  // the owner slot that holds this strip, or null
    tm_point points[TM_STRIP_POINTS];
};

struct tm_cell {
    int32_t in_use;
    int32_t key_x, key_y;
    float bmin[3], bmax[3];
    int32_t stamp;
};

struct tm_pool {
    int32_t budget;
    tm_strip strips[TM_MAX_STRIPS];
    tm_cell cells[TM_MAX_CELLS];
    int32_t serial;
    int32_t frame;
};

// One vehicle's four running trails (FL, FR, RL, RR) and its tag.
struct tm_owner {
    tm_strip* slot[4];
    int32_t tag;
};

struct tm_wheel_input {
    int32_t contact;
    int32_t suppress;
    int32_t locked;
    float load;
    float slip;
    float vel[3];   // contact point velocity, m/s (x, y used)
    float pos[3];   // contact position
    float axle[3];  // unit lateral axis of the wheel
    int32_t surface_id;
    float tyre_width;
};

struct tm_mark_sample {
    float pos[3];
    float half_vec[3];
    float half;
    float alignment;
    float opacity;
    int32_t surface;
    int8_t packed_half[3];
    uint8_t packed_opacity;
};

// Ground under (x, y) near the reference height: 1 and the height, else 0.
typedef int (*tm_ground_fn)(void* user, int32_t wheel, float x, float y, float ref_z, float* out_z);
struct tm_ground_call {
    tm_ground_fn fn;
    void* user;
    float lift;  // added to every sampled height
};

int tm_init(tm_pool* pool, int32_t budget);
void tm_set_frame(tm_pool* pool, int32_t frame);
void tm_vehicle_update(tm_pool* pool, tm_owner* owner, const tm_wheel_input inputs[4], const float reference[3],
                       int32_t owner_key, const tm_ground_call* ground);
void tm_vehicle_destroy(tm_owner* owner);
tm_strip* tm_trail_end(tm_strip** slot);
int tm_sample(const tm_wheel_input* input, int32_t wheel, const tm_ground_call* ground, tm_mark_sample* out);
int tm_trail_add(tm_pool* pool, tm_strip** slot, const float reference[3], const tm_mark_sample* sample,
                 int32_t owner_key, int32_t owner_tag, int32_t* events);
int tm_lays(const tm_wheel_input* input);
int tm_vehicle_gate(int32_t flag_a, int32_t flag_b, int32_t event_number);
int tm_venue_lays_marks(int32_t event_number);
float tm_surface_width_factor(int32_t surface);
int32_t tm_cell_key(float coordinate);
const char* tm_event_name(int32_t event);
int tm_car_read(const uint8_t* data, int64_t size, const char* car_name, float widths_out[4]);

// ---- view build ----------------------------------------------------------

// Sphere test against the view: 0 when wholly outside.
typedef int (*tm_frustum_fn)(void* user, const float centre[3], float radius);

struct tm_view {
    float cam[3];
    float dir[3];  // unit view direction
    double k;      // view scale, see tm_view_k
    tm_frustum_fn frustum;
    void* frustum_user;
    uint32_t batch_mask;  // bit b: build batch b (1..3)
};

struct tm_vertex {
    float x, y, z;
    float u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(tm_vertex) == 24, "tyre-mark vertex layout");

// The fixed state of the tyre-mark pass.
struct tm_pass_state {
    int32_t head[9];  // 128, 2, 1, 1, 0, 1, 0, 0, 0
    float lift;       // 0.05
    int32_t tail[4];  // 1, 1, 1, 3
};

int tm_view_build(tm_pool* pool, const tm_view* view, tm_vertex* out, int32_t first[4], int32_t count[4]);
double tm_view_k(double fov);
int32_t tm_cell_metric(double k, double radius, double distance);
int32_t tm_view_metric(double k, double distance, int32_t* fade_out);
int32_t tm_vertex_alpha(int32_t alpha, int32_t fade);
int32_t tm_surface_texture(int32_t surface);
uint32_t tm_texture_hash(int32_t batch);
int32_t tm_payload_base(const uint8_t* data, int32_t length);
void tm_mark_source(const float factors[3], const uint8_t bytes[3], float out[3]);
float tm_mark_opacity(float factor, uint8_t alpha);
void tm_mark_blend(const float a[3], const float b[3], float t, float out[3]);
tm_pass_state tm_render_state();
