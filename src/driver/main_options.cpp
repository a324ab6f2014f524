/*
 * Turns the command line into run_settings and the debug state, then refuses combinations that
 * cannot run together. One macro list yields both the option numbers and the table of names and
 * operand counts. opt_parse walks the arguments, finds each word in that table and hands its
 * operands to apply, which stores them and reports how many it used. opt_check must run after the
 * whole line has been parsed: it tests the options against each other and then has derive work out
 * the capture settings that the frame loop reads. Helpers return a negative exit status, while the
 * two public steps return a positive one or OPT_CONTINUE.
 */
#include "driver/main_options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/main_debug.h"
#include "hud/hud_asset.h"
#include "render/camera.h"

// The option table: identifier, name, operands that must follow for the
// option to be recognised (optional operands are taken by the option itself).
#define OPT_LIST(X)                                      \
    X(PATH, "--path", 1)                                 \
    X(CAR, "--car", 1)                                   \
    X(TRACK, "--track", 1)                               \
    X(EVENT, "--event", 1)                               \
    X(LAPS, "--laps", 1)                                 \
    X(CIRCUIT, "--circuit", 1)                           \
    X(WORLD2, "--world2", 0)                             \
    X(SPAWN, "--spawn", 1)                               \
    X(HEADING, "--heading", 1)                           \
    X(FRAMES, "--frames", 1)                             \
    X(RESOLUTION, "--resolution", 1)                     \
    X(VINYL, "--vinyl", 1)                               \
    X(DRIVETRAIN, "--drivetrain", 0)                     \
    X(TRAFFIC, "--traffic", 1)                           \
    X(DEVUI, "--devui", 0)                               \
    X(RENDERMODE, "--rendermode", 1)                     \
    X(TEXTURE_DETAIL, "--texture-detail", 1)             \
    X(VEHICLE_QUALITY, "--vehicle-quality", 1)           \
    X(NO_PAINT_SHINE, "--no-paint-shine", 0)             \
    X(ROAD_REFLECTIONS, "--road-reflections", 0)         \
    X(NO_ROAD_REFLECTIONS, "--no-road-reflections", 0)   \
    X(WEATHER_QUALITY, "--weather-quality", 1)           \
    X(RAIN, "--rain", 1)                                 \
    X(WETNESS, "--wetness", 1)                           \
    X(DAYLIGHT, "--daylight", 0)                         \
    X(SKY, "--sky", 1)                                   \
    X(BEAM, "--beam", 1)                                 \
    X(WORLD_CULL_OFF, "--world-cull-off", 0)             \
    X(TIER, "--tier", 1)                                 \
    X(TEX_OVERRIDES, "--tex-overrides", 1)               \
    X(NO_TEX_OVERRIDES, "--no-tex-overrides", 0)         \
    X(TEX_OVERRIDE_BUDGET, "--tex-override-budget", 1)   \
    X(CAMERA, "--camera", 1)                             \
    X(LOOK_BACK, "--look-back", 0)                       \
    X(PROJECTION, "--projection", 1)                     \
    X(CHASE, "--chase", 1)                               \
    X(HUD, "--hud", 0)                                   \
    X(HUD_SKIN, "--hud-skin", 1)                         \
    X(HUD_MPH, "--hud-mph", 0)                           \
    X(HUD_INFERRED_REDLINE, "--hud-inferred-redline", 0) \
    X(HUD_SHIFT_INDICATOR, "--hud-shift-indicator", 0)   \
    X(HUD_NO_SHIFT_INDICATOR, "--hud-no-shift-indicator", 0) \
    X(HUD_NO_SHIFT_FLASH, "--hud-no-shift-flash", 0)     \
    X(HUD_NOS_LEVEL, "--hud-nos-level", 0)               \
    X(HUD_NOS_GLOW, "--hud-nos-glow", 0)                 \
    X(HUD_FIT, "--hud-fit", 1)                           \
    X(HUD_GLYPH_INSET, "--hud-glyph-half-texel-inset", 0) \
    X(HUD_PREVIEW, "--hud-preview", 0)                   \
    X(HUD_FITTED, "--hud-fitted", 1)                     \
    X(HUD_DEST, "--hud-dest", 1)                         \
    X(COLLISION_SOURCE, "--collision-source", 1)         \
    X(COLLISION_WALLS, "--collision-walls", 0)           \
    X(RESIDENT_SYNC, "--resident-sync", 0)               \
    X(RESIDENT_REALTIME, "--resident-realtime", 0)       \
    X(TRAFFIC_CULL_OFF, "--traffic-cull-off", 0)         \
    X(PERF_CSV, "--perf-csv", 1)                         \
    X(PERF_STILL, "--perf-still", 0)                     \
    X(PERF_ORBIT, "--perf-orbit", 1)                     \
    X(DRIVETRAIN_TRACE, "--drivetrain-trace", 1)         \
    X(SHOT, "--shot", 1)                                 \
    X(SHOT_STATIC, "--shot-static", 1)                   \
    X(SHOT_STATIC_PASS, "--shot-static-pass", 2)         \
    X(SHOT_EMPTY, "--shot-empty", 0)                     \
    X(SHOT_YAW, "--shot-yaw", 1)                         \
    X(SHOT_PITCH, "--shot-pitch", 1)                     \
    X(CAM_AT, "--cam-at", 2)                             \
    X(PAUSE_SHOT, "--pause-shot", 0)                     \
    X(PAUSE_REFERENCE, "--pause-reference", 0)           \
    X(PAUSE_UI_MS, "--pause-ui-ms", 1)                   \
    X(PAUSE_EVENTS, "--pause-events", 1)                 \
    X(PAUSE_OFF, "--pause-off", 1)                       \
    X(POSE_SHOT, "--pose-shot", 1)                       \
    X(CITY_POSE, "--city-pose", 0)                       \
    X(STRUCT_POSE, "--struct-pose", 0)                   \
    X(REPAIR_POSE, "--repair-pose", 0)                   \
    X(POSE_SEED, "--pose-seed", 2)                       \
    X(MARK_REPAIRED, "--mark-repaired", 0)               \
    X(POSE_FRAC, "--pose-frac", 1)                       \
    X(LOCAL_SCENE_AUDIT, "--local-scene-audit", 0)       \
    X(LOCAL_SCENE_OBJECTS, "--local-scene-objects", 0)   \
    X(DRIVE_AUDIT, "--drive-audit", 1)                   \
    X(RACE_AUDIT, "--race-audit", 1)                     \
    X(SHOWCASE_AUDIT, "--showcase-audit", 1)             \
    X(SMEAR_AUDIT, "--smear-audit", 2)                   \
    X(RAIL_CENSUS, "--rail-census", 0)                   \
    X(AI_DRIVE_AUDIT, "--ai-drive-audit", 1)             \
    X(FOLLOW_ROAM_AI, "--follow-roam-ai", 0)             \
    X(RESIDENT_AUDIT, "--resident-audit", 3)             \
    X(RESIDENT_ROUTE_AUDIT, "--resident-route-audit", 1) \
    X(RESIDENT_ROUTE_HOLD, "--resident-route-hold", 3)   \
    X(RESIDENT_DRIVE_AUDIT, "--resident-drive-audit", 1) \
    X(RACE_TRACE, "--race-trace", 0)                     \
    X(CARINFO, "--carinfo", 1)                           \
    X(VEHICLE_COMPARE, "--vehicle-compare", 2)           \
    X(FLEET_CENSUS, "--fleet-census", 0)                 \
    X(BUNDLE_CENSUS, "--bundle-census", 0)               \
    X(GROUND_CONFLICT, "--ground-conflict", 0)           \
    X(PAIR_OVERLAP, "--pair-overlap", 0)                 \
    X(EVENT_REFS, "--event-refs", 0)                     \
    X(VISTA_CENSUS, "--vista-census", 0)                 \
    X(TRANSFORM_AUDIT, "--transform-audit", 1)           \
    X(OBJDUMP, "--objdump", 1)                           \
    X(INSTANCE_AUDIT, "--instance-audit", 0)             \
    X(SCENERY_PREVIEW, "--scenery-preview", 1)           \
    X(FACE_CENSUS, "--face-census", 0)                   \
    X(NAN_SWEEP, "--nan-sweep", 0)                       \
    X(LOD_CENSUS, "--lod-census", 0)                     \
    X(TEX_AUDIT, "--tex-audit", 0)                       \
    X(MAP_AUDIT, "--map-audit", 0)                       \
    X(FALLBACK_CENSUS, "--fallback-census", 0)           \
    X(B02_PROBE, "--b02-probe", 1)                       \
    X(MESH_MATERIAL, "--mesh-material", 2)               \
    X(TPK_RECORD, "--tpk-record", 2)                     \
    X(STATIC_SPAWN_AUDIT, "--static-spawn-audit", 1)     \
    X(SURFACE_STACK, "--surface-stack", 3)               \
    X(RAIL_BAND, "--rail-band", 0)                       \
    X(GRID_AUDIT, "--grid-audit", 1)                     \
    X(WALL_PROBE, "--wall-probe", 3)                     \
    X(COVER_PROBE, "--cover-probe", 2)                   \
    X(STARTLINE_AUDIT, "--startline-audit", 0)           \
    X(BATCH_AUDIT, "--batch-audit", 2)

