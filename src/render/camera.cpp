/*
 * Chooses the race camera's view, eases its motion and turns the result into a pose, projection,
 * view matrix and shake. After cam_init, each cam_tick steps the channels in cam_state and sets
 * new targets; cam_pose then reads them, or cam_render_pose blends two ticks. A raised
 * snap_request makes the next tick jump to its targets instead of easing, and that tick clears it.
 * Offsets are measured along the car's forward, side and up axes, with the eased heading replacing
 * the car's own in chase views. Mouse look works on a pose frozen in car coordinates, apart from
 * the channels.
 */
#include "render/camera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_cartable.h"
#include "platform/platform_files.h"
#include "render/render.h"

// Angles are stored as 65536 units to a full turn: 16384 is 90 degrees, and 13020 is about 71.5.
static const double k_units_to_rad = 6.283185307179586 / 65536.0;

// ---------------------------------------------------------------------------
// Views, options and settings
// ---------------------------------------------------------------------------

static const char* const k_view_names[CAM_VIEW_COUNT] = {"FAR", "CLOSE", "BUMPER", "DRIVER", "HOOD", "DRIFT"};
static const char* const k_option_labels[5] = {"Bumper", "Hood", "Close", "Far", "Super Far"};
// Parallel to k_option_labels, so the two must keep one order: index 3 is "Far" and the FAR view,
// index 4 "Super Far" and the DRIFT view.
static const cam_view k_option_views[5] = {CAM_VIEW_BUMPER, CAM_VIEW_HOOD, CAM_VIEW_CLOSE, CAM_VIEW_FAR,
                                           CAM_VIEW_DRIFT};

const char* cam_view_name(cam_view view) {
    return (view >= 0 && view < CAM_VIEW_COUNT) ? k_view_names[view] : "?";
}

const char* cam_option_label(cam_option option) {
    return (option >= 0 && option <= 4) ? k_option_labels[option] : "Far";
}

cam_view cam_view_for_option(cam_option option) {
    return (option >= 0 && option <= 4) ? k_option_views[option] : CAM_VIEW_FAR;
}

// Steps through 0..top, wrapping at both ends; 64-bit so no option value can
// overflow on the way.
static cam_option option_step(cam_option option, int direction, int top) {
    int64_t o = option;
    // With top 3, stepping on from 3 gives 0 and back from 0 gives 3. An option of 4, beyond that
    // top, goes to 0 forwards and to 3 backwards.
    if (direction > 0) return o + 1 > top ? 0 : (cam_option)(o + 1);
    if (direction < 0) return o - 1 < 0 ? top : (cam_option)(o - 1);
    return option;
}

cam_option cam_option_cycle(cam_option option, int direction, int allow_super_far) {
    return option_step(option, direction, allow_super_far ? 4 : 3);
}

cam_option cam_option_menu_step(cam_option option, int direction) { return option_step(option, direction, 3); }

// A drift event overrides the player's choice, and elsewhere the super far option falls back to
// far. The choice passed in is not changed, so the caller can keep it for the next event.
cam_option cam_option_for_event(cam_option option, int drift_event) {
    if (drift_event) return CAM_OPTION_SUPER_FAR;
    return option == CAM_OPTION_SUPER_FAR ? CAM_OPTION_FAR : option;
}

int cam_drift_allowed(int drift_event, int event_id) {
    return (drift_event != 0 || (event_id >= 4174 && event_id <= 4179)) ? 1 : 0;
}

void cam_settings_defaults(cam_settings* settings) {
    if (!settings) return;
    settings->option_p1 = CAM_OPTION_FAR;
    settings->option_p2 = CAM_OPTION_FAR;
    settings->right_mouse_look = 0;
}

// The first variable that is set and not empty decides. If its path does not fit, the call fails
// with an empty buffer and the later variables are not tried.
int cam_settings_path(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    static const struct {
        const char* var;
        const char* fmt;
    } k_dirs[] = {
        {"TARVEX_CONFIG_DIR", "%s/camera.cfg"},
        {"XDG_CONFIG_HOME", "%s/tarvex/camera.cfg"},
        {"HOME", "%s/.config/tarvex/camera.cfg"},
    };
    for (const auto& d : k_dirs) {
        const char* v = std::getenv(d.var);
        if (!v || !*v) continue;
        int n = std::snprintf(buffer, size, d.fmt, v);
        if (n < 0 || (size_t)n >= size) {
            buffer[0] = 0;
            return 0;
        }
        return 1;
    }
    buffer[0] = 0;
    return 0;
}

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a decimal integer the way a scanf "%d" does (leading white space,
// optional sign, at least one digit). A value beyond 32 bits counts as parsed
// but out of range, so no caller can mistake it for a small one.
static bool parse_int(const char** cursor, int64_t* out) {
    const char* p = *cursor;
    while (is_space(*p)) p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // The cursor has not moved yet, so after a failure the caller still points at the same text.
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Growth stops once the value reaches 2^40, far below the 64-bit limit, while the
        // remaining digits are still consumed.
        if (v < ((int64_t)1 << 40)) v = v * 10 + (*p - '0');
        p++;
    }
    *out = neg ? -v : v;
    *cursor = p;
    return true;
}

static bool match_literal(const char** cursor, const char* lit) {
    size_t n = std::strlen(lit);
    if (std::strncmp(*cursor, lit, n) != 0) return false;
    *cursor += n;
    return true;
}

static void settings_parse_line(cam_settings* s, const char* line) {
    const char* p = line;
    int64_t index, value;
    // Accepts lines such as "camera_option_p1=3". A line of this form with a bad index or value,
    // such as "camera_option_p2=7", is dropped and leaves the setting as it was.
    if (match_literal(&p, "camera_option_p") && parse_int(&p, &index) && match_literal(&p, "=") &&
        parse_int(&p, &value)) {
        if ((index == 1 || index == 2) && value >= 0 && value <= 4) {
            if (index == 1)
                s->option_p1 = (cam_option)value;
            else
                s->option_p2 = (cam_option)value;
        }
        return;
    }
    // The first pattern may have moved the cursor before failing, so the second starts again from
    // the line's beginning.
    p = line;
    if (match_literal(&p, "right_mouse_look=") && parse_int(&p, &value) && (value == 0 || value == 1)) {
        s->right_mouse_look = (int32_t)value;
    }
}

int cam_settings_load(cam_settings* settings, const char* path) {
    if (!settings) return 0;
    cam_settings_defaults(settings);
    if (!path) return 0;
    // Opened without blocking and checked to be a regular file, so a FIFO or
    // a device in its place cannot hang the start-up.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    FILE* f = fdopen(fd, "r");
    if (!f) {
        close(fd);
        return 0;
    }
    // Lines are parsed into a local copy, so a read error midway leaves the caller with plain
    // defaults and not a mixture.
    cam_settings s;
    cam_settings_defaults(&s);
    char line[128];
    while (std::fgets(line, sizeof line, f)) settings_parse_line(&s, line);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return 0;
    *settings = s;
    return 1;
}

