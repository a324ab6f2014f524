// The "Vehicle Diagnostics", "Lighting & Environment", "World & Entities" and
// "Engine Telemetry" tabs.
#include <imgui.h>

#include <cstdio>

#include "devui/dbgui.h"
#include "devui/dbgui_internal.h"
#include "devui/dbgui_shim.h"
#include "render/render.h"
#include "world/world.h"

namespace {

// The combos store the row number in the record, so the order of these names fixes what the stored
// numbers mean. The row counts are written out by hand at each use and must follow any change
// here.
const char* const k_detail[] = {"Low", "Medium", "High"};
const char* const k_beams[] = {"Low beam", "High beam", "Off"};
const char* const k_cull[] = {"no culling (engine default)", "cull BACK faces", "cull FRONT faces"};
// Indexed by scenery class. Entry 0 is for meshes without a name class: scenery_section counts it
// in the total, but not as named and not in its list.
const char* const k_scenery[] = {"-", "TERRAIN", "BUILDING", "PROP", "TREE", "WALL", "STRUCT", "OTHER"};

}  // namespace

// ---------------------------------------------------------------------------
// Vehicle Diagnostics

static void mesh_inspector(dbg_state* dbg) {
    if (!dbgui_section("Mesh Inspector", false)) return;
    dbgui_check("highlight", &dbg->inspect_highlight);
    dbgui_check("wireframe", &dbg->inspect_wireframe);
    // Only sets a flag; the telemetry is not written here.
    if (dbgui_button("Dump Selected Mesh Telemetry")) dbg->inspect_dump = 1;
    ImGui::BeginChild("meshlist", ImVec2(0, 160), true);
    for (int32_t i = 0; i < dbg->inspect_part_count; i++) {
        char line[64];
        // A missing count table shows as 0 vertices and the list still appears.
        int32_t vertices = dbg->inspect_vertex_counts ? dbg->inspect_vertex_counts[i] : 0;
        snprintf(line, sizeof line, "%3d  %-10s %5d v", (int)i, dbgui_mesh_category(dbg, i), (int)vertices);
        ImGui::PushID((int)i);
        // The formatted line is also the label noted for the row, so a lookup through
        // dbgui_item_rect needs the same text, with its padding and vertex count.
        if (dbgui_selectable(line, dbg->inspect_mesh == i)) dbg->inspect_mesh = i;
        ImGui::PopID();
    }
    ImGui::EndChild();
    dbgui_check("[Debug] Flip Vertex Normals", &dbg->inspect_flip_normals);
    dbgui_combo_list("[Debug] Face culling", &dbg->inspect_cull, k_cull, 3);
    dbgui_check("[Debug] Force Alpha Depth Write", &dbg->glass_depth_write);
    // -1 matches no row, so the list shows nothing selected.
    if (dbgui_button("clear selection")) dbg->inspect_mesh = -1;
}

