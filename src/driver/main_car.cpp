/*
 * Loads a car from its files and turns it into drawable and drivable state: meshes, wheel stance,
 * textures, vehicle ratios and, on request, the staged drivetrain. car_bring_up runs the stages in
 * order over one bring_up record, since later ones use what earlier ones stored in the player_car.
 * A negative stage result means go on, and any other value ends the bring-up with it. Results also
 * go to globals such as g_vehicle, g_stage1 and g_dbg, some as pointers into the car. Scene, GPU
 * meshes and textures exist as a current and a start-up set that may share resources, which
 * car_release has to tell apart.
 */
#include "driver/main_car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_texture.h"
#include "data/resource.h"
#include "driver/main_adapters.h"
#include "driver/main_debug.h"
#include "driver/main_parts.h"
#include "driver/main_state.h"
#include "driver/main_vinyls.h"
#include "physics/drivetrain.h"
#include "physics/physics.h"
#include "physics/tire_marks.h"
#include "render/tex_override.h"

player_car g_car;

// ---------------------------------------------------------------------------
// Shared helpers

uint8_t* load_car_texture_data(const char* pack_path, const char* data_dir, int32_t* out_len, int32_t* shared) {
    // An empty texture file, as opposed to an unreadable one, means the car uses the shared pack.
    // An unreadable file returns null. The caller frees the returned buffer.
    int32_t len = 0;
    *shared = 0;
    uint8_t* own = kz_read_file(pack_path, &len);
    if (own && len == 0 && data_dir) {
        *shared = 1;
        char path[4096];
        snprintf(path, sizeof path, "%s/CARS/TEXTURES.BIN", data_dir);
        int32_t shared_len = 0;
        uint8_t* pack = kz_read_file(path, &shared_len);
        if (pack && shared_len > 0) {
            // The empty buffer is given up only once the shared pack has loaded; until then it
            // remains the result to fall back on.
            free(own);
            *out_len = shared_len;
            return pack;
        }
        free(pack);
    }
    *out_len = len;
    return own;
}

int32_t car_kit_list(const uint8_t* geometry, int32_t length, int32_t kits[CAR_KIT_MAX], int print) {
    int found[CAR_KIT_MAX];
    int32_t n = kz_car_variant_numbers(geometry, length, KZ_VARIANT_KIT, found, CAR_KIT_MAX);
    int32_t count = 0;
    // Kit 0 is offered even when the geometry has no variant with that number: found 1, 2 becomes
    // 0, 1, 2, while 0, 2 stays as it is. Only the first entry is tested. The added 0 can push the
    // last kit out of a full list, which the loop's count test allows for.
    if (n == 0 || found[0] != 0) kits[count++] = 0;
    for (int32_t i = 0; i < n && count < CAR_KIT_MAX; i++) kits[count++] = found[i];
    if (print) {
        printf("car kits: ");
        for (int32_t i = 0; i < count; i++) printf("KIT%02d%s", kits[i], i + 1 < count ? " " : "");
        printf("\n");
    }
    return count;
}

// The handles are destroyed as they stand, so the mesh must be zeroed or built before the first
// call. The final clear prevents a second release from destroying them again.
void car_wheel_release(gpumesh* wheel) {
    rhi_buffer_destroy(wheel->vertex_buffer);
    rhi_buffer_destroy(wheel->normal_buffer);
    rhi_buffer_destroy(wheel->color_buffer);
    rhi_buffer_destroy(wheel->index_buffer);
    memset(wheel, 0, sizeof *wheel);
}

// Replaces whatever wheel out holds. Half the tyre width is passed on, at least 0.04: a width of
// 0.225 gives 0.1125, and a width of 0 still gives a wheel with some thickness.
void car_procedural_wheel(gpumesh* out, float wheel_radius, float tyre_width) {
    car_wheel_release(out);
    make_wheel(out, wheel_radius, std::max(0.5f * tyre_width, 0.04f));
}

