/*
 * Turns a car name into a complete loaded record and moves its contents into the player car.
 * car_switch_take_request turns a debug request into g_switch.pending, and car_switch_frame
 * consumes it a frame later, whether or not the switch succeeds. Ownership moves by pointer: the
 * take_ functions give scene, meshes, files and textures to the player car and clear them in the
 * record, so the release at the end frees only what stayed behind. Traffic visuals go through the
 * same preparation but keep their record and drop the file data.
 */
#include "driver/main_switch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/resource.h"
#include "driver/main_adapters.h"
#include "driver/main_debug.h"
#include "driver/main_parts.h"
#include "driver/main_rims.h"
#include "driver/main_state.h"
#include "driver/main_vinyls.h"
#include "physics/tire_marks.h"
#include "render/tex_override.h"

car_switch_state g_switch = {-1, 0, 0};

// Also runs on records that were filled partway or partly handed to the player car; the members
// they don't own are zero by then. The GPU meshes go first, while the scene's count is still there
// to read. wheel_part returns to -1 because 0 would pass the `wheel_part < 0` test as a real part.
void car_switch_release(car_switch* rec) {
    free_car_shadow(&rec->shadow);
    free_scene_gpu(rec->gpu, rec->sc.count);
    kz_free_scene(&rec->sc);
    car_textures_destroy(&rec->tex, nullptr);
    free(rec->geometry);
    free(rec->pack);
    free(rec->packs.entries);
    free(rec->global);
    memset(rec, 0, sizeof *rec);
    rec->wheel_part = -1;
}

// ---------------------------------------------------------------------------
// Preparing, one static function per stage

static void read_files(car_switch* r, const char* dir, const char* car) {
    // Nothing is reported from here. build_body rejects missing geometry, while a missing pack or
    // global bundle only leaves its keys and textures out.
    char path[4096];
    snprintf(path, sizeof path, "%s/CARS/%s/GEOMETRY.BIN", dir, car);
    r->geometry = kz_read_file(path, &r->geometry_len);
    snprintf(path, sizeof path, "%s/CARS/%s/TEXTURES.BIN", dir, car);
    r->pack = load_car_texture_data(path, dir, &r->pack_len, &r->shared);
    r->key_count = r->pack ? kz_car_tex_keys(r->pack, r->pack_len, r->keys, CAR_KEY_MAX) : 0;
    r->global = load_global_car_data(dir, &r->global_len);
    if (r->global) {
        kz_tpk_open(&r->packs, r->global, r->global_len);
        // The bundle's keys follow the pack's: with 10 pack keys they start at keys[10] and may
        // fill CAR_KEY_MAX - 10 entries.
        r->key_count += kz_tpk_keys(r->global, r->packs.entries, r->packs.count, r->keys + r->key_count,
                                    CAR_KEY_MAX - r->key_count);
    }
}

// Needs the keys from read_files, which the scene loader takes. A failure returns at once and
// leaves what was built in the record for prepare_car_switch to release.
static int build_body(car_switch* r, const char* car) {
    if (!r->geometry || r->geometry_len <= 0) return 0;
    if (kz_load_car_colored(r->geometry, r->geometry_len, &r->sc, r->keys, r->key_count, &r->parts, r->shared) <= 0)
        return 0;
    int metrics = car_body_metrics(&r->sc, &r->box, r->lamps);
    if (!metrics) return 0;
    r->wheel_part = kz_car_prepare_wheels(&r->sc);
    r->gpu = upload_scene(&r->sc);
    if (!r->gpu) return 0;
    r->count = r->sc.count;
    kz_car_profile(&r->sc, car, kz_car_brake_radius(r->geometry, 0, r->geometry_len), &r->profile);
    wheel_config_for(&r->stance, car, &r->profile, r->global, r->global_len, &r->stance_from_table);
    // Missing physics attributes don't fail the build; take_tuning then publishes a null source.
    r->source_valid = r->global ? kz_global_physics_attr(r->global, r->global_len, car, &r->source) : 0;
    return metrics;
}