void dbgui_tab_vehicle(dbg_state* dbg) {
    // The stance sliders write through this pointer straight into the record, so an edit is in
    // place at once, with no apply step.
    wheel_config* st = &dbg->wheel_stance;
    if (dbgui_section("Wheel Stance (per-car, metres)", true)) {
        dbgui_slider("front axle Z", &st->front_axle_x, 0.0f, 2.5f, "%.3f m");
        dbgui_slider("rear axle Z", &st->rear_axle_x, -2.5f, 0.0f, "%.3f m");
        dbgui_slider("front track", &st->front_track, 0.8f, 2.2f, "%.3f m");
        dbgui_slider("rear track", &st->rear_track, 0.8f, 2.2f, "%.3f m");
        dbgui_slider("wheel hub height", &st->hub_height, -0.5f, 0.5f, "%.3f m");
        dbgui_slider("body lowering", &dbg->body_lowering, 0.0f, 0.2f, "%.3f m");
        dbgui_text_disabled("Body lowering is limited by ground clearance; wheel contact stays fixed.");
        // The front position is positive and the rear one negative, as the slider ranges show, so
        // the difference adds the two distances: 1.30 - (-1.25) gives 2.550 m.
        ImGui::Text("wheelbase %.3f m", st->front_axle_x - st->rear_axle_x);
        dbgui_slider("radius/scale", &dbg->wheel_scale, 0.3f, 2.0f, "%.3f");
        ImGui::Text("Stock visual fit F/R: %.3fx / %.3fx", st->radius_scale[0], st->radius_scale[2]);
        dbgui_text_disabled("Source diameter/width fit is visual only; physics tuning is unchanged.");
        ImGui::Text("radius %.3f m   %.0f RPM   steer %+.1f deg", dbg->wheel_radius, dbg->wheel_rpm, dbg->wheel_steer_deg);
    }
    if (dbgui_section("Vehicle Handling", true)) {
        ImGui::Text("live @ %.0f km/h", dbg->car_speed_kmh);
        dbgui_slider("acceleration", &dbg->tune_accel, 0.2f, 3.0f, "%.2fx");
        dbgui_slider("braking", &dbg->tune_brake, 0.2f, 3.0f, "%.2fx");
        dbgui_slider("steering", &dbg->tune_steer, 0.2f, 2.5f, "%.2fx");
        dbgui_slider("top speed", &dbg->tune_top_speed, 60.0f, 320.0f, "%.0f km/h");
        if (dbgui_button("reset handling")) {
            // These three are multipliers, for which 1.0 means unchanged; top speed is an absolute
            // figure in km/h and so needs a value of its own.
            dbg->tune_accel = dbg->tune_brake = dbg->tune_steer = 1.0f;
            dbg->tune_top_speed = 220.0f;
        }
    }
    if (dbgui_section("Engine cover mesh", false)) {
        ImGui::TextWrapped("Visual mesh preview only; this does not install an engine upgrade.");
        // The same selector as in the shop tabs, for the slot that the Body Shop's list skips.
        part_selector(dbg, 6);
    }
    if (dbgui_section("Car parts", false)) {
        dbgui_check("body", &dbg->show_body);
        dbgui_check("glass", &dbg->show_glass);
        dbgui_check("lights", &dbg->show_lights);
        dbgui_check("tires", &dbg->show_tyres);
        dbgui_check("misc", &dbg->show_misc);
        dbgui_check("track", &dbg->show_track);
        dbgui_text_disabled("Paint controls: Modification > Graphics");
    }
    mesh_inspector(dbg);
    if (dbgui_section("Debug", false)) {
        dbgui_check("anim demo (free spin + sine steer)", &dbg->wheel_anim_demo);
        dbgui_text_disabled("drives the wheel matrices off a clock so spin/steer");
        dbgui_text_disabled("can be verified with the car parked");
    }
}

// ---------------------------------------------------------------------------
// Lighting & Environment

static void rain_section(dbg_state* dbg) {
    struct preset {
        const char* label;
        float rain, wet;
    };
    // Rain and wetness are separate values, so the road can be wet with no rain falling: "After
    // rain" stores 0.0 and 0.85.
    static const preset k_presets[] = {{"Dry", 0.0f, 0.0f}, {"After rain", 0.0f, 0.85f}, {"Rain", 0.7f, 1.0f}};
    for (int i = 0; i < 3; i++) {
        if (i) ImGui::SameLine();
        // A preset only fills the two fields that the sliders below edit. Being drawn later, they
        // show the new values in the same frame, and nothing records which preset was chosen.
        if (dbgui_button(k_presets[i].label)) {
            dbg->rain_intensity = k_presets[i].rain;
            dbg->road_wetness = k_presets[i].wet;
        }
    }
    dbgui_text_disabled("Screen droplets; no world-space rain particles.");
    dbgui_slider("Rain intensity", &dbg->rain_intensity, 0.0f, 1.0f, "%.3f");
    dbgui_slider("Road wetness", &dbg->road_wetness, 0.0f, 1.0f, "%.3f");
    dbgui_combo_list("Weather detail", &dbg->weather_detail, k_detail, 3);
    dbgui_check("Road scene reflections (expensive)", &dbg->road_reflections);
    // Must stay right after the checkbox: the tooltip tests the last item submitted, and the note
    // taken inside dbgui_check submits none.
    dbgui_item_tooltip("Reflects objects visible on screen. Low detail keeps surface highlights only.");
    // A negative count marks reflections as unavailable, while 0 is an ordinary count of no road
    // draws. shadow_caster_draws follows the same rule.
    if (dbg->reflection_draws < 0) ImGui::Text("Scene reflections unavailable; using surface highlights.");
    else ImGui::Text("Visible-scene reflections: %d road draws (Medium/High)", dbg->reflection_draws);
    ImGui::TextWrapped("Visual preview: wetness stays at the selected value; driving grip is unchanged.");
}

