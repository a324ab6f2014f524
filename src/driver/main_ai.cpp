/*
 * Builds everything the driver's AI needs for one track: the selection lists, the road network,
 * race settings, car templates and the first spawned cars. mai_bringup runs the steps in a fixed
 * order over one main_ai, each reading what earlier ones left there. The model lists must exist
 * before the roads step asks for their visuals, the circuit list before one is chosen, and the
 * world and cars before anything is spawned. A repeated bring-up frees the previous roads and race
 * settings, so the main_ai must be zeroed before its first use. The world step keeps a pointer
 * into the caller's scene, which has to outlive it.
 */
#include "driver/main_ai.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_cartable.h"
#include "data/kz_mesh.h"
#include "data/kz_raceai.h"
#include "driver/main_debug.h"
#include "platform/platform_fs.h"
#include "world/world.h"

namespace {

void copy_name(char* out, const char* in, size_t cap) {
    // Names that are too long are cut to fit and still end with a terminator.
    std::snprintf(out, cap, "%s", in);
}

// Inserts name into a list kept in ascending strcmp order.
void insert_sorted(char (*list)[RES_NAME_LEN], int32_t* count, const char* name) {
    // A full list drops the new name even if it would sort ahead of those already stored.
    if (*count >= MAI_MODELS) return;
    int32_t at = *count;
    while (at > 0 && std::strcmp(list[at - 1], name) > 0) at--;
    // Opens a gap by moving the tail up one row: adding B to A, C finds at = 1 and moves C to row
    // 2. Adding at the end moves nothing.
    std::memmove(list[at + 1], list[at], (size_t)(*count - at) * RES_NAME_LEN);
    copy_name(list[at], name, RES_NAME_LEN);
    (*count)++;
}

void lists_step(main_ai* ai, const mai_inputs* in) {
    std::string tracks = std::string(in->data_dir) + "/TRACKS";
    ai->track_index = 0;
    ai->track_count = res_list_tracks(tracks.c_str(), ai->tracks, MAI_TRACKS, in->track, &ai->track_index);
    // The ALL entry goes after the tracks found on disk, and only if there is room for it.
    if (ai->track_count < MAI_TRACKS) {
        copy_name(ai->tracks[ai->track_count], "ALL", RES_NAME_LEN);
        if (std::strcmp(in->track, "ALL") == 0) ai->track_index = ai->track_count;
        ai->track_count++;
    }
    // Index 0 is the default selection unless the listing finds the requested car.
    ai->car_index = 0;
    ai->car_count = res_list_cars(in->data_dir, ai->cars, MAI_CARS, in->car, &ai->car_index);
}

// Cars with an empty texture pack are traffic models; other cars but the
// player's are racer models.
void models_step(main_ai* ai, const mai_inputs* in) {
    ai->traffic_model_count = ai->racer_model_count = 0;
    for (int32_t i = 0; i < ai->car_count; i++) {
        std::string path = std::string(in->data_dir) + "/CARS/" + ai->cars[i] + "/TEXTURES.BIN";
        FILE* f = pfs_fopen_read(path.c_str());
        // A car whose texture pack cannot be opened joins neither list.
        if (!f) continue;
        // A failed seek or tell leaves -1, which is not 0, so such a car is treated as a racer
        // model and not as traffic.
        long size = -1;
        if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
        std::fclose(f);
        if (size == 0)
            insert_sorted(ai->traffic_models, &ai->traffic_model_count, ai->cars[i]);
        else if (std::strcmp(ai->cars[i], in->car) != 0)
            insert_sorted(ai->racer_models, &ai->racer_model_count, ai->cars[i]);
    }
}

void roads_step(main_ai* ai, const mai_inputs* in) {
    // Old roads and visuals are cleared before the early returns, so a legacy world or a failed
    // load leaves no models behind and cars_step falls back to default sizes.
    ai_roads_free(&ai->roads);
    ai->roads_in_use = 0;
    std::memset(ai->visuals, 0, sizeof ai->visuals);
    if (in->legacy_world) return;
    std::string tracks = std::string(in->data_dir) + "/TRACKS";
    if (ai_roads_load(&ai->roads, tracks.c_str()) <= 0) return;
    if (in->visuals) {
        // Traffic models fill the front of visuals and racer models follow from
        // MAI_TRAFFIC_VISUALS on. cars_step indexes the array by that layout.
        in->visuals(in->visuals_user, ai->traffic_models, ai->traffic_model_count, MAI_TRAFFIC_VISUALS, "traffic",
                    ai->visuals);
        in->visuals(in->visuals_user, ai->racer_models, ai->racer_model_count, MAI_RACER_VISUALS, "racer",
                    ai->visuals + MAI_TRAFFIC_VISUALS);
    }
    // Set only once the load has succeeded; start_step passes null roads while this is 0.
    ai->roads_in_use = 1;
}

void circuit_list_step(main_ai* ai, const mai_inputs* in) {
    std::string tracks = std::string(in->data_dir) + "/TRACKS";
    ai->circuit_count = res_list_circuits(tracks.c_str(), in->track, ai->circuits, MAI_CIRCUITS);
}

void circuit_choice_step(main_ai* ai, const mai_inputs* in) {
    ai->circuit_index = 0;
    if (in->circuit) {
        // A name that is not in the list leaves the first circuit selected, and bring-up carries
        // on after the message.
        int32_t found = -1;
        for (int32_t i = 0; i < ai->circuit_count; i++)
            if (std::strcmp(ai->circuits[i], in->circuit) == 0) found = i;
        if (found >= 0)
            ai->circuit_index = found;
        else
            std::printf("--circuit %s is not in %s's route catalog (ROUTES%s) - ignored\n", in->circuit, in->track,
                        track_stem(in->track));
    }
    std::printf("circuits available: %d (menu: Left/Right)\n", ai->circuit_count);
}

const char* mode_name(int32_t mode) {
    static const char* const names[] = {"Unknown", "Circuit", "Sprint", "Drag", "Drift", "Short Circuit", "KZC"};
    // The bound matches the last index of names, so any mode outside 0 to 6 prints as Unknown.
    return mode >= 0 && mode <= 6 ? names[mode] : "Unknown";
}

void events_step(main_ai* ai, const mai_inputs* in) {
    ai->region_event_count = 0;
    const char* stem = track_stem(in->track);
    if (in->w) {
        const world_city* city = &in->w->city;
        // The stored count may exceed the array, so the walk is limited to its capacity.
        int32_t n = city->event_count < WORLD_MAX_EVENTS ? city->event_count : WORLD_MAX_EVENTS;
        for (int32_t i = 0; i < n && ai->region_event_count < MAI_REGION_EVENTS; i++) {
            const race_event* e = &city->events[i];
            // The comparison stops at the field's size, so a stem that fills the whole field is
            // refused instead of matching on a cut-off name. What is stored are indices into this
            // city's events, which mean nothing for another city.
            if (strncmp(e->reg, stem, sizeof e->reg) == 0 && std::strlen(stem) < sizeof e->reg)
                ai->region_events[ai->region_event_count++] = i;
        }
    }
    if (ai->circuit_count == 0 && ai->region_event_count > 0) {
        // The world pointer needs no check here, because events are counted only when it is set.
        const race_event* e = &in->w->city.events[ai->region_events[0]];
        std::printf("race events available: %d (menu: [ / ]) -- selected id %d (%s, %d outline points)\n",
                    ai->region_event_count, e->id, mode_name(e->info.mode), e->outline_count);
    }
    if (in->race_audit) {
        // The box is only printed; the circuits listed below are not filtered by it.
        const float* b = in->race_audit_box;
        std::printf("RA circuit list for %s (bbox filter mn %.0f %.0f mx %.0f %.0f):\n", in->track, b[0], b[1], b[2],
                    b[3]);
        for (int32_t i = 0; i < ai->circuit_count; i++)
            std::printf("RA   [%d]%s %s\n", i, i == ai->circuit_index ? "*" : " ", ai->circuits[i]);
    }
}

void race_settings_step(main_ai* ai, const mai_inputs* in, dbg_state* dbg) {
    // The previous settings are freed before loading, while dbg may still point at them; the
    // assignment at the end of this step replaces that pointer, with null if the load fails.
    std::free(ai->race_settings);
    ai->race_settings = nullptr;
    int32_t len = 0;
    uint8_t* data = load_global_car_data(in->data_dir, &len);
    race_ai_source* src = nullptr;
    if (data && len > 7) {
        src = (race_ai_source*)std::calloc(1, sizeof(race_ai_source));
        // A failed allocation and an unreadable source both end with src null and take the same
        // fallback to the existing pace.
        if (src && !race_ai_source_read(data, len, src)) {
            std::free(src);
            src = nullptr;
        }
    }
    std::free(data);
    if (src) {
        ai->race_settings = src;
        std::printf("race AI: %d GLOBALB career configurations, 10 source pace levels\n", src->config_count);
    } else {
        std::fprintf(stderr, "race AI: GLOBALB settings unavailable; using existing pace\n");
    }
    if (dbg) dbg->race_ai_settings = ai->race_settings;
}

void world_step(main_ai* ai, const mai_inputs* in, const float player[3], float player_heading) {
    ai_world* w = &ai->world;
    *w = ai_world{};
    // A world without meshes (none loaded yet) is no ground to stand on.
    w->sc = in->w && in->w->neighborhood.scene.count > 0 ? &in->w->neighborhood.scene : nullptr;
    w->wall_boxes = in->wall_boxes;
    w->wall_bands = in->wall_bands;
    w->wall_meshes = in->wall_meshes;
    w->wall_count = in->wall_count;
    w->wanted_traffic = in->traffic_wanted;
    // The viewer and view direction are a copy of the pose from before start_step, which may still
    // move the player. Heading 0 looks along +x.
    for (int k = 0; k < 3; k++) w->viewer[k] = player[k];
    w->view_dir[0] = std::cos(player_heading);
    w->view_dir[1] = std::sin(player_heading);
}

// One traffic car from its model, or from the defaults and the player's
// wheel layout when the model is not loaded.
void traffic_car(ai_car* car, const mai_model* model, const mai_model* player) {
    *car = ai_car{};
    // An unloaded model borrows only the player's wheel layout; its body size comes from the fixed
    // defaults below.
    const mai_model* layout = model->loaded ? model : player;
    if (model->loaded) {
        car->half_length = (model->box.x1 - model->box.x0) * 0.5f;
        car->half_width = (model->box.y1 - model->box.y0) * 0.5f;
        car->height = model->box.z1 - model->box.z0;
        car->tyre_radius = model->tyre_radius;
    } else {
        car->half_length = 2.2f;
        car->half_width = 1.0f;
        car->height = 1.6f;
    }
    // A mass of 0 marks a car without valid source data.
    car->mass = model->loaded && model->source_valid ? model->source.v[0] : 0.0f;
    // Offsets are half tracks either side of the centre line, so a track of 1.5 puts wheels at
    // 0.75 and -0.75, front pair first.
    const float a = layout->front_track * 0.5f, b = layout->rear_track * 0.5f;
    const float ox[4] = {layout->front_x, layout->front_x, layout->rear_x, layout->rear_x};
    const float oy[4] = {a, -a, b, -b};
    std::memcpy(car->support.off_x, ox, sizeof ox);
    std::memcpy(car->support.off_y, oy, sizeof oy);
    // Axle positions are signed, so 1.3 in front and -1.3 behind give a wheelbase of 2.6.
    const float wheelbase = layout->front_x - layout->rear_x;
    if (model->loaded && model->source_valid) {
        car->source = model->source;
        car->source_valid = 1;
        car->ratios = phys_vehicle_from_source(&model->source, 0, 0, car->height, wheelbase, layout->front_track,
                                               layout->tyre_width);
    } else {
        // Without source data the ratios come from the full body size; the default half sizes give
        // 4.4 by 2.0.
        car->ratios = phys_vehicle_from_geometry(2.0f * car->half_length, 2.0f * car->half_width, car->height,
                                                 wheelbase, layout->front_track, layout->tyre_width);
    }
}

void cars_step(main_ai* ai, const mai_inputs* in) {
    std::memset(ai->actors, 0, sizeof ai->actors);
    std::memset(ai->slots, 0, sizeof ai->slots);
    for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) {
        // The first six slots have a visual each, and later ones repeat the first four: slot 6
        // uses visual 2, slot 8 uses visual 0.
        int32_t m = i <= 5 ? i : i % 4;
        traffic_car(&ai->actors[i], &ai->visuals[m], &in->player);
        // The template keeps the car as built here, while the actor itself is changed by spawning.
        ai->traffic_template[i] = ai->actors[i];
    }
}