// Tries the car's pack first, then the global bundle. A key found in neither is skipped and the
// switch goes on; only a full table or a failed add returns 0.
static int bind_textures(car_switch* r, const char* car) {
    int32_t table = 0;
    const uint8_t* slots = r->pack ? kz_tpk_slots(r->pack, r->pack_len, &table) : nullptr;
    for (int32_t i = 0; i < r->sc.count; i++) {
        uint32_t key = r->sc.items[i].texture_key;
        // Meshes sharing a key share one texture: keys 7, 7, 0 lead to a single decode, as 0 means
        // no texture.
        if (!key || car_textures_find(&r->tex, key) >= 0) continue;
        if (r->tex.count >= CAR_TEXTURE_MAX) return 0;
        decoded_texture image;
        int found = slots && kz_load_car_tex_from_slots(r->pack, r->pack_len, slots, table, key, &image);
        if (!found && r->global)
            found = kz_tpk_decode(r->global, r->global_len, r->packs.entries, r->packs.count, key, &image);
        if (found && !car_textures_add(&r->tex, key, car, &image)) return 0;
    }
    return 1;
}

// The record is zeroed without being released, so it must own nothing on entry.
int prepare_car_switch(car_switch* rec, const char* data_dir, const char* car) {
    memset(rec, 0, sizeof *rec);
    rec->wheel_part = -1;
    if (!data_dir || !car) return 0;
    read_files(rec, data_dir, car);
    int metrics = build_body(rec, car);
    if (!metrics || !bind_textures(rec, car)) {
        car_switch_release(rec);
        return 0;
    }
    return metrics;
}

// ---------------------------------------------------------------------------
// The switch

// Steps 1 to 5 of the swap: body, files, measures, tuning, textures.
static void take_body(player_car* car, car_switch* s) {
    // The start-up car's scene and meshes are recognised by pointer and kept. The meshes are freed
    // first because their count comes from the scene that goes next.
    if (car->gpu != car->startup_gpu) free_scene_gpu(car->gpu, car->sc.count);
    if (car->sc.items != car->startup_sc.items) kz_free_scene(&car->sc);
    car->sc = s->sc;
    car->gpu = s->gpu;
    car->wheel_part = s->wheel_part;
    // Cleared so that the record's release doesn't free what the car now owns.
    s->sc = {};
    s->gpu = nullptr;

    free(car->geometry);
    free(car->pack);
    car->geometry = s->geometry;
    car->geometry_len = s->geometry_len;
    car->pack = s->pack;
    car->pack_len = s->pack_len;
    car->shared_pack = s->shared;
    memcpy(car->keys, s->keys, sizeof car->keys);
    car->key_count = s->key_count;
    // global is not taken: take_tuning and tm_car_read still read it from the record, which frees
    // it at the end.
    s->geometry = s->pack = nullptr;

    memcpy(car->lamps, s->lamps, sizeof car->lamps);
    car->box = s->box;
    car_measure(car);
    car->profile = s->profile;
    car->parts = s->parts;
    car->stance = s->stance;
    car->stance_from_table = s->stance_from_table;
    g_dbg.wheel_stance = car->stance;
    g_dbg.wheel_radius = car->profile.wheel_radius;
}

// Without valid attributes g_vehicle_source keeps the previous car's values, so readers must check
// g_vehicle_source_valid. car->name must already be the new name.
static void take_tuning(player_car* car, const car_switch* s) {
    g_vehicle_source_valid = s->source_valid;
    if (s->source_valid) g_vehicle_source = s->source;
    g_dbg.engine_level = 0;
    g_dbg.gearbox_level = 0;
    publish_performance_source(s->source_valid ? &g_vehicle_source : nullptr, s->global, s->global_len, car->name);
    car_ratios(car);
}

// From the second switch on, the outgoing set came from a record and is destroyed whole. The
// record's set is zeroed after the move, or its release would destroy the textures now in use.
static void take_textures(player_car* car, car_switch* s) {
    // The start-up car's own textures live until shutdown.
    car_textures_destroy(&car->tex, g_switch.from_switch ? nullptr : &car->startup_tex);
    car->tex = s->tex;
    memset(&s->tex, 0, sizeof s->tex);
}

// Reads the car's geometry and scene, so it must follow take_body.
static void rebuild_lists(player_car* car, const char* dir) {
    car->kit_count = car_kit_list(car->geometry, car->geometry_len, car->kits, 0);
    car->kit_index = 0;
    g_dbg.kit_list = car->kits;
    g_dbg.kit_count = car->kit_count;
    kz_mod_catalog(dir, car->geometry, car->geometry_len, &car->sc);
    g_dbg.parts_catalog = &modification;
    clear_car_vinyl();
}