static void headlight_section(dbg_state* dbg) {
    // beam_mode holds the row in k_beams: 0 for low, 1 for high, 2 for off.
    dbgui_combo_list("Beam preview", &dbg->beam_mode, k_beams, 3);
    ImGui::TextWrapped("Hold L for high beam or J to flash. Enable Night Mode for steady lights. Change the installed "
                       "lamp in Modification / Body.");
    dbgui_slider("Low beam downward angle", &dbg->low_beam_angle, 1.0f, 10.0f, "%.1f deg");
    dbgui_slider("High beam downward angle", &dbg->high_beam_angle, 0.0f, 5.0f, "%.1f deg");
    dbgui_slider("Low beam reach", &dbg->low_beam_reach, 10.0f, 60.0f, "%.0f m");
    dbgui_slider("High beam reach", &dbg->high_beam_reach, 40.0f, 140.0f, "%.0f m");
    dbgui_slider("Lamp intensity", &dbg->lamp_intensity, 0.0f, 3.0f, "%.3f");
    dbgui_slider("Clear lens opacity", &dbg->lens_opacity, 0.0f, 0.6f, "%.3f");
    dbgui_check("Headlight shadows", &dbg->headlight_shadows);
    if (dbg->shadow_caster_draws < 0) ImGui::Text("Shadow maps unavailable on this renderer.");
    else ImGui::Text("World shadow caster draws: %d", dbg->shadow_caster_draws);
}

static void camera_section(dbg_state* dbg) {
    ImGui::Text("gameplay camera: %s%s", dbgui_camera_name(dbg->camera_option), dbg->look_back ? " (look back)" : "");
    dbgui_text_disabled("C / Shift+C change camera, hold B look back (docs/CAMERA.md)");
    dbgui_text_disabled("sliders below drive the legacy spring: menu/orbit/capture views only");
    dbgui_slider("distance (back)", &dbg->chase_distance, 3.0f, 25.0f, "%.1f m");
    dbgui_slider("height (up)", &dbg->chase_height, 1.0f, 15.0f, "%.1f m");
    dbgui_slider("stiffness (lerp)", &dbg->chase_stiffness, 0.02f, 1.0f, "%.2f/frame");
    if (dbgui_button("reset chase cam")) {
        // Resets just the three sliders above; the camera option, look back and auto-drive keep
        // their state.
        dbg->chase_distance = 4.0f;
        dbg->chase_height = 2.0f;
        dbg->chase_stiffness = 0.22f;
    }
    ImGui::Text("low stiffness = looser spring; 1.0 = rigidly glued");
    dbgui_check("Auto-Drive (camera test)", &dbg->auto_drive);
    ImGui::Text("steady throttle + sine steer -> hands-free S-curve");
}

static void texture_section(dbg_state* dbg) {
    // top and level are exponents, not factors: a top of 4 means 16x and a level of 3 means 8x, so
    // a slider over 0 to top offers only the powers of two. A negative top means there is no
    // support.
    int top = dbgui_aniso_top((float)g_tex_aniso_max);
    if (top < 0) {
        ImGui::TextWrapped("Anisotropic filtering unavailable on this GL context; textures stay at plain trilinear.");
        return;
    }
    int level = dbgui_aniso_level(dbg->anisotropy, top);
    char label[16];
    // Passed as the slider's format. It holds no % directive, so the slider prints it as it stands
    // and reads "8x" instead of the exponent 3. It is built before the slider runs, so a drag
    // changes the text on the next frame.
    snprintf(label, sizeof label, "%dx", 1 << level);
    int x = level;
    // A value typed in with Ctrl+click may lie outside the slider's range, so x is held to 0..top
    // before it is used as a shift count: typing 9 with a top of 4 stores 16.
    if (ImGui::SliderInt("anisotropy", &x, 0, top, label)) dbg->anisotropy = (float)(1 << (x < 0 ? 0 : x > top ? top : x));
    // The slider is drawn without a wrapper, so it has to be noted by hand.
    dbgui_note("anisotropy");
    // Runs on each draw of the open section and not only after a change, so a value of
    // dbg->anisotropy set elsewhere is passed on here too.
    render_texture_detail(dbg->anisotropy);
    ImGui::Text("(max %dx)", 1 << top);
    ImGui::TextWrapped("Sharpens any surface seen edge-on -- road, kerbs, the car's own flanks. 1x is plain trilinear; a "
                       "race frame changes 6.2%% of its pixels between 1x and 16x.");
}