void start_step(main_ai* ai, const mai_inputs* in, float player[3], float* player_heading) {
    ai->ai_count = 0;
    // A static shot keeps the car templates but starts no AI, so the count stays 0.
    if (in->static_shot) return;
    ai_roads* roads = ai->roads_in_use ? &ai->roads : nullptr;
    scene* sc = ai->world.sc;
    if (ai->circuit_count > 0) {
        const char* name = ai->circuits[ai->circuit_index];
        if (!in->legacy_world) {
            // Outside a legacy world the circuit only supplies the loop; the count comes from the
            // traffic spawn that follows, whether or not traffic_on is set.
            load_roaming_circuit(in->data_dir, name, sc, &ai->loop, ai->actors, player, &ai->loop_start);
            ai->ai_count = ai_traffic_spawn(roads, &ai->world, ai->actors, ai->slots, player, *player_heading);
        } else {
            // Here the circuit loader places the cars itself and its result is the count. The
            // slots stay inactive.
            ai->ai_count = load_circuit(in->data_dir, name, sc, &ai->loop, ai->actors, player,
                                        player_heading, &ai->loop_start, player[0], player[1]);
        }
    } else if (in->traffic_on) {
        ai->ai_count = ai_traffic_spawn(roads, &ai->world, ai->actors, ai->slots, player, *player_heading);
    }
    // An active slot 0 is required, so legacy circuit racers, which have no slots, are never
    // followed.
    if (in->follow_roam_ai && ai->ai_count > 0 && ai->slots[0].active) {
        for (int k = 0; k < 3; k++) player[k] = ai->actors[0].pos[k];
        *player_heading = ai->actors[0].heading;
        std::printf("player follows traffic AI 0 for lane/render inspection\n");
    }
}