void car_switch_frame(player_car* car, const char (*names)[64], int32_t count, const char* data_dir, int staged,
                      float* speed, float velocity[2]) {
    int32_t p = g_switch.pending;
    if (p < 0) return;
    // Cleared before any check, so a refused or failed request is not tried again on the next
    // frame.
    g_switch.pending = -1;
    if (p >= count || p == g_switch.current || !names) return;
    const char* name = names[p];
    // Metres per tick to km/h at 60 ticks a second: 0.005 gives 1.08 and is refused, 0.004 gives
    // 0.86 and passes.
    if (std::fabs(*speed) * 60.0f * 3.6f > 1.0f) {
        printf("car switch deferred: stop the car before selecting %s\n", name);
        return;
    }
    car_switch s;
    int ok = prepare_car_switch(&s, data_dir, name);
    // The last step that can fail the switch; it comes before the player car is changed.
    if (ok && staged) ok = staged_read(s.global, s.global_len, name, &s.staged);
    if (!ok) {
        car_switch_release(&s);
        fprintf(stderr, "car switch failed for %s; keeping %s\n", name, car->name);
        return;
    }
    snprintf(car->name, sizeof car->name, "%s", name);
    take_body(car, &s);
    take_tuning(car, &s);
    take_textures(car, &s);
    // The procedural wheel exists when the start-up car had a valid body.
    if (car->valid_body) car_procedural_wheel(&car->wheel, car->profile.wheel_radius, car->profile.tyre_width);
    // The chosen style stays, but it is loaded again because it depends on the new car's wheel
    // radius.
    load_rim_style(g_rims.geometry, g_rims.length, g_rims.keys, g_rims.key_count, g_rims.style, &g_rims.sc,
                   &g_rims.gpu, &g_rims.count, g_rims.pack, g_rims.pack_len, &g_rims.texture, &g_rims.draw_mode,
                   car->profile.wheel_radius);
    rebuild_lists(car, data_dir);
    g_switch.current = p;
    if (staged) {
        staged_init(&s.staged);  // a failing enable does not stop the switch
        tm_car_read(s.global, s.global_len, name, g_tm_width);
        *speed = 0.0f;
        velocity[0] = velocity[1] = 0.0f;
    }
    g_dbg.kit_current = 0;
    g_dbg.installed_parts = car->parts;
    g_ride_ready = 0;
    g_dbg.car_part_count = car->sc.count;
    snprintf(g_dbg.car_name, sizeof g_dbg.car_name, "%.31s", car->name);
    g_dbg.car_index = p;
    printf("car switched in process: %s (position and world preserved)\n", name);
    car_switch_release(&s);
    // Set last, since take_textures needs the value that describes the outgoing car.
    g_switch.from_switch = 1;
}

// A request outside the list is dropped and leaves an already pending one alone.
void car_switch_take_request(int32_t count) {
    if (g_dbg.car_request >= 0 && g_dbg.car_request < count) g_switch.pending = g_dbg.car_request;
    g_dbg.car_request = -1;
}

// ---------------------------------------------------------------------------
// Traffic and racer visuals

void load_traffic_visuals(const char* data_dir, const char (*names)[64], int32_t name_count, car_switch* records,
                          gpumesh* wheels, int32_t visuals, const char* label) {
    if (name_count <= 0 || !names) return;
    for (int32_t i = 0; i < visuals; i++) {
        // Spreads the picks evenly: 10 names over 4 visuals give 0, 2, 5 and 7. The 64-bit product
        // cannot overflow.
        const char* name = names[(int64_t)i * name_count / visuals];
        car_switch* r = &records[i];
        if (!prepare_car_switch(r, data_dir, name)) continue;
        r->floor = car_body_floor(r->sc.items, r->sc.count, r->box.z0);
        if (r->wheel_part < 0 && wheels)
            car_procedural_wheel(&wheels[i], r->profile.wheel_radius, r->profile.tyre_width);
        printf("free-roam %s visual %d: %s (%d meshes)\n", label, i, name, r->count);
        free(r->geometry);
        free(r->pack);
        free(r->packs.entries);
        free(r->global);
        // Drawing needs only the meshes and textures. The pointers are cleared so that a later
        // car_switch_release doesn't free these buffers twice.
        r->geometry = r->pack = r->global = nullptr;
        r->packs = {};
    }
}