void dbgui_tab_lighting(dbg_state* dbg) {
    if (dbgui_section("Environment", true)) {
        // A toggle replaces the ambient level, including one set by hand on the slider further
        // down; between toggles that slider moves freely. If night_mode changes without a click
        // here, this line leaves ambient alone.
        if (dbgui_check("Night Mode", &dbg->night_mode)) dbg->ambient = dbg->night_mode ? 0.38f : 0.78f;
        ImGui::SameLine();
        ImGui::Text("%s", dbg->night_mode ? "(lenses glow, headlights on)" : "(daylight, lenses off)");
    }
    if (dbgui_section("Rain & wet roads", true)) rain_section(dbg);
    if (dbgui_section("Headlights", true)) headlight_section(dbg);
    if (dbgui_section("Camera (3rd-person chase)", true)) camera_section(dbg);
    if (dbgui_section("District lights", true)) {
        dbgui_slider("flare size", &dbg->flare_size, 0.2f, 3.0f, "%.2fx");
        dbgui_slider("flare brightness", &dbg->flare_brightness, 0.0f, 3.0f, "%.2fx");
        ImGui::Text("authored street/district lamps; Night Mode must be on");
    }
    if (dbgui_section("Lighting / Fog", true)) {
        dbgui_slider("ambient", &dbg->ambient, 0.0f, 1.0f, "%.3f");
        dbgui_slider("diffuse", &dbg->diffuse, 0.0f, 1.5f, "%.3f");
        dbgui_slider("fog density", &dbg->fog_density, 0.0f, 0.01f, "%.4f");
        dbgui_colour("fog / sky colour", dbg->fog_colour);
    }
    if (dbgui_section("Texture detail", true)) texture_section(dbg);
}

// ---------------------------------------------------------------------------
// World & Entities

