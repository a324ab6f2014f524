/*
 * Keeps the AI cars' visuals in one global array, traffic from slot 0 and racers from slot
 * MAI_TRAFFIC_VISUALS. Loading a label releases its slots, fills them again and hands back one
 * measured model per slot; shutdown empties the whole array and then frees the AI's heap records.
 */
#include "driver/main_ai_visuals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ai/ai.h"
#include "data/kz_mesh.h"
#include "driver/main_car.h"
#include "world/world.h"

mai_visual_set g_ai_visuals;

static void release_visuals(int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count && i < MAI_MODEL_VISUALS; i++) {
        car_switch_release(&g_ai_visuals.records[i]);
        car_wheel_release(&g_ai_visuals.wheels[i]);
    }
}

void mai_load_visuals(void* user, const char (*names)[RES_NAME_LEN], int32_t count, int32_t visuals,
                      const char* label, mai_model* out) {
    const char* data_dir = (const char*)user;
    if (!data_dir || !label || !out) return;
    const int32_t first = std::strcmp(label, "racer") == 0 ? MAI_TRAFFIC_VISUALS : 0;
    // Racers start at slot 4, so at most 6 - 4 = 2 of them fit before the array ends.
    visuals = std::min(visuals, MAI_MODEL_VISUALS - first);
    release_visuals(first, visuals);
    load_traffic_visuals(data_dir, names, count, g_ai_visuals.records + first, g_ai_visuals.wheels + first,
                         visuals, label);
    for (int32_t i = 0; i < visuals; i++) {
        const car_switch* r = &g_ai_visuals.records[first + i];
        out[i] = r->sc.count > 0 ? mai_model_of(&r->box, &r->stance, &r->profile, &r->source, r->source_valid)
                                 : mai_model{};
    }
}

void mai_visuals_release(void) { release_visuals(0, MAI_MODEL_VISUALS); }

void mai_shutdown(main_ai* ai) {
    g_ai_contact_hook = nullptr;
    mai_visuals_release();
    // The hook and the visuals are global, so they are dropped even when no AI record is given.
    if (!ai) return;
    ai_roads_free(&ai->roads);
    ai->roads_in_use = 0;
    std::free(ai->loop.points);
    ai->loop = ai_path{};
    std::free(ai->race_settings);
    ai->race_settings = nullptr;
}
