// The AI cars' visuals in the running program: the traffic and racer cars
// loaded through the car-switch staging for the drawing and measured for the
// AI, and the AI's shutdown, which releases them with the AI's records
// (main_ai.h). Main thread only.
#pragma once
#include <cstdint>

#include "data/resource.h"
#include "driver/main_ai.h"
#include "driver/main_switch.h"
#include "render/render.h"

// The traffic and racer visuals of the run: meshes and textures for the
// drawing, measures for the AI cars; traffic records first, then racers.
struct mai_visual_set {
    car_switch records[MAI_MODEL_VISUALS];
    gpumesh wheels[MAI_MODEL_VISUALS];  // procedural wheels of cars without a wheel part
};
extern mai_visual_set g_ai_visuals;
// The mai_visuals_fn of the program (user: the data folder): the visuals of
// a label are released, loaded with load_traffic_visuals into g_ai_visuals
// and measured into out.
void mai_load_visuals(void* user, const char (*names)[RES_NAME_LEN], int32_t count, int32_t visuals,
                      const char* label, mai_model* out);
void mai_visuals_release(void);

// Clears the contact hook and frees the roads, the loop, the settings and
// the visuals.
void mai_shutdown(main_ai* ai);