int cam_settings_save(const cam_settings* settings, const char* path) {
    if (!settings || !path || !*path) return 0;
    char text[128];
    // The texts must match what settings_parse_line looks for. The mouse flag is reduced to 0 or 1
    // because the loader ignores other values.
    int n = std::snprintf(text, sizeof text, "camera_option_p%d=%d\ncamera_option_p%d=%d\nright_mouse_look=%d\n", 1,
                          (int)settings->option_p1, 2, (int)settings->option_p2, settings->right_mouse_look ? 1 : 0);
    // Text that was cut short is refused before it can replace a good file.
    if (n <= 0 || (size_t)n >= sizeof text) return 0;

    // Replaced in one step, so an interrupted save leaves the old settings in
    // place rather than an empty file.
    return pfile_replace(path, text, (size_t)n) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Car mounts and tuning
// ---------------------------------------------------------------------------

static const cam_car_data k_default_mounts = {
    0,
    6,
    6,
    {{CAM_VIEW_FAR, 0, -5.8f, 1.7f, 0.0f},
     {CAM_VIEW_CLOSE, 0, -4.7f, 1.7f, 0.0f},
     {CAM_VIEW_BUMPER, 500, 0.9f, 1.06f, 0.0f},
     {CAM_VIEW_DRIVER, 0, -0.195f, 0.805f, -0.44f},
     {CAM_VIEW_HOOD, 0, 0.7f, 1.45f, 0.0f},
     {CAM_VIEW_DRIFT, 3040, -5.8f, 3.45f, 0.0f}},
    {{CAM_VIEW_FAR, 0, -8.2f, 1.85f, 0.0f},
     {CAM_VIEW_CLOSE, 0, -6.8f, 1.7f, 0.0f},
     {CAM_VIEW_BUMPER, -1342, 0.9f, 0.91f, 0.0f},
     {CAM_VIEW_DRIVER, 0, -0.26f, 0.772f, -0.315f},
     {CAM_VIEW_HOOD, 0, 0.7f, 1.45f, 0.0f},
     {CAM_VIEW_DRIFT, 2027, -8.2f, 3.45f, 0.0f}},
};

// FAR and DRIFT share one row, as do BUMPER and DRIVER.
#define CAM_ROW_FAR                                                                                             \
    {1.0f,          0.35f,         0.75f,        0.75f,         {0.004f, 0.004f, 0}, {-1, -1, 0}, {1, 1, 1},      \
     {-0.15f, 0, 0}, {-1.5f, -1, -1}, {1.25f, 1, 1}, {-0.06f, 0, 0}, {-1.25f, 0, -1}, {1.25f, 0, 1},               \
     {0.3f, 0.3f, 0.55f}, 13020}
// With every gain and limit at zero, cam_targets adds nothing for acceleration, so these views
// stay fixed to their mounts.
#define CAM_ROW_RIGID                                                                                          \
    {0, 0, 0.75f, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, \
     {0, 0, 0}, {0, 0, 0}, 16384}

// Indexed by the view, so the rows must follow the order of k_view_names: FAR, CLOSE, BUMPER,
// DRIVER, HOOD, DRIFT.
static const cam_tuning_row k_tuning[CAM_VIEW_COUNT] = {
    CAM_ROW_FAR,
    {1.0f, 0.35f, 0.75f, 0.5f, {0.003f, 0.003f, 0}, {-1, -1, 0}, {1, 1, 1}, {-0.125f, 0, 0}, {-1.25f, -1, -1},
     {1, 1, 1}, {-0.06f, 0, 0}, {-1.25f, 0, -1}, {1.25f, 0, 1}, {0.3f, 0.3f, 0.5f}, 13020},
    CAM_ROW_RIGID,
    CAM_ROW_RIGID,
    {0.6f, 0.6f, 0.75f, 0.6f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-0.01f, 0, 0}, {-0.1f, -0.1f, -0.1f},
     {0.2f, 0.1f, 0.1f}, {0, 0.005f, 0}, {0, -0.08f, 0}, {0, 0.08f, 0}, {0.3f, 0.3f, 0.3f}, 16384},
    CAM_ROW_FAR,
};

#undef CAM_ROW_FAR
#undef CAM_ROW_RIGID

static_assert((int)CAM_MOUNT_MAX == (int)GCR_MOUNT_SLOTS, "a mount array holds every slot of the camera block");

// The caller must have checked count and the block's extent. One value that is not finite rejects
// the whole set, since it would otherwise spread into the camera's position.
static bool read_mounts(const uint8_t* block, uint32_t count, cam_mount* out) {
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* m = block + (size_t)i * GCR_MOUNT_SIZE;
        out[i].view = (int32_t)kz_rd_u16(m + GCR_MOUNT_VIEW);
        out[i].pitch = (int32_t)kz_rd_i16(m + GCR_MOUNT_PITCH);
        out[i].forward = kz_rd_f32(m + GCR_MOUNT_FORWARD);
        out[i].height = kz_rd_f32(m + GCR_MOUNT_HEIGHT);
        out[i].lateral = kz_rd_f32(m + GCR_MOUNT_LATERAL);
        if (!std::isfinite(out[i].forward) || !std::isfinite(out[i].height) || !std::isfinite(out[i].lateral))
            return false;
    }
    return true;
}

// Checks the record's range and both mount counts before reading a mount. The result is built in a
// local and copied at the end, so out is untouched on failure.
int cam_car_data_load(const uint8_t* buffer, int32_t size, const char* car_name, cam_car_data* out) {
    if (!buffer || !car_name || !out || size < 0) return 0;
    int32_t rec = kz_global_car_record(buffer, size, car_name);
    if (rec < 0) return 0;
    if (!kz_in_range(rec, GLOBAL_CAR_RECORD_SIZE, size)) return 0;
    const uint8_t* r = buffer + rec;
    uint32_t primary = kz_rd_u32(r + GCR_CAMERA_PRIMARY_COUNT);
    uint32_t secondary = kz_rd_u32(r + GCR_CAMERA_SECONDARY_COUNT);
    // The counts are unsigned, so a value with its top bit set is refused here and does not turn
    // negative in the conversion below.
    if (primary > CAM_MOUNT_MAX || secondary > CAM_MOUNT_MAX) return 0;
    cam_car_data d;
    std::memset(&d, 0, sizeof d);
    d.primary_count = (int32_t)primary;
    d.secondary_count = (int32_t)secondary;
    if (!read_mounts(r + GCR_CAMERA_PRIMARY, primary, d.primary)) return 0;
    if (!read_mounts(r + GCR_CAMERA_SECONDARY, secondary, d.secondary)) return 0;
    d.from_table = 1;
    *out = d;
    return 1;
}

void cam_car_data_default(cam_car_data* out) {
    if (out) *out = k_default_mounts;
}