// The colour buffer is not required. A non-null array with a count of 0 passes as complete.
int car_gpu_complete(const gpumesh* gpu, int32_t count) {
    if (!gpu) return 0;
    for (int32_t i = 0; i < count; i++)
        if (!gpu[i].vertex_buffer || !gpu[i].normal_buffer || !gpu[i].index_buffer) return 0;
    return 1;
}

int32_t car_textures_find(const car_textures* t, uint32_t key) {
    for (int32_t i = 0; i < t->count; i++)
        if (t->keys[i] == key) return i;
    return -1;
}

// Takes over the image: it is freed on success, on a failed upload and when the table is full. A
// failure returns 0 and leaves the table unchanged.
int car_textures_add(car_textures* t, uint32_t key, const char* label, decoded_texture* image) {
    rhi_handle h = t->count < CAR_TEXTURE_MAX ? upload_tpk_keyed(key, label, image) : 0;
    // blend and mode are worked out here because the image's fields must be read before
    // kz_tex_free.
    int blend = image->alpha && image->source_format != 1;
    int mode = kz_tex_mode(image->draw_usage, image->draw_blend);
    kz_tex_free(image);
    if (!h) return 0;
    render_texture_clamp(h);
    // The four arrays run in parallel; the same index describes one texture in all of them.
    int32_t i = t->count++;
    t->keys[i] = key;
    t->handles[i] = h;
    t->blend[i] = (uint8_t)blend;
    t->mode[i] = (uint8_t)mode;
    return 1;
}

// A null table holds nothing, which lets car_textures_destroy be called without a table to keep.
static int holds_handle(const car_textures* t, rhi_handle h) {
    for (int32_t i = 0; t && i < t->count; i++)
        if (t->handles[i] == h) return 1;
    return 0;
}

// Handles that also appear in keep survive and from then on belong to keep alone. t is cleared
// either way, so it cannot destroy them later.
void car_textures_destroy(car_textures* t, const car_textures* keep) {
    for (int32_t i = 0; i < t->count; i++)
        if (t->handles[i] && !holds_handle(keep, t->handles[i])) rhi_texture_destroy(t->handles[i]);
    memset(t, 0, sizeof *t);
}

// Needs the scene and box from car_body_metrics, as the floor calculation takes box.z0.
void car_measure(player_car* car) {
    float* tb = car->tyre_box;
    // The box starts inside out, so the first tyre vertex sets both ends. Without tyre vertices it
    // stays that way, with minimum above maximum.
    tb[0] = tb[1] = tb[2] = 1e30f;
    tb[3] = tb[4] = tb[5] = -1e30f;
    for (int32_t i = 0; i < car->sc.count; i++) {
        const scene_mesh* m = &car->sc.items[i];
        if (m->category != CAR_TIRE || !m->vertices) continue;
        for (int32_t k = 0; k < m->vertex_count; k++)
            for (int a = 0; a < 3; a++) {
                // Vertices are 5 floats apart and the first three are the position: vertex 2
                // starts at float 10.
                float v = m->vertices[(size_t)k * 5 + a];
                tb[a] = std::min(tb[a], v);
                tb[3 + a] = std::max(tb[3 + a], v);
            }
    }
    car->floor = car_body_floor(car->sc.items, car->sc.count, car->box.z0);
}

// ---------------------------------------------------------------------------
// Performance values for the developer UI

