/*
 * Changes the body kit or a single part of the player's car while the game runs. kit_requests
 * takes a request from g_dbg, applies it to a copy of the installed selection, and has
 * prepare_body_kit build a whole new body beside the live one. That body must load completely and
 * then pass body_kit_fits at the car's present position. Only then does install free the old body
 * and move the new one into the car, so a refused request leaves the car as it was. Each outcome
 * is reported through g_dbg.kit_status.
 */
#include "driver/main_kits.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/kz_texture.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_parts.h"
#include "driver/main_spawn.h"
#include "physics/physics.h"
#include "rhi/rhi.h"
#include "world/world.h"

static const char k_no_kit[] = "That kit is not available for this car.";
static const char k_no_part[] = "That part is not available for this car.";
static const char k_moving[] = "Stop the car before changing parts.";
static const char k_not_built[] = "Part could not be loaded or attached. Current parts kept.";
static const char k_no_room[] = "Not enough clearance here. Current parts kept.";

// ---------------------------------------------------------------------------
// Staging

void body_kit_release(body_kit* kit) {
    // The GPU meshes go first, because freeing them needs the count held by the scene. The memset
    // would leave wheel part 0, which is a real index, so it is set to -1 for none. install also
    // calls this on a kit it has already zeroed.
    free_scene_gpu(kit->gpu, kit->sc.count);
    kz_free_scene(&kit->sc);
    car_textures_destroy(&kit->tex, nullptr);
    memset(kit, 0, sizeof *kit);
    kit->wheel_part = -1;
}

static int slot_has_piece(const scene* sc, int32_t slot, int32_t id) {
    // Ids run in blocks of 100: 1 to 100 are kind 1 and 101 to 200 kind 2, with numbers from 0. Id
    // 105 gives kind 2, number 4. mod_slot1 is the slot plus one, so 0 can mean no slot.
    int32_t kind = (id - 1) / 100 + 1, number = (id - 1) % 100;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->mod_slot1 == slot + 1 && m->variant_kind == kind && m->variant_number == number) return 1;
    }
    return 0;
}

// Library parts attach; kit and style ids must be there; others fail.
static int slots_ok(body_kit* kit, const uint8_t* geo, int32_t len, const part_selection* sel, const char* dir) {
    for (int32_t s = 0; s < MOD_SLOT_COUNT; s++) {
        int32_t id = sel->slot_id[s];
        if (id == 0) continue;
        if (id >= PART_ID_LIBRARY) {
            // Attaching adds to the staged scene, so this has to run before the body is measured
            // and uploaded.
            if (!kz_mod_attach(dir, geo, len, s, id, &kit->sc)) return 0;
        } else if (id < 1 || id > 200 || !slot_has_piece(&kit->sc, s, id)) {
            return 0;
        }
    }
    return 1;
}

// Kit 0 needs no pieces of its own. Any chosen slot part also satisfies the check; otherwise at
// least one mesh must carry the kit's number.
static int kit_ok(const scene* sc, const part_selection* sel) {
    if (sel->kit == 0) return 1;
    for (int32_t s = 0; s < MOD_SLOT_COUNT; s++)
        if (sel->slot_id[s]) return 1;
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].variant_kind == KZ_VARIANT_KIT && sc->items[i].variant_number == sel->kit) return 1;
    return 0;
}

// Every grouped part of the live car that is not a numbered variant has a
// counterpart in the new body.
static int complete(const scene* sc, const scene* live, const part_selection* sel) {
    if (sc->count == 0) return 0;
    for (int32_t i = 0; live && i < live->count; i++) {
        const scene_mesh* l = &live->items[i];
        bool numbered = (l->variant_kind == KZ_VARIANT_KIT || l->variant_kind == KZ_VARIANT_STYLE) &&
                        l->variant_number != 0;
        if (l->base_hash == 0 || numbered) continue;
        // A part chosen for a slot may have a different base hash from the one it replaces, so for
        // such a slot any new mesh in the same slot counts as the counterpart.
        bool by_slot = l->mod_slot1 != 0 && sel->slot_id[l->mod_slot1 - 1] != 0;
        bool found = false;
        for (int32_t j = 0; j < sc->count && !found; j++)
            found = sc->items[j].base_hash == l->base_hash || (by_slot && sc->items[j].mod_slot1 == l->mod_slot1);
        if (!found) return 0;
    }
    return 1;
}