void report_step(const main_ai* ai, const mai_inputs* in) {
    if (ai->ai_count == 0) {
        if (in->traffic_on)
            std::printf("AI: no supported free-roam path near this spawn; retrying as the player drives\n");
        return;
    }
    if (in->legacy_world) {
        std::printf("AI: %d circuit racers with lap system\n", ai->ai_count);
        return;
    }
    int32_t slow = 0, racers = 0;
    for (int32_t i = 0; i < ai->ai_count && i < AI_TRAFFIC_SLOTS; i++) {
        if (!ai->slots[i].active) continue;
        // Two exact slot numbers count as roaming racers; any slot lying between them would be
        // counted as slow traffic.
        if (i == AI_ROAMING_FIRST || i == AI_ROAMING_LAST)
            racers++;
        else
            slow++;
    }
    std::printf("AI: %d slow traffic, %d roaming racers on authored free-roam paths\n", slow, racers);
}

}  // namespace

void mai_bringup(main_ai* ai, const mai_inputs* in, float player[3], float* player_heading, dbg_state* dbg) {
    // If a required pointer is missing, nothing is changed, not even the results of an earlier
    // bring-up. Only dbg may be null.
    if (!ai || !in || !in->data_dir || !in->track || !in->car || !player || !player_heading) return;
    lists_step(ai, in);
    models_step(ai, in);
    circuit_list_step(ai, in);
    roads_step(ai, in);
    circuit_choice_step(ai, in);
    events_step(ai, in);
    race_settings_step(ai, in, dbg);
    world_step(ai, in, player, *player_heading);
    cars_step(ai, in);
    start_step(ai, in, player, player_heading);
    report_step(ai, in);
}