void publish_performance_source(const vehicle_source* source, const uint8_t* bundle, int32_t length,
                                const char* car) {
    stage1_record s1;
    brake_record s3;
    stage5_geometry s5;
    global_car_shape shape;
    // The values are published only if all four records read; one failure marks the whole set
    // invalid and leaves the previous numbers in place.
    int ok = bundle && stage1_car_read(bundle, length, car, &s1) && stage3_car_read(bundle, length, car, &s3) &&
             stage5_car_read(bundle, length, car, &s5) && kz_global_car_shape(bundle, length, car, &shape);
    g_dbg.stock_valid = ok ? 1 : 0;
    if (ok) {
        // The loop below reads five floats in a row starting at mass, so it depends on the order
        // of the members in stage1_record.
        const float* a = &s1.mass;  // the record as the table's float slots
        float* v = g_dbg.stock_values;
        int n = 0;
        // The order of these entries is the layout of stock_values: 5 from the record, 4 wheel
        // widths, 2 frictions, 3 brake values, 2 rates and 2 travel ranges, 18 in all. A reader
        // indexing the array must change along with it.
        for (int i = 0; i <= 4; i++) v[n++] = a[i];
        for (int w = 0; w < 4; w++) v[n++] = shape.wheel[w].width;
        v[n++] = s1.friction[0];
        v[n++] = s1.friction[1];
        v[n++] = s3.service;
        v[n++] = s3.handbrake;
        v[n++] = s3.rear_share;
        v[n++] = s5.susp[0][CT_RATE];
        v[n++] = s5.susp[1][CT_RATE];
        v[n++] = s5.susp[0][CT_UPPER] - s5.susp[0][CT_LOWER];
        v[n++] = s5.susp[1][CT_UPPER] - s5.susp[1][CT_LOWER];
    }
    // Without a source the per-level arrays keep their old contents, so readers have to check this
    // flag first.
    g_dbg.perf_source_present = source ? 1 : 0;
    if (!source) return;
    for (int level = 0; level < 4; level++) {
        g_dbg.peak_kw[level] = source_peak_kw(source, level);
        // The gearbox block has 9 slots per level; level 2 starts 18 slots after VS_GEARBOX.
        g_dbg.final_drive[level] = source->v[VS_GEARBOX + 9 * level + VS_GB_FINAL];
        g_dbg.gear_count[level] = vehicle_source_gear_count(source, level);
    }
}

// ---------------------------------------------------------------------------
// Bring-up, one static function per stage

struct bring_up {
    player_car* car;
    const char* dir;
    // Owned by this record until free_global. The index in packs describes this buffer, so both
    // are released together.
    uint8_t* global;
    int32_t global_len;
    tpk_index packs;
};

static void read_files(bring_up* b) {
    player_car* car = b->car;
    char path[4096];
    snprintf(path, sizeof path, "%s/CARS/%s/GEOMETRY.BIN", b->dir, car->name);
    // Null geometry is not an error here; car_bring_up goes on without a body.
    car->geometry = kz_read_file(path, &car->geometry_len);
    snprintf(path, sizeof path, "%s/CARS/%s/TEXTURES.BIN", b->dir, car->name);
    car->pack = load_car_texture_data(path, b->dir, &car->pack_len, &car->shared_pack);
    car->key_count = car->pack ? kz_car_tex_keys(car->pack, car->pack_len, car->keys, CAR_KEY_MAX) : 0;
}

static void read_global(bring_up* b) {
    player_car* car = b->car;
    b->global = load_global_car_data(b->dir, &b->global_len);
    if (!b->global) return;
    kz_tpk_open(&b->packs, b->global, b->global_len);
    // The global keys are appended behind the car's own, and the limit passed is the space left in
    // the array.
    car->key_count += kz_tpk_keys(b->global, b->packs.entries, b->packs.count, car->keys + car->key_count,
                                  CAR_KEY_MAX - car->key_count);
}

// Returns -1 to go on or 1 when the geometry has no usable body. Scene and parts are loaded first,
// because all later steps read them.
static int build_body(bring_up* b) {
    player_car* car = b->car;
    car->kit_count = car_kit_list(car->geometry, car->geometry_len, car->kits, 1);
    kz_load_car_colored(car->geometry, car->geometry_len, &car->sc, car->keys, car->key_count, &car->parts,
                        car->shared_pack);
    if (!car_body_metrics(&car->sc, &car->box, car->lamps)) {
        fprintf(stderr, "invalid car geometry\n");
        return 1;
    }
    car->valid_body = 1;
    car_measure(car);
    car->wheel_part = kz_car_prepare_wheels(&car->sc);
    car->gpu = upload_scene(&car->sc);
    float brake = kz_car_brake_radius(car->geometry, 0, car->geometry_len);
    // The profile has to be ready before wheel_config_for, which takes it as input along with the
    // global table.
    kz_car_profile(&car->sc, car->name, brake, &car->profile);
    wheel_config_for(&car->stance, car->name, &car->profile, b->global, b->global_len, &car->stance_from_table);
    g_dbg.wheel_stance = car->stance;
    g_dbg.wheel_radius = car->profile.wheel_radius;
    // Without global data the flag is 0, and car_ratios then works from the body's geometry
    // instead.
    g_vehicle_source_valid =
        b->global ? kz_global_physics_attr(b->global, b->global_len, car->name, &g_vehicle_source) : 0;
    return -1;
}