static int live_uses(const scene* live, uint32_t key) {
    for (int32_t i = 0; live && i < live->count; i++)
        if (live->items[i].texture_key == key) return 1;
    return 0;
}

static int key_in(const uint32_t* keys, int32_t count, uint32_t key) {
    for (int32_t i = 0; i < count; i++)
        if (keys[i] == key) return 1;
    return 0;
}

// New keys get a texture while the player's table has room; a key that gets
// none is acceptable only when the live car draws it already.
static int textures_ok(body_kit* kit, const uint8_t* pack, int32_t pack_len, const scene* live,
                       const uint32_t* live_keys, int32_t live_count) {
    int32_t table = 0;
    const uint8_t* slots = pack ? kz_tpk_slots(pack, pack_len, &table) : nullptr;
    for (int32_t i = 0; i < kit->sc.count; i++) {
        uint32_t h = kit->sc.items[i].texture_key;
        // Skips meshes without a texture, keys the car already holds, and keys staged for an
        // earlier mesh, so a key shared by several meshes is decoded and added once.
        if (!h || key_in(live_keys, live_count, h) || car_textures_find(&kit->tex, h) >= 0) continue;
        decoded_texture image;
        int decoded = slots && kz_load_car_tex_from_slots(pack, pack_len, slots, table, h, &image);
        // Live and staged textures together may fill the table but not exceed it: at
        // CAR_TEXTURE_MAX - 1 one more is taken, and after that none. install depends on this to
        // append the whole staged set.
        if (decoded && image.width > 0 && image.height > 0 && live_count + kit->tex.count <= CAR_TEXTURE_MAX - 1) {
            if (!car_textures_add(&kit->tex, h, nullptr, &image)) return 0;
            continue;
        }
        if (decoded) kz_tex_free(&image);
        // If the live car draws this key without a texture of its own, the new body looks no worse
        // for it; a key new to the car must have its texture.
        if (!live_uses(live, h)) return 0;
    }
    return 1;
}

int prepare_body_kit(body_kit* kit, const uint8_t* geometry, int32_t length, const uint32_t* keys, int32_t key_count,
                     const part_selection* sel, const uint8_t* pack, int32_t pack_len, const scene* live,
                     const uint32_t* live_keys, int32_t live_count, const char* data_dir) {
    // The kit is overwritten without being freed, so it must own nothing on entry. On failure all
    // that was staged is released here, and the caller has nothing to clean up.
    memset(kit, 0, sizeof *kit);
    kit->wheel_part = -1;
    if (live_count > CAR_TEXTURE_MAX || !geometry || length <= 0 || !sel) return 0;
    // The new body is loaded with the same vertex colour choice as the live car's first mesh, or
    // without colours when there is no live mesh.
    int colors = live && live->count > 0 && live->items[0].colors;
    int result = 0;
    if (kz_load_car_colored(geometry, length, &kit->sc, keys, key_count, sel, colors) > 0 &&
        slots_ok(kit, geometry, length, sel, data_dir) && kit_ok(&kit->sc, sel))
        result = car_body_metrics(&kit->sc, &kit->box, kit->lamps);
    if (result && complete(&kit->sc, live, sel)) {
        kit->wheel_part = kz_car_prepare_wheels(&kit->sc);
        // The upload waits until the scene has its library parts and prepared wheels, and has
        // passed the checks that need no GPU work.
        kit->gpu = upload_scene(&kit->sc);
        if (!car_gpu_complete(kit->gpu, kit->sc.count) ||
            !textures_ok(kit, pack, pack_len, live, live_keys, live_count))
            result = 0;
    } else {
        result = 0;
    }
    if (!result) body_kit_release(kit);
    return result;
}

