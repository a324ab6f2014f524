// The command line of the game program: the option table, the left-to-right
// scan, the combination checks in their order and the settings derived from
// them for the capture and audit runs. There is no usage text and no
// configuration file. Every message is one line on standard error.
#pragma once
#include <cstdint>

struct dbg_state;

// Settings of the player HUD that the options change; the HUD copies them
// into its own settings record.
struct run_hud {
    int32_t on = 0;
    int32_t skin = 0;  // 0..10
    int32_t mph = 0;
    int32_t inferred_redline = 0;
    int32_t shift_indicator = 1;
    int32_t shift_flash = 1;
    int32_t nos_level = 0;
    int32_t nos_glow = 0;
    int32_t fit = 0;  // 0 wide, 1 4:3
    int32_t glyph_half_texel_inset = 0;
    int32_t preview = 0;
    const char* fitted = nullptr;  // names whether NOS and a turbo are fitted
    int32_t dest_given = 0;
    float dest[2] = {};
};

enum { OPT_SHOT_PATH_LEN = 4112 };  // a longer prefix cannot be opened anyway

// The run's settings. Texts point into the argument vector.
struct run_settings {
    // Presence of each option: its last position in the argument vector, 0
    // when absent. Indexed by the option table.
    int32_t given[128] = {};

    // Scenario.
    const char* data_dir = ".";
    const char* car = "HUMMER";
    const char* track = "STREAML4RA";
    int32_t event = 0;  // 0: none
    int32_t laps = 2;
    const char* circuit = "ROUTESL4RF/Paths4602.bin";
    int32_t circuit_given = 0;
    int32_t world2 = 0;
    int32_t spawn_point = 0;  // 1: X, Y given (else the default spawn)
    float spawn[2] = {};
    int32_t heading_given = 0;
    float heading_deg = 0.0f;
    int32_t frames = 40;
    int32_t frames_given = 0;
    int32_t width = 1920;
    int32_t height = 1080;
    const char* vinyl = nullptr;
    int32_t stage1_requested = 0;
    int32_t devui = 0;

    // Display.
    int32_t render_mode = 0;
    int32_t world_cull = 1;
    int32_t sky = 2;   // 0 sunrise, 1 sunset, 2 night
    int32_t tier = 1;  // 0 baseline, 1 ordinary, 2 full
    const char* tex_overrides = nullptr;
    int32_t no_tex_overrides = 0;
    int32_t tex_override_budget = 0;  // MiB; 0 or below: the overrides' own

    // Camera.
    int32_t camera = -1;  // -1: the camera settings file's option
    int32_t look_back = 0;
    int32_t projection = 1;  // 0 original, 1 wide
    float chase_distance = 0.0f;  // 0: unset
    float chase_height = 0.0f;

    run_hud hud;

    // World, collision and streaming.
    int32_t collision_source = 1;  // 0 legacy, 1 bun
    int32_t resident_sync = 0;
    int32_t resident_realtime = 0;

    // Diagnostic files and in-loop modes.
    const char* perf_csv = nullptr;
    int32_t perf_still = 0;
    float perf_orbit = 0.0f;
    const char* drivetrain_trace = nullptr;
    const char* shot = nullptr;
    const char* shot_static = nullptr;
    int32_t static_pass = 0;  // 0 full, 1 opaque, 2 glow, 3 sky
    int32_t static_pass_first = -1, static_pass_last = -1;
    int32_t shot_empty = 0;
    int32_t shot_yaw_given = 0;
    float shot_yaw = 0.0f;  // radians
    float shot_pitch = 0.0f;
    int32_t cam_at_given = 0;
    float cam_at[2] = {};
    int32_t pause_shot = 0;
    int32_t pause_reference = 0;
    double pause_ui_ms = 800.0;
    const char* pause_events = nullptr;
    const char* pause_off = nullptr;
    const char* pose_shot = nullptr;
    int32_t pose_kind = 0;  // 1 city, 2 structures, 3 repaired, 4 seed point
    float pose_seed[2] = {};
    int32_t mark_repaired = 0;
    float pose_frac = -1.0f;
    int32_t local_scene_audit = 0;  // 1 scene, 2 objects
    const char* drive_audit = nullptr;
    const char* race_audit = nullptr;
    const char* showcase_audit = nullptr;
    int32_t showcase_point_given = 0;
    float showcase_point[2] = {};
    const char* smear_audit = nullptr;
    uint32_t smear_key = 0;
    int32_t rail_census = 0;
    const char* ai_drive_audit = nullptr;
    int32_t follow_roam_ai = 0;
    int32_t resident_audit_given = 0;
    float resident_audit[3] = {};  // radius, x, y
    const char* resident_route_audit = nullptr;
    int32_t route_hold_given = 0;
    float route_hold[3] = {};  // x, y, heading in degrees
    const char* resident_drive_audit = nullptr;
    int32_t race_trace = 0;

    // Report modes before the loop.
    const char* carinfo = nullptr;
    const char* compare[2] = {};
    float vista_distance = 3000.0f;
    const char* transform_bundle = nullptr;
    const char* objdump = nullptr;
    int32_t scenery_event = 0;  // -1 free, else 1..65535 (when given)
    const char* b02_probe = nullptr;
    const char* mesh_material[2] = {};  // prefix, object name
    const char* tpk_prefix = nullptr;
    uint32_t tpk_key = 0;
    float surface_stack[2] = {};
    int32_t grid_event = 0;
    const char* wall_probe = nullptr;
    float wall_probe_xy[2] = {};
    int32_t wall_probe_z_given = 0;
    float wall_probe_z = 0.0f;
    float cover_probe[2] = {};
    const char* batch_selector = nullptr;

    // Derived after the checks.
    int32_t legacy_world = 0;
    const char* audit_prefix = nullptr;
    int32_t scene_event = 0;
    const char* shot_path = nullptr;  // points into argv or shot_buf
    int32_t capture_frames = 40;
    int32_t capture_yaw_set = 0;  // an unset yaw is this flag, never a magic value
    float capture_yaw = 0.0f;
    int32_t static_capture = 0;
    int32_t resident_drive = 0;
    int32_t latest_tick = 0;
    int32_t display_sync = 1;
    int32_t capture_run = 0;  // hidden window of exactly the requested size, one step per frame
    char shot_buf[OPT_SHOT_PATH_LEN] = {};
};

// Result of a stage of the command line: go on, or end with that status.
enum { OPT_CONTINUE = -1 };

// The scan: fills run and the option fields of dbg; OPT_CONTINUE or the
// exit status after printing the message.
int opt_parse(int argc, char** argv, run_settings* run, dbg_state* dbg);
// The combination checks in their order, deriving the run settings on the
// way; OPT_CONTINUE or the exit status after printing the message.
int opt_check(run_settings* run);

// The option table, for tests.
int opt_count(void);
const char* opt_name(int index);
int opt_index(const char* name);  // -1 when no option has that name