// Returns the first match as a pointer into data, which must outlive its use. Null tells mount_for
// to fall back to the built-in mounts.
const cam_mount* cam_car_entry(const cam_car_data* data, int set, cam_view view) {
    if (!data || (set != 0 && set != 1)) return nullptr;
    const cam_mount* mounts = set ? data->secondary : data->primary;
    int32_t count = set ? data->secondary_count : data->primary_count;
    if (count > CAM_MOUNT_MAX) count = CAM_MOUNT_MAX;
    for (int32_t i = 0; i < count; i++)
        if (mounts[i].view == view) return &mounts[i];
    return nullptr;
}

const cam_tuning_row* cam_tuning(cam_view view) {
    // The cast turns a negative view into a large number, so one comparison catches both ends and
    // picks row 0.
    return &k_tuning[(uint32_t)view < CAM_VIEW_COUNT ? (uint32_t)view : 0];
}

// ---------------------------------------------------------------------------
// Camera state and tick
// ---------------------------------------------------------------------------

static void copy3(float out[3], const float v[3]) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// out = base + a * x + b * y + c * z
static void frame_point(const float base[3], const float a[3], float x, const float b[3], float y, const float c[3],
                        float z, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = base[i] + a[i] * x + b[i] * y + c[i] * z;
}

// These views follow the eased heading; the others are tied to the car's own axes.
static bool is_chase(cam_view v) { return v == CAM_VIEW_FAR || v == CAM_VIEW_CLOSE || v == CAM_VIEW_DRIFT; }