// ---------------------------------------------------------------------------
// Clearance

int body_kit_fits(const body_kit* kit, const player_car* car, const car_world* world, const float pos[3],
                  float heading) {
    // Without a world there is nothing to hit, so the body fits.
    if (!world || !world->sc) return 1;
    float scale = g_dbg.wheel_scale > 0.05f ? g_dbg.wheel_scale : 1.0f;
    float floor = car_body_floor(kit->sc.items, kit->sc.count, kit->box.z0);
    float ride = body_ride_height(car->profile.wheel_radius * scale, floor, g_dbg.body_lowering);
    // The body's height span in the world, used by all three tests. With the car at z 10, ride 0.2
    // and a box from -0.5 to 1.0 it runs from 9.7 to 11.2, so a ceiling at 11.0 refuses the kit.
    float zlo = pos[2] + ride + kit->box.z0, zhi = pos[2] + ride + kit->box.z1;
    // The wall tests work on copies of the position with zero velocity. Any push they make is
    // thrown away, and just the fact of a contact counts.
    float p[3] = {pos[0], pos[1], pos[2]};
    float v[2] = {0.0f, 0.0f};
    if (collide_body_walls(p, v, heading, &kit->box, world->wall_boxes, world->wall_bands, world->wall_count, zlo, zhi,
                           world->sc, world->wall_meshes, nullptr, 0) > 0)
        return 0;
    float q[3] = {pos[0], pos[1], pos[2]};
    float u[2] = {0.0f, 0.0f};
    if (world_body_wall_push(world->sc, q, u, heading, &kit->box, zlo, zhi, nullptr)) return 0;
    return ss_ceiling_above(world->sc->items, world->sc->count, world->bounds, pos[0], pos[1], pos[2]) >= zhi;
}

// ---------------------------------------------------------------------------
// Requests

static void report(const char* text) {
    snprintf(g_dbg.kit_status, sizeof g_dbg.kit_status, "%s", text);
    printf("body kit: %s\n", g_dbg.kit_status);
}

// The success message of a kit request (slot < 0) or a part request.
static void report_done(int32_t slot, int32_t kit) {
    char text[sizeof g_dbg.kit_status];
    if (slot < 0)
        snprintf(text, sizeof text, "KIT%02d preset installed.", kit);
    else
        snprintf(text, sizeof text, "%s installed.", kz_part_labels[slot]);
    report(text);
}

static int32_t kit_position(const player_car* car, int32_t kit) {
    for (int32_t i = 0; i < car->kit_count; i++)
        if (car->kits[i] == kit) return i;
    return -1;
}

int32_t kit_next(const player_car* car) {
    if (car->kit_count <= 0) return 0;
    // An index out of range is treated as 0, and the step wraps: with three kits and index 2 the
    // next is kits[0].
    int32_t at = car->kit_index >= 0 && car->kit_index < car->kit_count ? car->kit_index : 0;
    return car->kits[(at + 1) % car->kit_count];
}