static const char k_staged_line[] =
    "Stage-1/2/3/4/5 drivetrain enabled; W forward, S brake/reverse, Space handbrake.\n"
    "  Geometric spring/aligned loads, frame handbrake/grip; full dynamic body momentum and orientation.\n"
    "  Independent host policy: c=1 p=1, session status from ordinary host lifecycle, surface ID from the hit "
    "collision polygon attribute (identity 0..28, fixed fallback 1), q=1 X/event=0, G=1 reduction=0, initial "
    "locks=0; bottom impulses enabled. Drag/drift use legacy.";

// Reading stops at the first record that fails, so after a 0 the later members of r are unset and
// must not be used.
int staged_read(const uint8_t* g, int32_t n, const char* name, staged_records* r) {
    return g && stage1_car_read(g, n, name, &r->s1) && stage2_car_read(g, n, name, &r->s2) &&
           stage3_car_read(g, n, name, &r->s3) && stage4_car_read(g, n, name, &r->s4) &&
           stage5_car_read(g, n, name, &r->s5) && stage5_body_car_read(g, n, name, &r->body);
}

// The drive functions return 0 for success, unlike the readers above. stage1_drive_init comes
// first and the others add to the same g_stage1. A failure leaves it partly set up, so
// staged_drivetrain clears it again.
int staged_init(const staged_records* r) {
    memset(&g_stage1, 0, sizeof g_stage1);
    // The yaw inertia combines the mass of stage 1 with the length and width of stage 4, so both
    // records must have been read.
    float inverse_yaw = 1.0f / lat_inertia(r->s1.mass, r->s4.length, r->s4.width);
    return stage1_drive_init(&g_stage1, &r->s1, &r->s2, 0.0f) == 0 &&
           stage3_drive_brakes(&g_stage1, &r->s3, 0, 0) == 0 &&
           stage4_drive_lateral(&g_stage1, &r->s4, inverse_yaw, 0.0f) == 0 &&
           stage5_drive_contacts(&g_stage1, &r->s5, stage5_world_query, &g_stage5_world) == 0 &&
           stage5_drive_body(&g_stage1, &r->body, 1, 0, 0) == 0;
}

// Every stage record must read and every enable succeed.
static int staged_drivetrain(bring_up* b) {
    const char* name = b->car->name;
    staged_records r;
    if (!staged_read(b->global, b->global_len, name, &r) || !staged_init(&r)) {
        // Clears what a partly successful staged_init left behind, so no half-enabled drivetrain
        // remains.
        memset(&g_stage1, 0, sizeof g_stage1);
        fprintf(stderr, "--drivetrain: no valid stock Stage-1/2/3/4/5 tuning for %s\n", name);
        return 2;
    }
    tm_car_read(b->global, b->global_len, name, g_tm_width);
    printf("%s\n", k_staged_line);
    return -1;
}

// Needs the box, stance, profile and g_vehicle_source_valid that build_body sets. With a valid
// source the length goes unused; the geometry variant takes all the dimensions.
void car_ratios(const player_car* car) {
    const chassis_bounds* x = &car->box;
    float length = x->x1 - x->x0, width = x->y1 - x->y0, height = x->z1 - x->z0;
    // Axle positions are signed along the car: 1.30 in front and -1.36 at the rear give a
    // wheelbase of 2.66.
    float wheelbase = car->stance.front_axle_x - car->stance.rear_axle_x;
    float track = car->stance.front_track, tyre = car->profile.tyre_width;
    if (g_vehicle_source_valid)
        g_vehicle = phys_vehicle_from_source(&g_vehicle_source, 0, 0, height, wheelbase, track, tyre);
    else
        g_vehicle = phys_vehicle_from_geometry(length, width, height, wheelbase, track, tyre);
}