static void track_line(dbg_state* dbg) {
    if (dbg->track_names && dbg->track_count > 0) {
        // Caps the rows at DBGUI_TRACKS_SHOWN, so tracks past it can't be picked here.
        int32_t n = dbg->track_count < DBGUI_TRACKS_SHOWN ? dbg->track_count : DBGUI_TRACKS_SHOWN;
        if (dbgui_begin_combo("track", dbgui_track_preview(dbg))) {
            for (int32_t i = 0; i < n; i++) {
                char name[64];
                snprintf(name, sizeof name, "%.63s", dbg->track_names[i]);
                ImGui::PushID((int)i);
                // As with cars, only an index is requested; track_index is not moved here, so the
                // mark stays on the old track until the record is updated.
                if (dbgui_selectable(name, i == dbg->track_index) && i != dbg->track_index) dbg->track_request = i;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    } else {
        ImGui::Text("track: %.63s (%d/%d)", dbg->track_name, dbg->track_index + 1, dbg->track_count);
    }
}

static void traffic_section(dbg_state* dbg) {
    dbgui_separator_text("Traffic");
    // Greys the controls out where traffic is not allowed; the wanted number is kept, not set to
    // zero.
    ImGui::BeginDisabled(!dbg->traffic_allowed);
    dbgui_slider_int("Traffic density", &dbg->traffic_wanted, 0, dbg->traffic_max, "%d cars");
    if (dbgui_button("Default traffic")) dbg->traffic_wanted = 4;
    dbgui_check("Draw off-screen traffic (diagnostic)", &dbg->show_offscreen_traffic);
    ImGui::EndDisabled();
    if (dbg->traffic_allowed) {
        // traffic_wanted is the target and traffic_present what exists now, so the two can differ
        // for a while after the slider moves.
        ImGui::Text("Active traffic: %d / %d   Roaming racers: %d   On screen: %d", dbg->traffic_present,
                    dbg->traffic_wanted, dbg->racers_present, dbg->traffic_on_screen);
        ImGui::TextWrapped("Applies live. Cars spawn on clear roads out of view; excess cars leave when out of view. "
                           "Roaming racers are unchanged.");
    } else {
        dbgui_text_disabled("Available in open world and road races; closed venues exclude traffic.");
    }
}

static void scenery_section(const dbg_state* dbg) {
    if (!dbgui_section("Scenery Semantics (asset names, 0x134011)", true)) return;
    // Class 0 adds to the total only. With 25 meshes in class 0 and 75 in the others, the line
    // reads 75/100 and 75.0%; with no meshes the division is skipped and 0.0 is printed.
    long total = 0, named = 0;
    for (int i = 0; i < 8; i++) {
        total += dbg->scenery_class_counts[i];
        if (i) named += dbg->scenery_class_counts[i];
    }
    ImGui::Text("%ld/%ld meshes named (%.1f%%)", named, total, total > 0 ? 100.0 * (double)named / (double)total : 0.0);
    for (int i = 1; i < 8; i++) {
        if (!dbg->scenery_class_counts[i]) continue;
        ImGui::SameLine();
        ImGui::Text("%s %d", k_scenery[i], dbg->scenery_class_counts[i]);
    }
    ImGui::Text("nearby world chunks (<=60 m):");
    ImGui::BeginChild("scnear", ImVec2(0, 150), true);
    // Held between 0 and 12, so at most 12 rows of nearby_lines are read however large the count
    // is.
    int32_t n = dbg->nearby_count < 0 ? 0 : dbg->nearby_count > 12 ? 12 : dbg->nearby_count;
    if (n == 0) ImGui::Text("(none in range)");
    for (int32_t i = 0; i < n; i++) ImGui::Text("%.39s", dbg->nearby_lines[i]);
    ImGui::EndChild();
}

static void entity_section(const dbg_state* dbg) {
    if (!dbgui_section("Entity Definitions (0x39200, read-only)", true)) return;
    // A null table or a count below 1 gives 0 in the heading and an empty list.
    int32_t n = dbg->entity_defs && dbg->entity_def_count > 0 ? dbg->entity_def_count : 0;
    ImGui::Text("%d ZCV_/ZCS_ defs from L4R*.BUN  [defs only, no placement]", (int)n);
    ImGui::BeginChild("entdefs", ImVec2(0, 300), true);
    for (int32_t i = 0; i < n; i++) {
        const scripted_def* d = &dbg->entity_defs[i];
        // The name is padded to 24 columns but cut only at 31 characters, so a name longer than 24
        // pushes the rest of its row to the right.
        ImGui::Text("%-24.31s %08x  %5.1f x%5.1f x%5.1f", d->name, (unsigned)d->key, d->size_x, d->size_y, d->height);
    }
    ImGui::EndChild();
}

void dbgui_tab_world(dbg_state* dbg) {
    // The record stores the opposite of what the box says, so the box works on an inverted copy.
    // It is written back on each draw, which also turns any other nonzero hide_dev_hud into 1.
    int32_t shown = dbg->hide_dev_hud == 0;
    dbgui_check("show 3D HUD (menu + race)", &shown);
    dbg->hide_dev_hud = shown ? 0 : 1;
    if (dbg->race_field > 0)
        ImGui::Text("race: P%d/%d   lap %d/%d", dbg->race_position, dbg->race_field, dbg->race_lap, dbg->race_laps);
    ImGui::Text("car: %.31s (change in Modification)", dbg->car_name);
    track_line(dbg);
    // The index counts from 0 and is shown from 1, as in track_line's plain text.
    ImGui::Text("circuit: %d/%d   |   %d track meshes", dbg->circuit_index + 1, dbg->circuit_count, dbg->track_mesh_count);
    traffic_section(dbg);
    dbgui_check("Show UV Checker", &dbg->uv_checker);
    scenery_section(dbg);
    entity_section(dbg);
}

// ---------------------------------------------------------------------------
// Engine Telemetry

void dbgui_tab_telemetry(dbg_state* dbg) {
    float rate = ImGui::GetIO().Framerate;
    // Framerate is the library's running average, so the figures are smoothed and not those of a
    // single frame. The test avoids a division by zero: 60 FPS gives 16.67 ms, and a rate of 0
    // prints 1000.00 ms.
    ImGui::Text("%.1f FPS   %.2f ms/frame", rate, rate > 0.0f ? 1000.0f / rate : 1000.0f);
    ImGui::Text("draw calls (meshes): %d   car %d   track %d", dbg->draw_calls, dbg->car_part_count,
                dbg->track_mesh_count);
    // An empty name prints as "-". At most 23 characters are read, and shorter names are padded to
    // 10 columns.
    ImGui::Text("district: %-10.23s  (%d zones parsed)", dbg->district_name[0] ? dbg->district_name : "-",
                dbg->district_count_parsed);
    ImGui::Text("camera XYZ  %.1f  %.1f  %.1f", dbg->camera_pos[0], dbg->camera_pos[1], dbg->camera_pos[2]);
    ImGui::Text("car XYZ     %.1f  %.1f  %.1f", dbg->car_pos[0], dbg->car_pos[1], dbg->car_pos[2]);
    ImGui::Text("heading %.2f rad   %.0f km/h", dbg->car_heading, dbg->car_speed_kmh);
    dbgui_check("Free camera (F)", &dbg->free_camera);
    ImGui::TextWrapped("Enable Right mouse look in Pause > Options > Gameplay. Hold right mouse to orbit outside, or look "
                       "around from an in-car view. F: free camera, WASD move, Q/E down/up, Shift faster.");
}