// Takes over the kit's scene, GPU meshes and textures. The start-up body is never freed here,
// since the car still refers to it. The old GPU meshes are freed first, while car->sc still has
// their count.
static void install(player_car* car, body_kit* kit, const part_selection* sel, int32_t kit_index) {
    if (car->gpu != car->startup_gpu) free_scene_gpu(car->gpu, car->sc.count);
    if (car->sc.items != car->startup_sc.items) kz_free_scene(&car->sc);
    car->sc = kit->sc;
    car->gpu = kit->gpu;
    car->wheel_part = kit->wheel_part;
    car->box = kit->box;
    memcpy(car->lamps, kit->lamps, sizeof car->lamps);
    // Comes after the new scene and box are in place, so that the car is measured with its new
    // body; the profile's limits are then copied from the box.
    car_measure(car);
    car_profile* p = &car->profile;
    p->body_min_x = car->box.x0;
    p->body_max_x = car->box.x1;
    p->body_min_y = car->box.y0;
    p->body_max_y = car->box.y1;
    p->body_min_z = car->box.z0;
    p->body_max_z = car->box.z1;
    p->ride_height = car->box.z0 + p->wheel_radius;
    // Appended, never replaced: the start-up car's textures stay alive.
    for (int32_t i = 0; i < kit->tex.count && car->tex.count < CAR_TEXTURE_MAX; i++) {
        int32_t k = car->tex.count++;
        car->tex.keys[k] = kit->tex.keys[i];
        car->tex.handles[k] = kit->tex.handles[i];
        car->tex.blend[k] = kit->tex.blend[i];
        car->tex.mode[k] = kit->tex.mode[i];
    }
    car->parts = *sel;
    g_dbg.installed_parts = *sel;
    g_dbg.kit_current = sel->kit;
    g_dbg.car_part_count = car->sc.count;
    // A part request passes -1, which leaves the place in the kit list alone.
    if (kit_index >= 0) car->kit_index = kit_index;
    // The inspected mesh was an index into the old scene and may not exist in the new one.
    g_dbg.inspect_mesh = -1;
    // The car owns the resources now. Zeroing the kit first keeps the release below from freeing
    // them.
    memset(kit, 0, sizeof *kit);
    body_kit_release(kit);
}

void kit_requests(player_car* car, const car_world* world, const float pos[3], float heading, float speed,
                  const char* data_dir) {
    int32_t k = g_dbg.kit_request, s = g_dbg.part_slot_request;
    if (k < 0 && s < 0) return;
    // Requests are consumed before any check, so a refused one is reported once and not retried.
    // If a part and a kit are both waiting, the part is handled and the kit request is dropped.
    g_dbg.part_slot_request = -1;
    if (k >= 0) g_dbg.kit_request = -1;
    int32_t p = g_dbg.part_id_request;
    body_kit kit = {};
    kit.wheel_part = -1;
    part_selection sel = car->parts;
    const char* message = nullptr;
    int32_t kit_index = -1;
    if (s < 0) {
        kit_index = kit_position(car, k);
        if (kit_index < 0) message = k_no_kit;
        // A kit preset clears the slots from front bumper to taillights, so earlier single parts
        // there do not hide it; slots outside that range keep their parts.
        sel.kit = k;
        for (int32_t i = MOD_FRONT_BUMPER; i <= MOD_TAILLIGHTS; i++) sel.slot_id[i] = 0;
    } else if (s <= 10 && kz_mod_catalog_has(&modification, s, p)) {
        sel.slot_id[s] = p;
    } else {
        message = k_no_part;
    }
    // The limit is 1 km/h in either direction: 0.005 metres per tick is 1.08 km/h and is refused.
    // This message replaces an earlier one.
    if (std::fabs(speed) * 60.0f * 3.6f > 1.0f) message = k_moving;
    if (message) {
        report(message);
        return;
    }
    // Asking for what is already fitted counts as success and skips the costly rebuild.
    if (memcmp(&sel, &car->parts, sizeof sel) == 0) {
        report_done(s, k);
        return;
    }
    if (!prepare_body_kit(&kit, car->geometry, car->geometry_len, car->keys, car->key_count, &sel, car->pack,
                          car->pack_len, &car->sc, car->tex.keys, car->tex.count, data_dir)) {
        report(k_not_built);
        return;
    }
    if (!body_kit_fits(&kit, car, world, pos, heading)) {
        // The kit is whole at this point, so it must be released here, unlike after a failed
        // prepare_body_kit, which has already done so.
        body_kit_release(&kit);
        report(k_no_room);
        return;
    }
    install(car, &kit, &sel, kit_index);
    report_done(s, sel.kit);
}