static void arcade_ratios(bring_up* b) {
    player_car* car = b->car;
    // A null source makes the publisher mark the performance values as absent.
    publish_performance_source(g_vehicle_source_valid ? &g_vehicle_source : nullptr, b->global, b->global_len,
                               car->name);
    car_ratios(car);
}

// Must follow car_ratios, because the active factors are read from g_vehicle.
static void print_profile(const player_car* car) {
    const chassis_bounds* x = &car->box;
    float length = x->x1 - x->x0, width = x->y1 - x->y0, height = x->z1 - x->z0;
    float volume = length * width * height;
    float wheelbase = car->stance.front_axle_x - car->stance.rear_axle_x;
    float track = car->stance.front_track, tyre = car->profile.tyre_width;
    const car_profile* p = &car->profile;
    const vehicle_ratios* v = &g_vehicle;
    printf("vehicle profile %-12s body %.3f x %.3f x %.3f = %.3f m3  wb %.3f  track %.3f  tyre %.3f\n", car->name,
           length, width, height, volume, wheelbase, track, tyre);
    // Each measure is divided by a fixed constant, so a wheelbase of 2.6608 prints as 1.0000.
    printf("  geometry ratios   volume %.4f  wheelbase %.4f  track %.4f  tyre %.4f\n", volume / 13.6194f,
           wheelbase / 2.6608f, track / 1.51f, tyre / 0.2253f);
    printf("  active factors    accel %.4f  brake %.4f  steer %.4f  lat %.4f  pitch %.4f  roll %.4f\n", v->accel,
           v->brake, v->steer, v->lat, v->pitch_load, v->roll_load);
    printf("  physics source    %s\n", g_vehicle_source_valid ? "GLOBALB powertrain record" : "geometry fallback");
    printf("wheel stance %-12s axle F%+.3f R%+.3f (wb %.3f)  track F%.3f R%.3f  ride %+.3f  [%s]\n", car->name,
           car->stance.front_axle_x, car->stance.rear_axle_x, wheelbase, car->stance.front_track,
           car->stance.rear_track, car->stance.hub_height,
           car->stance_from_table ? "GLOBALB car table" : "body-box fallback");
    // The clearance adds the wheel radius to the floor height: a floor of -0.20 and a radius of
    // 0.33 give 0.13.
    printf("car profile %-12s wheel R %.3f (X %.3f Z %.3f) W %.3f%s  hubZ %+.3f  ride %.3f  wheelbase %.2f  track "
           "%.2f  clearance %.3f\n",
           car->name, p->wheel_radius, p->tyre_half_length, p->tyre_half_height, p->tyre_width,
           p->has_tyres ? "" : " (no tyre mesh: derived from body length)", p->hub_height, p->ride_height,
           p->wheelbase, p->front_track, car->floor + p->wheel_radius);
}

static void bind_textures(bring_up* b) {
    player_car* car = b->car;
    for (int32_t i = 0; i < car->sc.count && car->tex.count < CAR_TEXTURE_MAX; i++) {
        uint32_t key = car->sc.items[i].texture_key;
        // Key 0 means no texture, and meshes that share a key share one upload. A key that failed
        // to decode is not in the table, so the next mesh using it tries again.
        if (!key || car_textures_find(&car->tex, key) >= 0) continue;
        decoded_texture image;
        // The car's own pack is searched first, so its texture wins over a global one with the
        // same key. image is filled only when a decoder reports success.
        int found = car->pack && kz_load_car_tex_by_key(car->pack, car->pack_len, key, &image);
        if (!found && b->global)
            found = kz_tpk_decode(b->global, b->global_len, b->packs.entries, b->packs.count, key, &image);
        if (found) car_textures_add(&car->tex, key, car->name, &image);
    }
    printf("car textures bound: %d distinct\n", car->tex.count);
}

static void free_global(bring_up* b) {
    free(b->global);
    free(b->packs.entries);
    b->global = nullptr;
    b->packs = {};
}

// Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so the wheels start without rotation
// or offset.
static void identity_wheels(player_car* car) {
    for (auto& m : car->wheel_transform) {
        memset(m, 0, sizeof m);
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
}

// The published lists and the start-up set, also for a car without geometry.
static void publish_car(bring_up* b) {
    player_car* car = b->car;
    // These are shallow copies: both sets point to the same meshes and textures until the current
    // one is replaced. car_release compares the pointers to see whether that has happened.
    car->startup_sc = car->sc;
    car->startup_gpu = car->gpu;
    car->startup_tex = car->tex;
    // Points into the car, so the player_car must stay in place for as long as g_dbg uses the
    // list.
    g_dbg.kit_list = car->kits;
    g_dbg.kit_count = car->kit_count;
    kz_mod_catalog(b->dir, car->geometry, car->geometry_len, &car->sc);
    g_dbg.parts_catalog = &modification;
    g_dbg.installed_parts = car->parts;
    g_dbg.kit_current = car->parts.kit;
    g_dbg.car_part_count = car->sc.count;
    snprintf(g_dbg.car_name, sizeof g_dbg.car_name, "%.31s", car->name);
}

// Returns -1 when the car is ready, 0 when the vinyl start-up ends the run, 1 for invalid geometry
// and 2 for unusable staged tuning. The record is zeroed without releasing anything, so a car
// already loaded must go through car_release first.
int car_bring_up(player_car* car, const char* data_dir, const char* name, int staged, const char* vinyl) {
    memset(car, 0, sizeof *car);
    snprintf(car->name, sizeof car->name, "%s", name ? name : "");
    car->wheel_part = -1;
    identity_wheels(car);
    bring_up b = {car, data_dir, nullptr, 0, {}};
    read_files(&b);
    if (car->geometry) {
        read_global(&b);
        int st = build_body(&b);
        // The staged drivetrain is tried only after the body has succeeded, so an earlier failure
        // keeps its own code.
        if (st < 0 && staged) st = staged_drivetrain(&b);
        if (st >= 0) {
            free_global(&b);
            return st;
        }
        arcade_ratios(&b);
        print_profile(car);
        car_procedural_wheel(&car->wheel, car->profile.wheel_radius, car->profile.tyre_width);
        bind_textures(&b);
        // From here on the global buffer is gone; bind_textures was the last stage to decode from
        // it.
        free_global(&b);
        if (vinyl && vinyl_startup(data_dir, car->name, vinyl)) {
            free(car->geometry);
            // Set to null so that car_release does not free the buffer a second time.
            car->geometry = nullptr;
            return 0;
        }
    } else {
        kz_free_scene(&car->sc);
    }
    // Covers a car without geometry, which skipped the wheel built above. With geometry the vertex
    // buffer normally exists already.
    if (car->wheel_part < 0 && !car->wheel.vertex_buffer)
        car_procedural_wheel(&car->wheel, car->profile.wheel_radius, car->profile.tyre_width);
    publish_car(&b);
    return -1;
}

void car_release(player_car* car) {
    // The current set is freed here only if it differs from the start-up set. That also covers a
    // bring-up that ended early: the start-up copies are still zero, so the loaded scene counts as
    // different. The GPU meshes go first because their count comes from the scene.
    if (car->gpu != car->startup_gpu) free_scene_gpu(car->gpu, car->sc.count);
    if (car->sc.items != car->startup_sc.items) kz_free_scene(&car->sc);
    free_scene_gpu(car->startup_gpu, car->startup_sc.count);
    kz_free_scene(&car->startup_sc);
    // Textures may be in both tables. With start-up handles 5, 6 and current handles 6, 7, this
    // call destroys 5 and the next one 6 and 7, so 6 is not destroyed twice.
    car_textures_destroy(&car->startup_tex, &car->tex);
    car_textures_destroy(&car->tex, nullptr);
    car_wheel_release(&car->wheel);
    free(car->geometry);
    free(car->pack);
    // The scene may still point to items just freed through the start-up copy, so these pointers
    // are cleared along with it.
    car->gpu = car->startup_gpu = nullptr;
    car->sc = {};
    car->geometry = car->pack = nullptr;
}