// Generated from the list, so an option's number is its position there and also its index in
// k_opts and in the presence table.
enum opt_id {
#define OPT_ENUM(id, name, n) OPT_##id,
    OPT_LIST(OPT_ENUM)
#undef OPT_ENUM
        OPT_COUNT
};

// The operand count is a minimum that opt_parse checks before apply runs; apply may take more when
// optional operands follow.
struct opt_def {
    const char* name;
    int operands;
};

static const opt_def k_opts[OPT_COUNT] = {
#define OPT_ROW(id, name, n) {name, n},
    OPT_LIST(OPT_ROW)
#undef OPT_ROW
};

// Stops the build when a row is added or removed without a matching change here.
static_assert(OPT_COUNT == 121, "the game program has 121 options");
// The presence table is indexed by option number, so a list that outgrew it would make opt_parse
// write past its end.
static_assert(OPT_COUNT <= (int)(sizeof(run_settings::given) / sizeof(int32_t)), "presence table too small");

int opt_count(void) { return OPT_COUNT; }

// Null for an index out of range, so callers can probe without checking first.
const char* opt_name(int index) { return index >= 0 && index < OPT_COUNT ? k_opts[index].name : nullptr; }

int opt_index(const char* name) {
    // An empty word fails on its first character, so the second is not read past the end. Words
    // without two dashes are turned away before the table is searched.
    if (!name || name[0] != '-' || name[1] != '-') return -1;
    // Whole names are compared, with case: neither a shortened name nor the form --car=NAME
    // matches.
    for (int i = 0; i < OPT_COUNT; i++)
        if (strcmp(name, k_opts[i].name) == 0) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Operand readers

static int fail(int status, const char* fmt, const char* arg = nullptr) {
    // The status is returned negated so that apply can use one return value for both results: zero
    // or more is a number of operands, below zero is an exit status. A message without %s simply
    // ignores the extra argument.
    fprintf(stderr, fmt, arg);
    fputc('\n', stderr);
    return -status;
}

static float deg_to_rad(float deg) { return deg * 3.1415927f / 180.0f; }

// The position of the word is the value that gets stored, so the order of words in a call is part
// of the setting. For the beam, low, high, off become 0, 1, 2, and loop_lamps tests for exactly
// those numbers.
static int word_index(const char* s, const char* a, const char* b, const char* c) {
    if (strcmp(s, a) == 0) return 0;
    if (strcmp(s, b) == 0) return 1;
    if (strcmp(s, c) == 0) return 2;
    return -1;
}

// strtof over the whole operand, finite.
static int whole_float(const char* s, float* out) {
    char* end = nullptr;
    float v = strtof(s, &end);
    // Refuses an empty word, trailing text as in 9x, the words nan and inf, and numbers too large
    // for a float. The output is left untouched on failure.
    if (end == s || *end != 0 || !std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

static int starts_with_dashes(const char* s) { return s[0] == '-' && s[1] == '-'; }

// "free" -> -1; else decimal digits 1..65535.
static int scenery_event(const char* s, int32_t* out) {
    if (strcmp(s, "free") == 0) {
        *out = -1;
        return 0;
    }
    if (!*s) return fail(2, "empty scenery event");
    int32_t v = 0;
    for (const char* p = s; *p; p++) {
        // Testing the value before it is multiplied keeps it small: 6553 followed by a 9 gives
        // 65539 at most, which the range check after the loop catches. 65535 itself passes, and
        // leading zeros are accepted.
        if (*p < '0' || *p > '9' || v > 6553) return fail(2, "invalid scenery event (expected free or 1..65535)");
        v = v * 10 + (*p - '0');
    }
    if (v == 0 || v > 65535) return fail(2, "invalid scenery event");
    *out = v;
    return 0;
}

// A word that reads as a number for the optional operands.
static int starts_number(const char* s) { return isdigit((unsigned char)s[0]) != 0; }
// Lets a negative coordinate through but not the next option, whose second character is a dash and
// not a digit.
static int starts_signed_number(const char* s) {
    return isdigit((unsigned char)s[0]) || (s[0] == '-' && isdigit((unsigned char)s[1]));
}
static int starts_height(const char* s) {
    // Wider than the signed test above, as it also takes a leading point or plus, such as .5 or
    // +2. An option word still fails on its second dash.
    if (isdigit((unsigned char)s[0]) || s[0] == '.') return 1;
    return (s[0] == '+' || s[0] == '-') && (isdigit((unsigned char)s[1]) || s[1] == '.');
}

// The message of an option whose operands are missing, when its row names
// one; otherwise the option word becomes the data directory.
static int missing_operand(int id) {
    // Also used by apply for an operand that is present but malformed. Options that rely on it
    // there need a case here, since the 0 of the default would read as success with no operands
    // used.
    switch (id) {
        case OPT_PATH: return fail(2, "--path requires a data directory");
        case OPT_SPAWN: return fail(2, "missing operand for --spawn (expected start or X,Y)");
        case OPT_HEADING: return fail(2, "missing operand for --heading (expected degrees)");
        case OPT_RESOLUTION: return fail(2, "--resolution requires WIDTHxHEIGHT (64..7680 x 64..4320)");
        case OPT_VEHICLE_QUALITY: return fail(2, "--vehicle-quality expects low, medium or high");
        case OPT_WEATHER_QUALITY: return fail(2, "--weather-quality expects low, medium or high");
        case OPT_RAIN:
        case OPT_WETNESS: return fail(2, "weather option expects 0..1");
        case OPT_BEAM: return fail(2, "--beam expects low, high or off");
        // The one message here with exit status 1; the others use 2.
        case OPT_COLLISION_SOURCE: return fail(1, "--collision-source requires legacy or bun");
        case OPT_DRIVETRAIN_TRACE: return fail(2, "--drivetrain-trace requires a CSV file path");
        case OPT_AI_DRIVE_AUDIT: return fail(2, "--ai-drive-audit requires an output prefix");
        case OPT_RESIDENT_AUDIT: return fail(2, "--resident-audit requires RADIUS X Y");
        case OPT_SCENERY_PREVIEW: return fail(2, "--scenery-preview requires free or a positive event id");
        default: return 0;
    }
}

static const char k_tier_message[] =
    "unknown --tier '%s' -- expected one of:\n"
    "  baseline   fixed 700 m world range, no vistas\n"
    "  ordinary   fog-derived world range (default)\n"
    "  full       ordinary + backdrop vistas [EXPERIMENTAL: known opaque-sheet artifacts]";

// Applies a recognised option; v holds its operands (n of them remain).
// Returns the operands used, or minus the exit status after the message.
static int apply(int id, run_settings* r, dbg_state* d, char** v, int n) {
    // The caller has made sure that the required operands exist, so only optional ones need a test
    // against n. Text operands are kept as pointers into argv, not copied, so argv must outlive
    // the settings. When an option is repeated, the later value replaces the earlier one.
    switch (id) {
        // Scenario.
        case OPT_PATH:
            // An empty path or another option in this place counts as a missing operand, so a
            // forgotten directory does not swallow the next option.
            if (!v[0][0] || starts_with_dashes(v[0])) return missing_operand(id);
            r->data_dir = v[0];
            return 1;
        case OPT_CAR: r->car = v[0]; return 1;
        case OPT_TRACK: r->track = v[0]; return 1;
        case OPT_EVENT: r->event = atoi(v[0]); return 1;
        case OPT_LAPS: r->laps = atoi(v[0]); return 1;
        case OPT_CIRCUIT:
            r->circuit = v[0];
            // Recorded apart from the name because opt_check uses it, together with world2, to
            // decide on a legacy world.
            r->circuit_given = 1;
            return 1;
        case OPT_WORLD2: r->world2 = 1; return 0;
        case OPT_SPAWN: {
            if (starts_with_dashes(v[0])) return missing_operand(id);
            if (strcmp(v[0], "start") == 0) {
                // Undoes the point of an earlier --spawn X,Y. The option still counts as given in
                // the checks of opt_check.
                r->spawn_point = 0;
                return 1;
            }
            float x, y;
            char c;
            // The extra character read catches trailing text: 10,20 converts two items and passes,
            // while 10,20x converts three and is refused.
            if (sscanf(v[0], "%f,%f%c", &x, &y, &c) != 2 || !std::isfinite(x) || !std::isfinite(y))
                return fail(2, "invalid --spawn '%s' (expected start or X,Y)", v[0]);
            r->spawn_point = 1;
            r->spawn[0] = x;
            r->spawn[1] = y;
            return 1;
        }
        case OPT_HEADING: {
            if (starts_with_dashes(v[0])) return missing_operand(id);
            float h;
            if (!whole_float(v[0], &h)) return fail(2, "invalid --heading '%s'", v[0]);
            r->heading_given = 1;
            r->heading_deg = h;
            return 1;
        }
        case OPT_FRAMES:
            // The flag beside the value lets derive tell a frame count given by the user from the
            // default of each capture mode.
            r->frames = atoi(v[0]);
            r->frames_given = 1;
            return 1;
        case OPT_RESOLUTION: {
            int w = 0, h = 0;
            char c;
            const char* s = v[0];
            // The character test keeps out blanks and signs, which sscanf would accept. The width
            // limit of four digits refuses longer numbers: 12800x720 reads 1280 and then finds a 0
            // where the x should be.
            if (strspn(s, "0123456789x") != strlen(s) || sscanf(s, "%4dx%4d%c", &w, &h, &c) != 2 || w < 64 ||
                w > 7680 || h < 64 || h > 4320)
                return missing_operand(id);
            r->width = w;
            r->height = h;
            return 1;
        }
        case OPT_VINYL: r->vinyl = v[0]; return 1;
        case OPT_DRIVETRAIN: r->stage1_requested = 1; return 0;
        // Stored as given; loop_traffic_count brings it into 0..16 at the start of each frame.
        case OPT_TRAFFIC: d->traffic_wanted = atoi(v[0]); return 1;
        case OPT_DEVUI: r->devui = 1; return 0;

        // Display, graphics and weather.
        case OPT_RENDERMODE: r->render_mode = atoi(v[0]); return 1;
        case OPT_TEXTURE_DETAIL: d->anisotropy = (float)atof(v[0]); return 1;
        case OPT_VEHICLE_QUALITY: {
            int q = word_index(v[0], "low", "medium", "high");
            if (q < 0) return missing_operand(id);
            d->vehicle_detail = q;
            return 1;
        }
        case OPT_NO_PAINT_SHINE: d->paint_shine = 0; return 0;
        case OPT_ROAD_REFLECTIONS: d->road_reflections = 1; return 0;
        case OPT_NO_ROAD_REFLECTIONS: d->road_reflections = 0; return 0;
        case OPT_WEATHER_QUALITY: {
            int q = word_index(v[0], "low", "medium", "high");
            if (q < 0) return missing_operand(id);
            d->weather_detail = q;
            return 1;
        }
        case OPT_RAIN:
        case OPT_WETNESS: {
            float f;
            // The conversion is tested first, so f is not read unless it was set. Both options
            // share this case, and the line below picks the field by the option number.
            if (!whole_float(v[0], &f) || f < 0.0f || f > 1.0f) return missing_operand(id);
            (id == OPT_RAIN ? d->rain_intensity : d->road_wetness) = f;
            return 1;
        }
        case OPT_DAYLIGHT: d->night_mode = 0; return 0;
        case OPT_SKY: {
            int s = word_index(v[0], "sunrise", "sunset", "night");
            if (s < 0) return fail(2, "unknown --sky '%s' -- expected sunrise, sunset, or night", v[0]);
            r->sky = s;
            return 1;
        }
        case OPT_BEAM: {
            int b = word_index(v[0], "low", "high", "off");
            if (b < 0) return missing_operand(id);
            d->beam_mode = b;
            return 1;
        }
        case OPT_WORLD_CULL_OFF: r->world_cull = 0; return 0;
        case OPT_TIER: {
            int t = word_index(v[0], "baseline", "ordinary", "full");
            if (t < 0) return fail(2, k_tier_message, v[0]);
            r->tier = t;
            return 1;
        }
        case OPT_TEX_OVERRIDES: r->tex_overrides = v[0]; return 1;
        case OPT_NO_TEX_OVERRIDES: r->no_tex_overrides = 1; return 0;
        case OPT_TEX_OVERRIDE_BUDGET: r->tex_override_budget = atoi(v[0]); return 1;

        // Camera.
        case OPT_CAMERA: {
            int c = atoi(v[0]);
            // The unsigned cast rejects negative numbers with the same comparison, since -1
            // becomes 4294967295.
            if ((unsigned)c > 4u) return fail(2, "--camera expects 0..4");
            r->camera = c;
            return 1;
        }
        case OPT_LOOK_BACK: r->look_back = 1; return 0;
        case OPT_PROJECTION: {
            int p = cam_projection_policy_by_name(v[0]);
            if (p < 0) return fail(2, "--projection expects original or wide");
            r->projection = p;
            return 1;
        }
        case OPT_CHASE: {
            float dist, h;
            // The ranges are written as conditions that must hold, so a NaN fails them too.
            if (sscanf(v[0], "%f,%f", &dist, &h) != 2 || !(dist >= 1.0f && dist <= 400.0f) ||
                !(h >= 0.2f && h <= 300.0f))
                return fail(2, "--chase expects DISTANCE,HEIGHT in metres (1..400, 0.2..300), e.g. --chase 9,2.6");
            // Held in the run settings for now; opt_parse copies the pair into the debug state
            // once all arguments have been read.
            r->chase_distance = dist;
            r->chase_height = h;
            return 1;
        }

        // HUD: all but the fitted parts and the destination turn it on.
        case OPT_HUD: r->hud.on = 1; return 0;
        case OPT_HUD_SKIN: {
            char* end = nullptr;
            long s = strtol(v[0], &end, 10);
            // A skin that is not a whole number in 0..10 falls back to 0 and does not stop the
            // program: both 11 and 3x select skin 0.
            r->hud.skin = (end != v[0] && *end == 0 && s >= 0 && s <= 10) ? (int32_t)s : 0;
            r->hud.on = 1;
            return 1;
        }
        case OPT_HUD_MPH: r->hud.mph = r->hud.on = 1; return 0;
        case OPT_HUD_INFERRED_REDLINE: r->hud.inferred_redline = r->hud.on = 1; return 0;
        case OPT_HUD_SHIFT_INDICATOR: r->hud.shift_indicator = r->hud.on = 1; return 0;
        // Clears one feature yet still turns the HUD on, so this option alone is enough to see the
        // HUD without its indicator.
        case OPT_HUD_NO_SHIFT_INDICATOR:
            r->hud.shift_indicator = 0;
            r->hud.on = 1;
            return 0;
        case OPT_HUD_NO_SHIFT_FLASH:
            r->hud.shift_flash = 0;
            r->hud.on = 1;
            return 0;
        case OPT_HUD_NOS_LEVEL: r->hud.nos_level = r->hud.on = 1; return 0;
        case OPT_HUD_NOS_GLOW: r->hud.nos_glow = r->hud.on = 1; return 0;
        case OPT_HUD_FIT: {
            int f = ha_fit_parse(v[0]);
            if (f < 0) return fail(2, "--hud-fit expects wide or 4:3");
            r->hud.fit = f;
            r->hud.on = 1;
            return 1;
        }
        case OPT_HUD_GLYPH_INSET: r->hud.glyph_half_texel_inset = r->hud.on = 1; return 0;
        case OPT_HUD_PREVIEW: r->hud.preview = r->hud.on = 1; return 0;
        case OPT_HUD_FITTED: r->hud.fitted = v[0]; return 1;
        case OPT_HUD_DEST:
            if (sscanf(v[0], "%f,%f", &r->hud.dest[0], &r->hud.dest[1]) != 2)
                return fail(2, "--hud-dest expects X,Y");
            r->hud.dest_given = 1;
            return 1;

        // World, collision and streaming.
        case OPT_COLLISION_SOURCE:
            if (strcmp(v[0], "legacy") == 0) r->collision_source = 0;
            else if (strcmp(v[0], "bun") == 0) r->collision_source = 1;
            else return missing_operand(id);
            return 1;
        case OPT_COLLISION_WALLS: d->collision_walls = 1; return 0;
        case OPT_RESIDENT_SYNC: r->resident_sync = 1; return 0;
        case OPT_RESIDENT_REALTIME: r->resident_realtime = 1; return 0;
        case OPT_TRAFFIC_CULL_OFF: d->show_offscreen_traffic = 1; return 0;

        // Diagnostic files and in-loop modes.
        case OPT_PERF_CSV: r->perf_csv = v[0]; return 1;
        case OPT_PERF_STILL: r->perf_still = 1; return 0;
        case OPT_PERF_ORBIT: r->perf_orbit = (float)atof(v[0]); return 1;
        case OPT_DRIVETRAIN_TRACE:
            // A single leading dash is enough to refuse the path, which is stricter than the two
            // dashes tested for --path.
            if (!v[0][0] || v[0][0] == '-') return missing_operand(id);
            r->drivetrain_trace = v[0];
            // The trace implies the staged drivetrain, so --drivetrain need not be given with it.
            r->stage1_requested = 1;
            return 1;
        case OPT_SHOT: r->shot = v[0]; return 1;
        case OPT_SHOT_STATIC: r->shot_static = v[0]; return 1;
        case OPT_SHOT_STATIC_PASS: {
            const char* p = v[0];
            if (strncmp(p, "opaque:", 7) == 0) {
                const char* q = p + 7;
                r->static_pass = 1;
                r->static_pass_first = atoi(q);
                // Looks for the range dash after a possible minus sign. For opaque:3-7 this gives
                // first 3 and last 7; opaque:5 has no dash, so both are 5; in opaque:-1 the sign
                // is skipped and both are -1.
                const char* dash = strchr(q + (q[0] == '-' ? 1 : 0), '-');
                r->static_pass_last = dash ? atoi(dash + 1) : r->static_pass_first;
            } else if (strcmp(p, "opaque") == 0) {
                r->static_pass = 1;
            } else if (strcmp(p, "glow") == 0) {
                r->static_pass = 2;
            } else if (strcmp(p, "sky") == 0) {
                r->static_pass = 3;
            } else if (strcmp(p, "full") == 0) {
                r->static_pass = 0;
            } else {
                // An unknown pass is reported and replaced by the full one; the run goes on and
                // the path in the second operand is still used.
                fprintf(stderr, "shot-static-pass: unknown pass '%s', using full\n", p);
                r->static_pass = 0;
            }
            r->shot_static = v[1];
            return 2;
        }
        case OPT_SHOT_EMPTY: r->shot_empty = 1; return 0;
        case OPT_SHOT_YAW:
            // The command line speaks in degrees and the settings hold radians, so 90 becomes
            // about 1.571.
            r->shot_yaw = deg_to_rad((float)atof(v[0]));
            r->shot_yaw_given = 1;
            return 1;
        case OPT_SHOT_PITCH: r->shot_pitch = deg_to_rad((float)atof(v[0])); return 1;
        case OPT_CAM_AT:
            r->cam_at[0] = (float)atof(v[0]);
            r->cam_at[1] = (float)atof(v[1]);
            r->cam_at_given = 1;
            return 2;
        case OPT_PAUSE_SHOT: r->pause_shot = 1; return 0;
        // Implies --pause-shot, so the check in opt_check that ties other pause options to it is
        // met as well.
        case OPT_PAUSE_REFERENCE: r->pause_reference = r->pause_shot = 1; return 0;
        case OPT_PAUSE_UI_MS: r->pause_ui_ms = atof(v[0]); return 1;
        case OPT_PAUSE_EVENTS: r->pause_events = v[0]; return 1;
        case OPT_PAUSE_OFF: r->pause_off = v[0]; return 1;
        case OPT_POSE_SHOT: r->pose_shot = v[0]; return 1;
        // The four pose options write one field, so the last of them on the command line decides.
        case OPT_CITY_POSE: r->pose_kind = 1; return 0;
        case OPT_STRUCT_POSE: r->pose_kind = 2; return 0;
        case OPT_REPAIR_POSE: r->pose_kind = 3; return 0;
        case OPT_POSE_SEED:
            r->pose_kind = 4;
            r->pose_seed[0] = (float)atof(v[0]);
            r->pose_seed[1] = (float)atof(v[1]);
            return 2;
        case OPT_MARK_REPAIRED: r->mark_repaired = 1; return 0;
        case OPT_POSE_FRAC: r->pose_frac = (float)atof(v[0]); return 1;
        case OPT_LOCAL_SCENE_AUDIT: r->local_scene_audit = 1; return 0;
        // Shares its field with --local-scene-audit: the value 2 asks for the objects, and
        // whichever option comes later stands.
        case OPT_LOCAL_SCENE_OBJECTS: r->local_scene_audit = 2; return 0;
        case OPT_DRIVE_AUDIT: r->drive_audit = v[0]; return 1;
        case OPT_RACE_AUDIT: r->race_audit = v[0]; return 1;
        case OPT_SHOWCASE_AUDIT:
            r->showcase_audit = v[0];
            // The point is optional. It is taken only if two more words exist and the first looks
            // like a number, so in a line such as --showcase-audit out --rain 0.5 the option after
            // the prefix is left for the parser.
            if (n >= 3 && starts_signed_number(v[1])) {
                r->showcase_point_given = 1;
                r->showcase_point[0] = (float)atof(v[1]);
                r->showcase_point[1] = (float)atof(v[2]);
                return 3;
            }
            return 1;
        case OPT_SMEAR_AUDIT:
            r->smear_audit = v[0];
            // The key is read as hexadecimal with or without a 0x prefix, so 1F means 31.
            r->smear_key = (uint32_t)strtoul(v[1], nullptr, 16);
            return 2;
        case OPT_RAIL_CENSUS: r->rail_census = 1; return 0;
        case OPT_AI_DRIVE_AUDIT:
            if (v[0][0] == '-') return missing_operand(id);
            r->ai_drive_audit = v[0];
            return 1;
        case OPT_FOLLOW_ROAM_AI: r->follow_roam_ai = 1; return 0;
        case OPT_RESIDENT_AUDIT: {
            float rad, x, y;
            // The radius must be above zero, while the two coordinates may take any finite value.
            // Nothing is stored until all three operands have passed.
            if (!whole_float(v[0], &rad) || !(rad > 0.0f)) return fail(2, "invalid --resident-audit radius '%s'", v[0]);
            if (!whole_float(v[1], &x)) return fail(2, "invalid --resident-audit coordinate '%s'", v[1]);
            if (!whole_float(v[2], &y)) return fail(2, "invalid --resident-audit coordinate '%s'", v[2]);
            r->resident_audit_given = 1;
            r->resident_audit[0] = rad;
            r->resident_audit[1] = x;
            r->resident_audit[2] = y;
            return 3;
        }
        case OPT_RESIDENT_ROUTE_AUDIT: r->resident_route_audit = v[0]; return 1;
        case OPT_RESIDENT_ROUTE_HOLD:
            for (int k = 0; k < 3; k++) r->route_hold[k] = (float)atof(v[k]);
            r->route_hold_given = 1;
            return 3;
        case OPT_RESIDENT_DRIVE_AUDIT: r->resident_drive_audit = v[0]; return 1;
        case OPT_RACE_TRACE: r->race_trace = 1; return 0;

        // Report modes before the loop.
        case OPT_CARINFO: r->carinfo = v[0]; return 1;
        case OPT_VEHICLE_COMPARE:
            r->compare[0] = v[0];
            r->compare[1] = v[1];
            return 2;
        case OPT_VISTA_CENSUS:
            // This option requires no operand, so v[0] may be read only after n is tested. A word
            // that does not start with a digit is left to the parser.
            if (n >= 1 && starts_number(v[0])) {
                r->vista_distance = (float)atof(v[0]);
                return 1;
            }
            return 0;
        case OPT_TRANSFORM_AUDIT: r->transform_bundle = v[0]; return 1;
        case OPT_OBJDUMP: r->objdump = v[0]; return 1;
        case OPT_SCENERY_PREVIEW: {
            int st = scenery_event(v[0], &r->scenery_event);
            // The reader returns 0 on success, not an operand count, so success has to be turned
            // into the one operand used.
            return st < 0 ? st : 1;
        }
        case OPT_B02_PROBE: r->b02_probe = v[0]; return 1;
        case OPT_MESH_MATERIAL:
            r->mesh_material[0] = v[0];
            r->mesh_material[1] = v[1];
            return 2;
        case OPT_TPK_RECORD:
            r->tpk_prefix = v[0];
            r->tpk_key = (uint32_t)strtoul(v[1], nullptr, 16);
            return 2;
        // Writes the same field as --track, so the later of the two names the bundle.
        case OPT_STATIC_SPAWN_AUDIT: r->track = v[0]; return 1;
        case OPT_SURFACE_STACK:
            r->track = v[0];
            r->surface_stack[0] = (float)atof(v[1]);
            r->surface_stack[1] = (float)atof(v[2]);
            return 3;
        case OPT_GRID_AUDIT: r->grid_event = atoi(v[0]); return 1;
        case OPT_WALL_PROBE:
            r->wall_probe = v[0];
            r->wall_probe_xy[0] = (float)atof(v[1]);
            r->wall_probe_xy[1] = (float)atof(v[2]);
            // A fourth word counts as the height only if it looks like one; otherwise three
            // operands are used and the word is parsed on its own. The flag keeps a height of 0
            // distinct from none.
            if (n >= 4 && starts_height(v[3])) {
                r->wall_probe_z_given = 1;
                r->wall_probe_z = (float)atof(v[3]);
                return 4;
            }
            return 3;
        case OPT_COVER_PROBE:
            r->cover_probe[0] = (float)atof(v[0]);
            r->cover_probe[1] = (float)atof(v[1]);
            return 2;
        case OPT_BATCH_AUDIT:
            r->track = v[0];
            r->batch_selector = v[1];
            return 2;
        default:  // switches whose presence is the whole setting
            // Nothing is stored here. opt_parse marks the option in the presence table after this
            // returns, and that mark is all its users read.
            return k_opts[id].operands;
    }
}

int opt_parse(int argc, char** argv, run_settings* r, dbg_state* d) {
    // The index advances inside the body because options use different numbers of words. It starts
    // at 1, which passes over the program name and keeps every recorded position above zero.
    for (int i = 1; i < argc;) {
        int id = opt_index(argv[i]);
        int remaining = argc - i - 1;
        // Near the end of the line an option may lack operands. If missing_operand has a message
        // for it, parsing ends with that status; if not, the number is dropped and the word is
        // handled like an unknown one.
        if (id >= 0 && remaining < k_opts[id].operands) {
            int st = missing_operand(id);
            if (st < 0) return -st;
            id = -1;
        }
        if (id < 0) {
            // A word that matches no option is taken as the data directory, and a later one
            // replaces an earlier one or a --path.
            r->data_dir = argv[i++];
            continue;
        }
        int used = apply(id, r, d, argv + i + 1, remaining);
        // Turns the negated status back into the positive exit status.
        if (used < 0) return -used;
        // Stores the argument position, which is at least 1, so nonzero means present. This is the
        // test that has() makes, and a repeated option keeps its last position.
        r->given[id] = i;
        // One word for the option itself plus its operands: --wall-probe with a height uses four
        // operands and moves on by five.
        i += 1 + used;
    }
    // An accepted --chase has a distance of at least 1, so a value above zero is enough to show
    // that there is something to copy.
    if (r->chase_distance > 0.0f) {
        d->chase_distance = r->chase_distance;
        d->chase_height = r->chase_height;
    }
    return OPT_CONTINUE;
}

// ---------------------------------------------------------------------------
// Combination checks and derived settings

static int has(const run_settings* r, int id) { return r->given[id] != 0; }

// Reads the presence table only, so an option counts as given even when its value equals the
// default.
static int any_of(const run_settings* r, const opt_id* ids, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (has(r, ids[i])) return 1;
    return 0;
}
// A macro so that a call can list option numbers of any count: the lambda gives each use its own
// static array, and the count comes from the array's size.
#define ANY_OF(r, ...)                                        \
    ([&] {                                                    \
        static const opt_id ids_[] = {__VA_ARGS__};           \
        return any_of(r, ids_, sizeof ids_ / sizeof ids_[0]); \
    }())

static int refuse(const char* message) {
    // Unlike fail, this returns the status as a positive number, because its callers hand it
    // straight out of opt_check.
    fprintf(stderr, "%s\n", message);
    return 2;
}

static const char k_scenery_message[] =
    "--scenery-preview needs one STREAM with --instance-audit or --shot; not interactive/race/alternate-spawn modes";
static const char k_realtime_message[] = "--resident-realtime requires --resident-drive-audit or --ai-drive-audit";

static void derive(run_settings* r) {
    // The first one present in this order wins, so a pose shot given together with a race audit
    // supplies the prefix.
    r->audit_prefix = r->pose_shot      ? r->pose_shot
                      : r->race_audit   ? r->race_audit
                      : r->showcase_audit ? r->showcase_audit
                                          : r->smear_audit;
    // Picks the event whose scenery is shown: 0 in a legacy world, else the preview's choice, else
    // --event, else -1 for free roam. The preview may itself hold -1, from the word free.
    if (r->legacy_world) r->scene_event = 0;
    else if (has(r, OPT_SCENERY_PREVIEW)) r->scene_event = r->scenery_event;
    else r->scene_event = has(r, OPT_EVENT) ? r->event : -1;

    // Starting values for a plain --shot. The blocks below overwrite them in turn, so a later
    // block wins over an earlier one and their order matters.
    r->shot_path = r->shot;
    r->capture_frames = r->frames_given ? r->frames : 40;
    r->capture_yaw_set = r->shot_yaw_given;
    r->capture_yaw = r->shot_yaw;
    r->static_capture = 0;
    r->resident_drive = 0;
    r->latest_tick = 0;
    // A shot looks along the given heading unless --shot-yaw names a direction of its own; either
    // way latest_tick is set.
    if (r->shot && r->heading_given) {
        if (!r->shot_yaw_given) {
            r->capture_yaw_set = 1;
            r->capture_yaw = deg_to_rad(r->heading_deg);
        }
        r->latest_tick = 1;
    }
    if (r->shot_static) {
        r->shot_path = r->shot_static;
        // Fixed for a static shot: --frames, a yaw and the heading rule above have no influence
        // here.
        r->capture_frames = 8;
        r->capture_yaw_set = 0;
        r->static_capture = 1;
        r->latest_tick = 1;
    }
    if (r->drive_audit && !r->static_capture) {
        // A prefix of out/a gives out/a_end.png, cut short if it exceeds the buffer. The path then
        // points into this very record, so a copied run_settings would still refer to the buffer
        // of the first one.
        snprintf(r->shot_buf, sizeof r->shot_buf, "%s_end.png", r->drive_audit);
        r->shot_path = r->shot_buf;
        // Capture runs take one step of 1/60 s per frame, so the default of 2220 frames is 37
        // seconds of driving.
        r->capture_frames = r->frames_given ? r->frames : 2220;
        r->capture_yaw_set = 0;
    }
    if (r->resident_route_audit) {
        // Fixes the view at yaw 0 over any value set above, unless the block after this one
        // switches the capture yaw off again.
        r->capture_yaw_set = 1;
        r->capture_yaw = 0.0f;
        r->latest_tick = 1;
    }
    if (r->resident_drive_audit) {
        // Comes last and uses the same buffer as the drive audit, so with both given this prefix
        // names the picture.
        snprintf(r->shot_buf, sizeof r->shot_buf, "%s_end.png", r->resident_drive_audit);
        r->shot_path = r->shot_buf;
        r->capture_frames = r->frames_given ? r->frames : 999999;
        r->capture_yaw_set = 0;
        r->resident_drive = 1;
        r->latest_tick = r->static_capture;
    }
    // Needs the final shot path, so it has to follow all the blocks above. A run that writes a
    // picture or is driven by the AI audit does not wait for the display.
    r->display_sync = !r->shot_path && !r->ai_drive_audit;
    // This flag makes loop_after_pump take exactly one step per frame while not paused, so any run
    // that records results belongs in the list.
    r->capture_run = r->shot_path || r->audit_prefix || r->showcase_audit || r->smear_audit || r->ai_drive_audit ||
                     r->drive_audit || r->resident_route_audit || r->resident_drive_audit;
}

// The capture window of the pause menu, in milliseconds.
static int pause_phase_valid(double ms) { return std::isfinite(ms) && ms >= 0.0 && ms <= 60000.0; }

// Returns OPT_CONTINUE, or 2 after printing a single message. The checks run in numbered order and
// stop at the first failure, so their order decides which message the user sees when several
// apply.
int opt_check(run_settings* r) {
    int all = strcmp(r->track, "ALL") == 0;
    int spawn_or_heading = has(r, OPT_SPAWN) || has(r, OPT_HEADING);
    int event = has(r, OPT_EVENT);
    // Set before any check, because the checks below and derive read it. A circuit alone makes a
    // legacy world, a circuit with --world2 does not, and ALL always does.
    r->legacy_world = all || (r->circuit_given && !r->world2);

    // 1. Every bundle as one legacy world.
    if (all) {
        if (r->world2) return refuse("--world2 cannot compose --track ALL; select one STREAM bundle");
        if (spawn_or_heading) return refuse("--spawn/--heading require one STREAM bundle");
        if (has(r, OPT_SCENERY_PREVIEW)) return refuse(k_scenery_message);
        if (has(r, OPT_INSTANCE_AUDIT)) return refuse("--instance-audit requires one STREAM bundle");
        if (has(r, OPT_RESIDENT_AUDIT)) return refuse("--resident-audit requires one STREAM bundle");
    }
    // 2. A circuit without --world2 makes a legacy world too.
    if (!all && spawn_or_heading && r->circuit_given && !r->world2)
        return refuse("--spawn/--heading require one STREAM bundle");
    // 3. The scenery preview.
    if (!all && has(r, OPT_SCENERY_PREVIEW)) {
        // The preview needs something to produce, an instance audit or a shot, and nothing else
        // that picks the event or takes over the capture. --shot-static does not stand in for
        // --shot here.
        int ok = !r->legacy_world && (has(r, OPT_INSTANCE_AUDIT) || has(r, OPT_SHOT)) && !event &&
                 !ANY_OF(r, OPT_RACE_AUDIT, OPT_SHOWCASE_AUDIT, OPT_SMEAR_AUDIT, OPT_DRIVE_AUDIT, OPT_SURFACE_STACK,
                         OPT_STATIC_SPAWN_AUDIT, OPT_SHOT_STATIC, OPT_SHOT_STATIC_PASS, OPT_POSE_SHOT);
        if (!ok) return refuse(k_scenery_message);
    }
    // 4. The other audits that need one STREAM bundle.
    if (r->legacy_world) {
        // Track ALL has already been refused with these options above, so this catches the case of
        // a circuit without --world2.
        if (has(r, OPT_INSTANCE_AUDIT)) return refuse("--instance-audit requires one STREAM bundle");
        if (has(r, OPT_RESIDENT_AUDIT)) return refuse("--resident-audit requires one STREAM bundle");
    }
    // 5 and 6. Following a roaming AI car, the resident audits, real-time pacing.
    if (r->follow_roam_ai) {
        // --spawn is absent from the list and so remains allowed, while --heading is refused.
        int ok = !r->legacy_world && !event && !has(r, OPT_HEADING) &&
                 !ANY_OF(r, OPT_RACE_AUDIT, OPT_SHOWCASE_AUDIT, OPT_SMEAR_AUDIT, OPT_AI_DRIVE_AUDIT, OPT_DRIVE_AUDIT,
                         OPT_SHOT_STATIC, OPT_SHOT_STATIC_PASS, OPT_POSE_SHOT);
        if (!ok)
            return refuse(
                "--follow-roam-ai requires free roam in one STREAM bundle, without another drive controller or "
                "--heading");
        // The AI drive audit has just been ruled out for this mode, so only the resident drive
        // audit can justify real-time pacing.
        if (r->resident_realtime && !r->resident_drive_audit) return refuse(k_realtime_message);
    } else {
        // These tests are not needed in the branch above, which has already refused both an event
        // and a legacy world.
        if (has(r, OPT_RESIDENT_AUDIT) && event)
            return refuse("--resident-audit is free-roam only; --event is not supported");
        if (r->resident_route_audit && r->legacy_world)
            return refuse("--resident-route-audit requires one STREAM bundle");
        if (r->resident_route_audit && event)
            return refuse("--resident-route-audit is free-roam only; --event is not supported");
        if (r->resident_drive_audit && r->legacy_world)
            return refuse("--resident-drive-audit requires one STREAM bundle");
        if (r->resident_drive_audit && event) return refuse("--resident-drive-audit is free-roam only");
        if (r->resident_realtime && !r->resident_drive_audit && !r->ai_drive_audit)
            return refuse(k_realtime_message);
    }
    // 7. The AI drive audit. Its route is read here once the audit exists.
    if (r->ai_drive_audit) {
        // Tests the event's value and not its presence, so --event 0 is refused as well. A frame
        // count may be left out, but one that is given must be at least 1.
        int ok = r->event != 0 && !r->legacy_world && strncmp(r->track, "STREAM", 6) == 0 &&
                 !(r->frames_given && r->frames < 1) &&
                 !ANY_OF(r, OPT_SHOT, OPT_RACE_AUDIT, OPT_SHOWCASE_AUDIT, OPT_SMEAR_AUDIT, OPT_DRIVE_AUDIT,
                         OPT_SHOT_STATIC, OPT_SHOT_STATIC_PASS, OPT_POSE_SHOT, OPT_RESIDENT_ROUTE_AUDIT,
                         OPT_RESIDENT_DRIVE_AUDIT, OPT_SCENERY_PREVIEW, OPT_CIRCUIT, OPT_SPAWN, OPT_HEADING);
        if (!ok)
            return refuse(
                "--ai-drive-audit needs one STREAM and --event, without alternate capture, spawn or controller modes");
    }
    // 8. The hold point of the resident route audit.
    if (r->route_hold_given && !r->resident_route_audit)
        return refuse("--resident-route-hold requires --resident-route-audit");
    // 9. The derived settings.
    derive(r);
    // Can only be tested after derive, as the path may also come from --shot-static or from one of
    // the drive audits.
    if (r->shot_empty && !r->shot_path) return refuse("--shot-empty requires --shot");
    // 10. The pause capture.
    if (!pause_phase_valid(r->pause_ui_ms) || ((r->pause_off || r->pause_events) && !r->pause_shot))
        return refuse("pause capture requires --pause-shot and a finite UI phase in [0,60000] ms");
    // Here too the derived path counts, so a drive audit's end picture meets the condition.
    if (r->pause_shot && !r->shot_path) return refuse("--pause-shot requires --shot");
    return OPT_CONTINUE;
}