// Returns the length from before scaling. A vector of 1e-8 or shorter is left as it is, so callers
// test the result to choose a fallback.
float norm3(float v[3]) {
    float len = std::sqrt(render_dot3(v, v));
    if (len > 1e-8f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
    return len;
}

void cam_smooth_set_target(cam_smooth* c, float target) {
    c->target = target;
    // An equal target does not clear the flag, so a channel that still has speed keeps moving.
    if (target != c->value || std::isnan(target) || std::isnan(c->value)) c->active = 1;
}

void cam_smooth_snap(cam_smooth* c) {
    c->value = c->target;
    c->rate = 0.0f;
    c->active = 0;
}

// Moves along a cubic that starts at the current value and rate and would reach the target with
// zero rate at s = 1. Each call starts a new curve from where the last one ended, and the rate is
// per duration, not per unit of dt. From 0 towards 1 with no rate, duration 1 and dt 0.5, the
// value becomes 0.5 and the rate 1.5.
int cam_smooth_step(cam_smooth* c, float dt) {
    int was_active = c->active;
    if (!was_active) return 0;
    float p = c->value, v = c->rate, t = c->target, d = c->duration;
    float e = 2.0f * (p - t) + v;
    float b = 3.0f * (t - p) - 2.0f * v;
    // A duration near zero keeps this 1, so the channel lands on its target within the call and
    // nothing is divided by zero.
    float s = 1.0f;
    if (d > 1e-5f) {
        s = dt / d;
        // The cubic grows with the cube of s, so a step of ten durations or more goes straight to
        // the target.
        if (s >= 10.0f) {
            c->value = t;
            c->rate = 0.0f;
            c->active = 0;
            return was_active;
        }
    }
    c->value = p + v * s + b * s * s + e * s * s * s;
    c->rate = v + 2.0f * b * s + 3.0f * e * s * s;
    return was_active;
}

// The built-in mounts make the state usable before cam_set_car, and the snap keeps the first tick
// from easing in from zero.
void cam_init(cam_state* state) {
    std::memset(state, 0, sizeof *state);
    cam_car_data_default(&state->car);
    state->snap_request = 1;
}

// Null keeps the present car but still asks for a snap.
void cam_set_car(cam_state* state, const cam_car_data* data) {
    if (data) state->car = *data;
    state->snap_request = 1;
}

void cam_set_requested(cam_state* state, cam_view view) {
    if (view != state->requested_view) state->snap_request = 1;
    state->requested_view = view;
}

void cam_request_snap(cam_state* state) { state->snap_request = 1; }

void cam_set_look_back(cam_state* state, int flag) { state->look_back = flag != 0; }

void cam_car_axes(float heading, const float up_in[3], cam_input* out) {
    float up[3];
    copy3(up, up_in);
    float len = norm3(up);
    // Written as a negated comparison so that a length that is not a number also falls back to
    // level ground.
    if (!(len >= 0.5f)) up[0] = 0.0f, up[1] = 0.0f, up[2] = 1.0f;
    float f[3] = {std::cos(heading), std::sin(heading), 0.0f};
    float d = render_dot3(f, up);
    // Taking away the part along up leaves the heading projected onto the ground plane. With
    // heading 0 on level ground, forward is +x and side, the cross product of up and forward, is
    // +y, to the car's left.
    for (int i = 0; i < 3; i++) f[i] -= up[i] * d;
    norm3(f);
    copy3(out->forward, f);
    render_cross3(up, f, out->side);
    copy3(out->up, up);
}

// Side is the heading turned a quarter turn left and kept level, so a chase camera does not roll
// with the car. It cannot be formed from a zero or vertical heading, and then the car's own axis
// steps in.
void heading_frame(const float heading[3], const cam_input* input, float forward[3], float side[3], float up[3]) {
    float f[3];
    copy3(f, heading);
    if (norm3(f) < 1e-6f) copy3(f, input->forward);
    float s[3] = {-f[1], f[0], 0.0f};
    if (norm3(s) < 1e-6f) copy3(s, input->side);
    copy3(forward, f);
    copy3(side, s);
    render_cross3(f, s, up);
}

// Rises from 0 at speed 8 to 1 at speed 13, so 10.5 gives 0.5. A speed that is not a number gives
// 0.
float cam_heading_weight(float speed) {
    float w = (speed - 8.0f) / 5.0f;
    if (!(w > 0.0f)) return 0.0f;
    return w > 1.0f ? 1.0f : w;
}

// t is the tangent of the downward pitch. A chase view aims at the point above the car's origin on
// that line: forward -5.8, height 3.45 and t 0.30 give 3.45 - 1.74 = 1.71. Other views aim one
// unit ahead of the eye and t lower, on the car's centre line.
void cam_base_offsets(cam_view view, float t, float forward, float lateral, float height, float eye_out[3],
                      float lookat_out[3]) {
    eye_out[0] = forward;
    eye_out[1] = lateral;
    eye_out[2] = height;
    if (is_chase(view)) {
        lookat_out[0] = 0.0f;
        lookat_out[1] = 0.0f;
        lookat_out[2] = forward * t + height;
    } else {
        lookat_out[0] = forward + 1.0f;
        lookat_out[1] = 0.0f;
        lookat_out[2] = height - t;
    }
}

static float clampf(float x, float lo, float hi) {
    if (x < lo) return lo;
    return x < hi ? x : hi;
}

void cam_targets(cam_state* state, const cam_tuning_row* row, const float eye_offset[3], const float lookat_offset[3],
                 const float a[3], const float avg[3], int airborne_chase) {
    // In the air a chase eye is pushed out by 1.3, so an offset of -5.8 becomes -7.54. Only the
    // mount's offset is scaled, not the acceleration sway.
    float k = airborne_chase ? 1.3f : 1.0f;
    for (int i = 0; i < 3; i++) {
        cam_smooth_set_target(&state->eye[i],
                              eye_offset[i] * k + clampf(row->eye_gain[i] * a[i], row->eye_min[i], row->eye_max[i]));
        cam_smooth_set_target(&state->lookat[i], lookat_offset[i] + clampf(row->target_gain[i] * a[i],
                                                                           row->target_min[i], row->target_max[i]));
        // Tilt takes avg along world axes, not a, and rests at (0, 0, 1): a leaning up vector and
        // not an offset.
        cam_smooth_set_target(&state->tilt[i], clampf(row->tilt_gain[i] * avg[i] + (i == 2 ? 1.0f : 0.0f),
                                                      row->tilt_min[i], row->tilt_max[i]));
    }
    cam_smooth_set_target(&state->fov, (float)row->fov);
}

// The mount of a view in the selected set, else the built-in one.
static const cam_mount* mount_for(const cam_state* state, const cam_input* input, cam_view view) {
    int set = input->secondary_set ? 1 : 0;
    const cam_mount* m = cam_car_entry(&state->car, set, view);
    // The built-in sets hold all six views, so the result is not null for a valid view, and
    // select_view relies on that.
    if (!m) m = cam_car_entry(&k_default_mounts, set, view);
    return m;
}

static void switch_view(cam_state* state, cam_view v) {
    // A cut between views must not be eased, or the eye would glide through the car.
    if (state->current_view != v) state->snap_request = 1;
    state->current_view = v;
}

static void select_view(cam_state* state, const cam_input* in) {
    cam_view r = state->requested_view;
    if (r == CAM_VIEW_BUMPER || r == CAM_VIEW_HOOD) {
        // airborne has just been updated, while current_view is still that of the last tick. A
        // chase camera over a flying car therefore goes to FAR and not into the car.
        if (is_chase(state->current_view) && state->airborne) {
            switch_view(state, CAM_VIEW_FAR);
        } else if (in->low_chase) {
            switch_view(state, CAM_VIEW_FAR);
        } else if (!in->blocked) {
            switch_view(state, r);
        } else {
            const cam_mount* m = mount_for(state, in, r);
            float eye[3], ref[3];
            // Tests the spot where the eye would sit, using the car's real axes and no easing. The
            // reference point is 2 units above the car along its up axis.
            frame_point(in->position, in->forward, m->forward, in->side, m->lateral, in->up, m->height, eye);
            for (int i = 0; i < 3; i++) ref[i] = in->position[i] + 2.0f * in->up[i];
            switch_view(state, in->blocked(in->blocked_user, eye, in, ref) ? CAM_VIEW_FAR : r);
        }
        return;
    }
    switch_view(state, (uint32_t)r < CAM_VIEW_COUNT ? r : CAM_VIEW_FAR);
}

// The channels are stepped first, towards the targets of the last tick, and the new targets are
// set afterwards. A snap at the end copies those new targets into the values, so it takes effect
// within the same tick. Returns whether this tick snapped.
int cam_tick(cam_state* state, const cam_input* in, float dt) {
    if (!state->initialised) {
        state->current_view = state->requested_view;
        state->initialised = 1;
        state->snap_request = 1;
        state->last_grounded_time = in->time;
    }
    // Two thresholds apply: with exactly two wheels down the car counts as airborne, yet its
    // grounded time is still refreshed.
    state->airborne = in->wheels_on_ground < 3;
    if (in->wheels_on_ground >= 2) state->last_grounded_time = in->time;

    select_view(state, in);
    cam_view v = state->current_view;
    bool chase = is_chase(v);
    bool airborne_chase = chase && state->airborne;

    // A copy, because the gains may be cleared below and the table is shared.
    cam_tuning_row row = *cam_tuning(v);
    if (in->drift_event || in->high_chase) row.eye_gain[0] = row.eye_gain[1] = row.eye_gain[2] = 0.0f;

    // A ring of four samples, with the mask wrapping its index. history_count divides by what has
    // been filled so far, so the first tick's average is its own sample.
    copy3(state->accel_history[state->history_index & 3], in->accel);
    state->history_index = (state->history_index + 1) & 3;
    if (state->history_count < 4) state->history_count++;
    float avg[3] = {0, 0, 0};
    for (int k = 0; k < state->history_count; k++)
        for (int i = 0; i < 3; i++) avg[i] += state->accel_history[k][i];
    for (int i = 0; i < 3; i++) avg[i] /= (float)state->history_count;

    for (int i = 0; i < 3; i++) {
        // An airborne chase eye eases 1.3 times faster.
        state->eye[i].duration = airborne_chase ? row.eye_time / 1.3f : row.eye_time;
        state->lookat[i].duration = row.target_time;
        state->tilt[i].duration = row.tilt_time;
        state->heading[i].duration = row.heading_time[i];
    }
    state->fov.duration = row.fov_time;

    for (int i = 0; i < 3; i++) {
        cam_smooth_step(&state->eye[i], dt);
        cam_smooth_step(&state->lookat[i], dt);
        cam_smooth_step(&state->tilt[i], dt);
        cam_smooth_step(&state->heading[i], dt);
    }
    cam_smooth_step(&state->fov, dt);

    float fwd[3], side[3], up[3];
    if (chase) {
        // In the air the heading keeps its last target, so the camera holds its direction while
        // the car spins. A snap needs a fresh heading even then.
        if (in->wheels_on_ground >= 3 || state->snap_request) {
            float u[3];
            copy3(u, in->velocity);
            float c = render_dot3(in->forward, u);
            // Mirrors the velocity when the car rolls backwards, so the camera stays behind it.
            // Forward (1, 0, 0) with velocity (-10, 2, 0) gives (10, 2, 0).
            if (c < 0.0f)
                for (int i = 0; i < 3; i++) u[i] -= 2.0f * c * in->forward[i];
            float w = cam_heading_weight(in->speed);
            float n = std::sqrt(render_dot3(u, u));
            if (n > 1e-8f)
                for (int i = 0; i < 3; i++) u[i] /= n;
            // A velocity this short has no usable direction, so the car's own heading is used
            // alone.
            if (!(n >= 1e-6f)) w = 0.0f;
            // Flattens the heading's climb with time off the ground: 1 unit of time gives 0.5, and
            // 2 or more give 0. With three wheels down the grounded time is the present time and
            // the factor is 1, so it matters only for a snap in the air.
            double fade = 1.0 - (in->time - state->last_grounded_time) * 0.5;
            if (!(fade > 0.0)) fade = 0.0;
            if (fade > 1.0) fade = 1.0;
            float desired[3];
            for (int i = 0; i < 3; i++) desired[i] = in->forward[i] * (1.0f - w) + u[i] * w;
            desired[2] *= (float)fade;
            for (int i = 0; i < 3; i++) {
                cam_smooth_set_target(&state->heading[i], desired[i]);
                // Snapped here and not with the other channels below, because the frame is built
                // from these values next.
                if (state->snap_request) cam_smooth_snap(&state->heading[i]);
            }
        }
        float h[3] = {state->heading[0].value, state->heading[1].value, state->heading[2].value};
        heading_frame(h, in, fwd, side, up);
    } else {
        // Keeps the unused heading channels on the car's direction with no speed, so no stale
        // heading stays behind.
        for (int i = 0; i < 3; i++) {
            state->heading[i].value = state->heading[i].target = in->forward[i];
            state->heading[i].rate = 0.0f;
            state->heading[i].active = 0;
        }
        copy3(fwd, in->forward);
        copy3(side, in->side);
        copy3(up, in->up);
    }

    float f, l, h, t;
    // The cases are in order of priority, and only the last uses the car's mounts. In the fixed
    // ones t is already a tangent: here the camera aims at height 5 - 10 * 0.296, about 2.04.
    if (in->high_chase) {
        f = -10.0f, l = 0.0f, h = 5.0f, t = 0.29613703f;
    } else if (state->look_back && state->look_back_pull_out) {
        if (in->secondary_set)
            f = -15.8f, l = 0.0f, h = 4.4f, t = 0.35305437f;
        else
            f = -17.2f, l = 0.0f, h = 6.0f, t = 0.54441315f;
    } else if (in->low_chase) {
        f = -5.0f, l = 0.0f, h = 1.5f, t = 0.08746719f;
    } else {
        const cam_mount* m = mount_for(state, in, v);
        f = m->forward, l = m->lateral, h = m->height;
        t = (float)std::tan((double)m->pitch * k_units_to_rad);
    }
    float eye_off[3], look_off[3];
    cam_base_offsets(v, t, f, l, h, eye_off, look_off);

    float a[3] = {0, 0, 0};
    // Drops the sway of eye and target only; the average still reaches the tilt through
    // cam_targets.
    if (!in->no_accel) {
        a[0] = render_dot3(fwd, avg);
        a[1] = render_dot3(side, avg);
        a[2] = render_dot3(up, avg);
    }
    cam_targets(state, &row, eye_off, look_off, a, avg, airborne_chase);

    // Bumper and driver views snap on every tick, which locks them to the car. The hood view is
    // not listed, so it still eases.
    if (state->snap_request || v == CAM_VIEW_BUMPER || v == CAM_VIEW_DRIVER) {
        for (int i = 0; i < 3; i++) {
            cam_smooth_snap(&state->eye[i]);
            cam_smooth_snap(&state->lookat[i]);
            cam_smooth_snap(&state->tilt[i]);
        }
        cam_smooth_snap(&state->fov);
    }

    int snapped = state->snap_request;
    state->snap_request = 0;
    return snapped;
}

void cam_pose(const cam_state* state, const cam_input* in, cam_pose_info* out) {
    cam_view v = state->current_view;
    bool chase = is_chase(v);
    float fwd[3], side[3], up[3];
    if (chase) {
        float h[3] = {state->heading[0].value, state->heading[1].value, state->heading[2].value};
        heading_frame(h, in, fwd, side, up);
    } else {
        copy3(fwd, in->forward);
        copy3(side, in->side);
        copy3(up, in->up);
    }
    // Looking back without the pull-out mirrors the forward and sideways offsets and keeps the
    // heights: an eye 5.8 behind the car moves 5.8 ahead of it and looks back over it.
    float s = (state->look_back && !state->look_back_pull_out) ? -1.0f : 1.0f;
    frame_point(in->position, fwd, s * state->eye[0].value, side, s * state->eye[1].value, up, state->eye[2].value,
                out->eye);
    frame_point(in->position, fwd, s * state->lookat[0].value, side, s * state->lookat[1].value, up,
                state->lookat[2].value, out->target);
    if (chase) {
        // The third component is fixed at 1 and tilt[2] is not read, which is why cam_render_pose
        // blends only the first two.
        float u[3] = {state->tilt[0].value, state->tilt[1].value, 1.0f};
        norm3(u);
        copy3(out->up, u);
    } else {
        copy3(out->up, in->up);
    }
    float fov = state->fov.value;
    // The channel never leaves the table's range; a broken value must not
    // make the conversion undefined.
    out->fov = (fov > -2147483520.0f && fov < 2147483520.0f) ? (int32_t)fov : 0;
    out->view = v;
    // The hood view counts as inside the car only while looking back.
    out->in_car = (v == CAM_VIEW_BUMPER || v == CAM_VIEW_DRIVER) ? 1 : v == CAM_VIEW_HOOD ? (state->look_back != 0) : 0;
    out->near_z = v == CAM_VIEW_DRIVER ? 0.4f : 0.5f;
}

void cam_render_pose(const cam_state* previous, const cam_state* current, const cam_input* input, float fraction,
                     cam_pose_info* out) {
    // Blends only within one continuous movement. Across a snap, a change of view or a change of
    // look-back, a mixture would show an eye position that neither tick had. A fraction of 1 or
    // more, or one that is not finite, gives the current pose.
    bool blend = std::isfinite(fraction) && fraction < 1.0f && previous->initialised && !previous->snap_request &&
                 !current->snap_request && previous->current_view == current->current_view &&
                 previous->look_back == current->look_back &&
                 previous->look_back_pull_out == current->look_back_pull_out;
    if (!blend) {
        cam_pose(current, input, out);
        return;
    }
    float f = fraction > 0.0f ? fraction : 0.0f;
    // Mounts, view and flags come from the current tick and only channel values are mixed: 2 and 4
    // at fraction 0.25 give 2.5.
    cam_state mix = *current;
    auto lerp = [f](cam_smooth* m, const cam_smooth& p, const cam_smooth& c) {
        m->value = p.value + (c.value - p.value) * f;
    };
    for (int i = 0; i < 3; i++) {
        lerp(&mix.eye[i], previous->eye[i], current->eye[i]);
        lerp(&mix.lookat[i], previous->lookat[i], current->lookat[i]);
        lerp(&mix.heading[i], previous->heading[i], current->heading[i]);
    }
    lerp(&mix.tilt[0], previous->tilt[0], current->tilt[0]);
    lerp(&mix.tilt[1], previous->tilt[1], current->tilt[1]);
    lerp(&mix.fov, previous->fov, current->fov);
    cam_pose(&mix, input, out);
}

// ---------------------------------------------------------------------------
// Mouse look, projection, view matrix, shake and eye clearance
// ---------------------------------------------------------------------------

void mat4_mul(const float a[16], const float b[16], float out[16]) {
    // The product is built apart from out, so out may be a or b; cam_shake_apply depends on that.
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// The inverse of frame_point for unit axes at right angles. Points lose the car's position first;
// directions are only projected.
static void to_car_frame(const float p[3], const cam_input* fr, bool is_point, float out[3]) {
    float d[3];
    for (int i = 0; i < 3; i++) d[i] = is_point ? p[i] - fr->position[i] : p[i];
    out[0] = render_dot3(d, fr->forward);
    out[1] = render_dot3(d, fr->side);
    out[2] = render_dot3(d, fr->up);
}

// Keeps the pose in car coordinates, so it rides along as the car moves. While yaw and pitch stay
// 0, cam_mouse_look_pose gives back the same framing.
void cam_mouse_look_begin(cam_mouse_look* look, const cam_pose_info* pose, const cam_input* frame) {
    to_car_frame(pose->eye, frame, true, look->eye);
    to_car_frame(pose->target, frame, true, look->target);
    to_car_frame(pose->up, frame, false, look->up);
    look->fov = pose->fov;
    look->view = pose->view;
    look->in_car = pose->in_car;
    look->near_z = pose->near_z;
    look->yaw = 0.0f;
    look->pitch = 0.0f;
}

static const float k_look_yaw_limit = 0.61086524f;   // 35 degrees
static const float k_look_pitch_limit = 0.2617994f;  // 15 degrees

void cam_mouse_look_move(cam_mouse_look* look, float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    bool chase = is_chase(look->view);
    float d[3];
    // A chase view swings the eye around the target, and other views swing the target around the
    // eye. d runs from the fixed point to the moving one, and e is its elevation.
    for (int i = 0; i < 3; i++) d[i] = chase ? look->eye[i] - look->target[i] : look->target[i] - look->eye[i];
    float e = std::atan2(d[2], std::hypot(d[0], d[1]));
    if (chase) {
        look->yaw = std::fmod(look->yaw - dx, 6.2831855f);
        float p = look->pitch + dy;
        // Pitch is added to the elevation e. From e = 0.3 it may go down to -0.3, which is level
        // with the target; when e is already below 0, it cannot go lower than the start.
        float lo = (e < 0.0f ? e : 0.0f) - e;
        if (p < lo)
            look->pitch = lo;
        else
            look->pitch = (1.5f - e) < p ? (1.5f - e) : p;
    } else {
        look->yaw = clampf(look->yaw - dx, -k_look_yaw_limit, k_look_yaw_limit);
        // Inside the car the view can only be raised from where it started, never lowered.
        look->pitch = clampf(look->pitch - dy, 0.0f, k_look_pitch_limit);
    }
}

// Rotation of v about the unit axis k by angle (Rodrigues).
static void rotate_about(float v[3], const float k[3], float c, float s) {
    float kxv[3];
    render_cross3(k, v, kxv);
    float kv = render_dot3(k, v);
    for (int i = 0; i < 3; i++) v[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1.0f - c);
}

void cam_mouse_look_pose(const cam_mouse_look* look, const cam_input* fr, cam_pose_info* out) {
    bool chase = is_chase(look->view);
    float eye[3], target[3], up[3];
    copy3(eye, look->eye);
    copy3(target, look->target);
    copy3(up, look->up);
    float* moving = chase ? eye : target;
    const float* pivot = chase ? target : eye;
    if (look->yaw != 0.0f || look->pitch != 0.0f) {
        float d[3];
        for (int i = 0; i < 3; i++) d[i] = moving[i] - pivot[i];
        // Yaw turns both the offset and the up vector around the car's up axis, before the pitch
        // axis is derived from the turned offset.
        float cy = std::cos(look->yaw), sy = std::sin(look->yaw);
        float dx = d[0] * cy - d[1] * sy, dy = d[0] * sy + d[1] * cy;
        d[0] = dx, d[1] = dy;
        float ux = up[0] * cy - up[1] * sy, uy = up[0] * sy + up[1] * cy;
        up[0] = ux, up[1] = uy;
        float h = std::hypot(d[0], d[1]);
        // An offset that points straight up or down has no sideways axis to pitch around.
        if (h > 1e-8f) {
            // Level and to the right of d, so a positive pitch raises it: d = (1, 0, 0) gives the
            // axis (0, -1, 0), which turns d towards +z.
            float k[3] = {d[1] / h, -d[0] / h, 0.0f};
            float cp = std::cos(look->pitch), sp = std::sin(look->pitch);
            rotate_about(d, k, cp, sp);
            rotate_about(up, k, cp, sp);
        }
        for (int i = 0; i < 3; i++) moving[i] = pivot[i] + d[i];
    }
    frame_point(fr->position, fr->forward, eye[0], fr->side, eye[1], fr->up, eye[2], out->eye);
    frame_point(fr->position, fr->forward, target[0], fr->side, target[1], fr->up, target[2], out->target);
    // A zero base leaves the car's position out, as up is a direction and not a point.
    static const float zero[3] = {0, 0, 0};
    frame_point(zero, fr->forward, up[0], fr->side, up[1], fr->up, up[2], out->up);
    out->fov = look->fov;
    out->view = look->view;
    out->in_car = look->in_car;
    out->near_z = look->near_z;
}

int cam_projection_policy_by_name(const char* name) {
    if (!name) return -1;
    if (std::strcmp(name, "original") == 0) return CAM_PROJECTION_ORIGINAL;
    if (std::strcmp(name, "wide") == 0) return CAM_PROJECTION_WIDE;
    return -1;
}

void cam_scales_original(int32_t fov, float aspect, int wide, float* x_scale, float* y_scale) {
    double k = wide ? 1.1 : 1.0;
    double a = wide ? (double)aspect * 1.265 : (double)aspect;
    // Half angles are cut to whole angle units, and the aspect scales the angle, not its tangent.
    // A fov of 13020 at aspect 0.75 without wide gives 6510 and 4882, for scales of about 1.39 and
    // 1.98.
    double hx = std::trunc(k * (double)fov * 0.5);
    double hy = std::trunc((double)fov * a * 0.5);
    *x_scale = (float)(1.0 / std::tan(hx * k_units_to_rad));
    *y_scale = (float)(1.0 / std::tan(hy * k_units_to_rad));
}

void cam_projection_scales(int policy, int32_t fov, int32_t width, int32_t height, int wide, float* x_scale,
                           float* y_scale) {
    bool sized = width > 0 && height > 0;
    float a = sized ? (float)height / (float)width : 0.75f;
    // Holds for windows wider than 4:3. The vertical scale stays that of 4:3 and the horizontal
    // one shrinks: at 1920 by 1080 it is multiplied by 4320 / 5760 = 0.75. The 64-bit products
    // cannot overflow.
    if (policy == CAM_PROJECTION_WIDE && sized && (int64_t)height * 4 < (int64_t)width * 3) {
        cam_scales_original(fov, 0.75f, wide, x_scale, y_scale);
        *x_scale = (float)((double)*x_scale * ((double)height * 4.0) / ((double)width * 3.0));
        return;
    }
    cam_scales_original(fov, a, wide, x_scale, y_scale);
}

void cam_projection(int policy, int32_t fov, int32_t width, int32_t height, int wide, float near_z, float far_z,
                    float out[16]) {
    float xs, ys;
    cam_projection_scales(policy, fov, width, height, wide, &xs, &ys);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = xs;
    out[5] = ys;
    out[10] = (near_z + far_z) / (near_z - far_z);
    // Puts the distance ahead of the eye into clip w. With the two depth terms, near_z then lands
    // on -1 and far_z on +1 after the division.
    out[11] = -1.0f;
    out[14] = 2.0f * far_z * near_z / (near_z - far_z);
}

void cam_view_matrix(const float eye[3], const float target[3], const float up_in[3], float out[16]) {
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    // An eye that sits on its target has no direction, so +x is taken.
    if (norm3(f) < 1e-6f) f[0] = 1.0f, f[1] = 0.0f, f[2] = 0.0f;
    float u[3];
    copy3(u, up_in);
    if (norm3(u) < 1e-6f) u[0] = 0.0f, u[1] = 0.0f, u[2] = 1.0f;
    float s[3];
    render_cross3(f, u, s);
    // An up vector parallel to the view gives no side, so world up is tried next. Looking straight
    // up or down defeats that too, and then a fixed side is used.
    if (norm3(s) < 1e-6f) {
        static const float z_up[3] = {0, 0, 1};
        render_cross3(f, z_up, s);
        if (norm3(s) < 1e-6f) s[0] = 0.0f, s[1] = -1.0f, s[2] = 0.0f;
    }
    float u2[3];
    // The given up need not be at right angles to the view; this one is, which keeps the matrix a
    // pure rotation and shift.
    render_cross3(s, f, u2);
    for (int i = 0; i < 3; i++) {
        out[4 * i + 0] = s[i];
        out[4 * i + 1] = u2[i];
        out[4 * i + 2] = -f[i];
        out[4 * i + 3] = 0.0f;
    }
    out[12] = -render_dot3(s, eye);
    out[13] = -render_dot3(u2, eye);
    out[14] = render_dot3(f, eye);
    out[15] = 1.0f;
}

// Speed curve: base amplitude, roughness amplitude, base frequency,
// roughness frequency.
static const float k_shake_curve[5][4] = {
    {0.0f, 0.0f, 1.0f, 1.0f}, {0.1f, 0.5f, 1.2f, 1.1f}, {0.3f, 0.8f, 1.5f, 1.2f},
    {0.6f, 1.0f, 2.0f, 1.3f}, {1.0f, 1.0f, 3.0f, 1.4f},
};

// Indexed by surface id, so the order of the rows matters. bump feeds the frequency of the
// roughness shake and roughness its amplitude.
static const struct {
    const char* name;
    float bump;
    float roughness;
} k_surf[CAM_SURFACE_COUNT] = {
    {"NONE", 1, 0},
    {"ROAD", 1, 0},
    {"ROAD_WET", 1, 0},
    {"ROAD_DRIFT", 1, 0},
    {"ROAD_SMOKE_1", 1, 0},
    {"ROAD_SMOKE_2", 1, 0},
    {"ROAD_SMOKE_3", 1, 0},
    {"ROAD_BRIDGE", 1, 0},
    {"DIRT", 1, 0.05f},
    {"GRAVEL", 1, 0.02f},
    {"ROUGH_ROAD", 1, 0.02f},
    {"COBBLESTONE", 3, 0.03f},
    {"STAIRS", 3, 0.048f},
    {"PUDDLE", 1, 0.01f},
    {"DEEP_WATER", 1, 0.03f},
    {"GRASS", 1, 0.05f},
    {"SIDEWALK", 1.1f, 0.03f},
    {"WOOD", 1, 0.01f},
    {"PLASTIC", 1, 0.01f},
    {"GLASS", 1, 0.01f},
    {"SOLID_WALL", 1, 0.01f},
    {"SEE_THROUGH_WALL", 1, 0.01f},
    {"PLANT", 1, 0},
    {"POST", 1, 0},
    {"PILLAR", 1, 0},
    {"METAL_GRATE", 1, 0},
    {"METAL", 1, 0},
    {"CHAINLINK", 1, 0},
    {"CAR", 1, 0},
};

void cam_surface_params(int32_t id, float* bump, float* roughness) {
    // The cast makes negative ids large, so they count as unknown and get the values of plain
    // road.
    bool known = (uint32_t)id < CAM_SURFACE_COUNT;
    if (bump) *bump = known ? k_surf[id].bump : 1.0f;
    if (roughness) *roughness = known ? k_surf[id].roughness : 0.0f;
}

const char* cam_surface_name(int32_t id) { return (uint32_t)id < CAM_SURFACE_COUNT ? k_surf[id].name : "?"; }

int32_t cam_surface_by_name(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < CAM_SURFACE_COUNT; i++)
        if (std::strcmp(k_surf[i].name, name) == 0) return i;
    return -1;
}

void cam_shake_params(float speed, float reference_speed, const int32_t surfaces[4], int full, int boost, int slow,
                      cam_shake* out) {
    float ref = reference_speed > 0.0f ? reference_speed : 100.0f;
    // Spreads speeds from 0 to the reference over the curve's five rows. At 62.5 of 100, t is 2.5,
    // and the base amplitude lies halfway between 0.3 and 0.6, at 0.45.
    float t = speed * 4.0f / ref;
    float curve[4];
    if (!(t >= 0.0f)) {  // below 0, or not a number
        std::memcpy(curve, k_shake_curve[0], sizeof curve);
    } else {
        if (t > 4.0f) t = 4.0f;
        int i = (int)std::floor(t);
        // At t = 4 this picks row 3 with b = 1, so row i + 1 stays inside the table.
        if (i > 3) i = 3;
        float b = t - (float)i;
        for (int k = 0; k < 4; k++) curve[k] = k_shake_curve[i][k] + (k_shake_curve[i + 1][k] - k_shake_curve[i][k]) * b;
    }
    float base_amp = curve[0] * (full ? 1.0f : 0.2f);
    float base_freq = curve[2];
    if (boost && !slow) {
        base_freq *= 1.4f;
        // Added and not multiplied, so a boost shakes the camera even at rest.
        base_amp += 0.2f;
    }
    float bump_sum = 0.0f, rough_sum = 0.0f;
    for (int w = 0; w < 4; w++) {
        float bump, rough;
        cam_surface_params(surfaces ? surfaces[w] : 0, &bump, &rough);
        bump_sum += bump;
        rough_sum += rough;
    }
    // The factor 0.25 averages the four wheels. Four wheels on DIRT give 10 * 0.05, half of the
    // curve's roughness amplitude.
    float rough_amp = curve[1] * 10.0f * rough_sum * 0.25f;
    float rough_freq = bump_sum * 0.25f * curve[3];
    static const float pf[4] = {7.5f, 6.875f, 6.125f, 5.0f};
    static const float pa[4] = {0.003f, 0.002f, 0.7f, 0.5f};
    static const float sf[4] = {3.0f, 5.0f, 7.0f, 5.5f};
    static const float sa[4] = {0.007f, 0.01f, 0.6f, 0.8f};
    // Components 0 and 1 shift the view sideways and vertically, and 2 and 3 are angles in
    // degrees, as cam_shake_apply uses them. Each sums two noises: one driven by speed and one by
    // the surface.
    for (int k = 0; k < 4; k++) {
        out->freq1[k] = base_freq * pf[k];
        out->amp1[k] = base_amp * pa[k];
        out->freq2[k] = rough_freq * sf[k];
        out->amp2[k] = rough_amp * sa[k];
    }
}

double cam_lattice(int32_t n) {
    // 32-bit arithmetic with wrap-around, done unsigned to keep it defined.
    uint32_t u = (uint32_t)n;
    uint32_t m = u ^ (u << 13);
    // The mask keeps 31 bits, so the result lies above -1 and at most 1. The same n always gives
    // the same number, which makes the shake repeatable.
    uint32_t h = (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
    return 1.0 - (double)h / 1073741824.0;
}

// The lattice index of a whole-number double, wrapped to 32 bits.
static int32_t lattice_index(double n) {
    // Converting a double outside the integer's range is undefined, so it is reduced first: -1
    // becomes 4294967295 and comes back as -1.
    double w = std::fmod(n, 4294967296.0);
    if (w < 0) w += 4294967296.0;
    return (int32_t)(uint32_t)w;
}

double cam_noise(double x) {
    if (!std::isfinite(x)) return 0.0;
    // From 2^52 up, every double is a whole number and needs no rounding.
    double n = std::fabs(x) >= 4503599627370496.0 ? x : std::floor(x);
    int32_t i = lattice_index(n);
    double a = cam_lattice(i);
    double b = cam_lattice((int32_t)((uint32_t)i + 1u));
    // A straight line between neighbouring lattice values: x = 2.25 takes three quarters of the
    // value at 2 and one quarter of that at 3.
    return a + (b - a) * (x - n);
}

// Six layers, each at twice the frequency and half the weight of the one before. The weights add
// up to 1.96875, which bounds the result.
double cam_fbm(double x) {
    double sum = 0.0, scale = 1.0, weight = 1.0;
    for (int k = 0; k < 6; k++) {
        sum += cam_noise(x * scale) * weight;
        scale *= 2.0;
        weight *= 0.5;
    }
    return sum;
}

// Depends only on its arguments, so the same time gives the same shake at any frame rate.
void cam_shake_values(const cam_shake* shake, double time, float values[4]) {
    for (int i = 0; i < 4; i++) {
        double v = (double)shake->amp1[i] * cam_fbm((double)shake->freq1[i] * time) +
                   (double)shake->amp2[i] * cam_fbm((double)shake->freq2[i] * time);
        values[i] = (float)v;
    }
}

float cam_shake_angle(float degrees, int32_t fov) {
    double u = std::trunc((double)degrees * 182.04445);
    // Scales the sine of the angle by the sine of half the field of view over one half. At 60
    // degrees the angle is nearly unchanged, and at 90 it grows by about 1.41, so the shake covers
    // a similar share of the screen.
    double b = std::sin(u * k_units_to_rad) * std::sin((double)fov * 3.141592653589793 / 65536.0) /
               0.49999999999999994;
    if (!std::isfinite(b)) return 0.0f;
    // Keeps rounding or a large angle from leaving the range that asin accepts.
    if (b < -1.0) b = -1.0;
    if (b > 1.0) b = 1.0;
    return (float)std::asin(b);
}

void cam_shake_apply(const float values[4], int32_t fov, float matrix[16]) {
    float a = cam_shake_angle(values[2], fov);
    float b = cam_shake_angle(values[3], fov);
    float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // Reverses y and z and is its own inverse. Used at both ends, it applies the shift and the two
    // rotations in axes with y and z reversed, so zero values leave the matrix unchanged.
    const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    const float trans[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, values[0], values[1], 0, 1};
    const float ry[16] = {cb, 0, -sb, 0, 0, 1, 0, 0, sb, 0, cb, 0, 0, 0, 0, 1};
    const float rx[16] = {1, 0, 0, 0, 0, ca, sa, 0, 0, -sa, ca, 0, 0, 0, 0, 1};
    float s[16];
    mat4_mul(flip, trans, s);
    mat4_mul(s, ry, s);
    mat4_mul(s, rx, s);
    mat4_mul(s, flip, s);
    // The shake stands to the left of the matrix, so it acts in view space, after the world has
    // been transformed.
    mat4_mul(s, matrix, matrix);
}

int cam_raise_over_sphere(float point[3], const float centre[3], float radius, float margin) {
    float r = radius + margin;
    float dx = point[0] - centre[0], dy = point[1] - centre[1], dz = point[2] - centre[2];
    // The negated test also returns 0 for coordinates that are not numbers.
    if (!(dx * dx + dy * dy + dz * dz < r * r)) return 0;
    float h = r * r - dx * dx - dy * dy;
    // Moves the point straight up onto the sphere and leaves x and y alone. With a total radius of
    // 1.5 and a point 0.9 off to the side, the new height is sqrt(2.25 - 0.81) = 1.2 above the
    // centre.
    point[2] = centre[2] + std::sqrt(h > 0.0f ? h : 0.0f);
    return 1;
}

int cam_point_near_box(const float point[3], const float c[3], float heading, float half_length, float half_width,
                       float height, float margin) {
    float s = std::sin(heading), co = std::cos(heading);
    float dx = point[0] - c[0], dy = point[1] - c[1];
    // Turns the offset into the box's own axes and measures how far it lies beyond each side;
    // inside, the distance becomes 0.
    float along = std::fabs(co * dx + s * dy) - half_length;
    float across = std::fabs(co * dy - s * dx) - half_width;
    if (along < 0.0f) along = 0.0f;
    if (across < 0.0f) across = 0.0f;
    float vertical = 0.0f;
    // c is at the bottom of the box, not its middle, so the box spans c[2] to c[2] + height.
    if (point[2] < c[2]) {
        float d = c[2] - point[2];
        vertical = d * d;
    } else if (point[2] > c[2] + height) {
        float d = point[2] - c[2] - height;
        vertical = d * d;
    }
    // Compares squared distances and so needs no root. A point 0.3 beyond the end and 0.4 beyond
    // the side is 0.5 away, near for a margin of 0.6 but not for 0.4.
    return margin * margin > along * along + across * across + vertical ? 1 : 0;
}