// Returns a pointer into the argument, so it lives only as long as track does. STREAMX1 gives X1,
// and a name without the prefix comes back unchanged.
const char* track_stem(const char* track) { return std::strncmp(track, "STREAM", 6) == 0 ? track + 6 : track; }

mai_model mai_model_of(const chassis_bounds* box, const wheel_config* stance, const car_profile* profile,
                       const vehicle_source* source, int32_t source_valid) {
    mai_model m = {};
    m.loaded = 1;
    m.box = *box;
    m.source_valid = source_valid ? 1 : 0;
    // The source is read only when flagged valid, so it may be null otherwise; the model's copy
    // then stays zeroed.
    if (source_valid) m.source = *source;
    m.front_x = stance->front_axle_x;
    m.rear_x = stance->rear_axle_x;
    m.front_track = stance->front_track;
    m.rear_track = stance->rear_track;
    m.tyre_radius = profile->wheel_radius;
    m.tyre_width = profile->tyre_width;
    return m;
}

int32_t ai_actor_present(int32_t actor, int32_t racing, int32_t opponents, const traffic_slot* slots) {
    if (racing) {
        // In a race the first indices are opponents, and the racing value itself is returned, not
        // necessarily 1.
        if (actor >= 0 && actor < opponents) return racing;
        // Traffic follows the full block of MAI_OPPONENTS indices, so index MAI_OPPONENTS + 2 is
        // slot 2. Unused opponent places turn negative here and count as absent.
        actor -= MAI_OPPONENTS;
    }
    if (actor < 0 || actor >= AI_TRAFFIC_SLOTS || !slots) return 0;
    return slots[actor].active ? 1 : 0;
}
