// The shared debug record: settings the command line and the developer
// inspector change at any time and the driver reads where it uses them, live
// values the driver publishes for the inspector, and one-shot requests the
// inspector raises and the driver serves and clears. The driver owns the one
// instance (g_dbg); the record and the plain records it points to live here
// so that the inspector, a layer below the driver, can read them. Main thread
// only; nothing is saved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "data/kz_car.h"

enum {
    RACE_LOG_PATH = 1024,
    RACE_LOG_STATUS = 160,
    RACE_LOG_RING = 64,
    RACE_LOG_MESH_NAME = 64,
    RACE_LOG_NOTE = 128,
};

// One problem mark as the developer UI lists it.
struct race_log_mark {
    int32_t tick;
    float x, y, z;
    float kmh;
    int32_t event_id;
    int32_t next_gate;
    char mesh[RACE_LOG_MESH_NAME];  // ground mesh under the car
    char note[RACE_LOG_NOTE];
};

// Zeroed when a recording starts, except for the file and path it opened.
struct race_log {
    FILE* file;  // null when not recording
    char path[RACE_LOG_PATH];
    char status[RACE_LOG_STATUS];  // last status text, shown by the developer UI
    int32_t ticks;    // simulation ticks logged in this recording
    int32_t samples;  // PLAYER rows
    int32_t marks;    // problem marks saved; the latest sits at (marks - 1) mod 64
    race_log_mark ring[RACE_LOG_RING];
};

enum {
    MOD_LIST_ENTRIES = 256,
    MOD_LABEL_LEN = 48,
};

struct mod_entry {
    int32_t id;
    char label[MOD_LABEL_LEN];
};

// Entry 0 is always id 0 ("Follow kit preset" or "Stock / none"); the others
// are sorted by ascending id, each id once.
struct mod_list {
    int32_t count;
    mod_entry entries[MOD_LIST_ENTRIES];
};

struct mod_catalog {
    mod_list slots[MOD_SLOT_COUNT];
};

struct race_event;
struct race_record;
struct nav_barrier;
struct scripted_def;
struct race_ai_source;

// Slots of dbg_state::stock_values.
enum {
    DBG_STOCK_MASS = 0,          // tonnes
    DBG_STOCK_RADIUS = 1,        // four wheels, front pair first (metres)
    DBG_STOCK_WIDTH = 5,         // four wheels, front pair first (metres)
    DBG_STOCK_GRIP = 9,          // front, rear
    DBG_STOCK_BRAKE_SERVICE = 11,  // kN
    DBG_STOCK_BRAKE_HAND = 12,     // kN
    DBG_STOCK_BRAKE_REAR = 13,     // share 0..1
    DBG_STOCK_SPRING = 14,       // front, rear
    DBG_STOCK_TRAVEL = 16,       // front, rear (metres)
    DBG_STOCK_COUNT = 18,
};

enum { HEAT_CELLS = 256, HEAT_STUCK_CARS = 32, HEAT_STUCK_CELLS = 32 };

// One cell of the contact heat map: 8 x 8 x 4 m, per contact kind.
struct heat_cell {
    int32_t used;
    int32_t cell_x, cell_y, cell_z;
    int32_t kind;  // 0 world or wall fix, 1 car-to-car contact
    int32_t count;
    float first[3];
    float heat;  // sum of push distances, decaying
    float largest;
    double last_time;
};

struct stuck_car {
    int32_t active;
    int32_t seen;
    int32_t identity;
    float x, y, z;
    float stuck_seconds;
};

struct stuck_cell {
    int32_t key_a, key_b;
    int32_t band;  // floor(z / 4)
    int32_t context;
    int32_t samples;
    int32_t stuck_samples;
    float a[2], b[2];
    float z;
    float mean_speed;
};

// The contact heat map and the traffic stuck sampler, cleared as one block.
struct heatmap {
    heat_cell cells[HEAT_CELLS];
    double clock;
    int32_t evictions;
    stuck_car cars[HEAT_STUCK_CARS];
    stuck_cell stuck[HEAT_STUCK_CELLS];
    int32_t stuck_count;
};

enum { DBG_HEAT_KEY_LEN = 128 };

// The car's paint unless the developer UI sets its own.
inline constexpr float DBG_BODY_COLOUR_DEFAULT[3] = {0.68f, 0.09f, 0.08f};

// Fields in record order; the initial values are the run's defaults.
struct dbg_state {
    // Camera and developer heat map.
    int32_t free_camera = 0;
    float free_camera_speed = 0.6f;
    heatmap heat = {};
    int32_t heat_tracking = 0;
    int32_t heat_clear_request = 0;  // one-shot
    int32_t heat_layer = 0;
    int32_t heat_follow_player = 1;
    int32_t heat_near_height = 1;
    int32_t heat_include_racers = 0;
    float heat_map_width = 300.0f;
    int32_t collision_walls = 0;
    int32_t wall_draw_mode = 1;
    int32_t wall_height_filter = 1;  // +-4 m around the player
    int32_t wall_faces[3] = {};
    int32_t wall_overflow = 0;
    float wall_radius = 60.0f;

    // Traffic and the legacy chase camera.
    int32_t traffic_wanted = 4;  // clamped to 0..16 every frame
    int32_t traffic_max = 16;
    int32_t traffic_present = 0;
    int32_t racers_present = 0;
    int32_t traffic_allowed = 0;
    int32_t show_offscreen_traffic = 0;
    int32_t traffic_on_screen = 0;
    float chase_distance = 4.0f;
    float chase_height = 2.0f;
    float chase_stiffness = 0.22f;
    int32_t auto_drive = 0;

    // Player car visuals and lamps.
    wheel_config wheel_stance = {};
    float wheel_scale = 1.0f;  // used only above 0.05
    int32_t wheel_anim_demo = 0;
    int32_t night_mode = 1;
    int32_t beam_mode = 0;  // 0 low, 1 high, 2 off
    float low_beam_angle = 4.0f;  // degrees down
    float high_beam_angle = 1.0f;
    float low_beam_reach = 35.0f;  // metres
    float high_beam_reach = 85.0f;
    float lamp_intensity = 1.0f;
    float lens_opacity = 0.16f;
    int32_t headlight_shadows = 1;
    int32_t shadow_caster_draws = 0;

    // Weather, lighting and paint.
    float rain_intensity = 0.0f;
    float road_wetness = 0.0f;
    int32_t road_reflections = 0;
    int32_t reflection_draws = 0;
    int32_t weather_detail = 1;  // 0 low, 1 medium, 2 high
    float ambient = 0.38f;
    float diffuse = 0.62f;
    float paint_highlight = 0.5f;
    float paint_reflection = 1.0f;
    float vertex_colour_weight = 1.0f;
    float fog_density = 0.0023f;
    float anisotropy = 16.0f;  // clamped to the device at start-up
    float flare_size = 1.0f;
    float flare_brightness = 1.0f;
    float fog_colour[3] = {0.06f, 0.07f, 0.11f};  // also the clear colour
    int32_t vehicle_detail = 1;  // 0 low, 1 medium, 2 high
    int32_t paint_shine = 1;
    int32_t custom_paint = 0;
    float body_colour[3] = {DBG_BODY_COLOUR_DEFAULT[0], DBG_BODY_COLOUR_DEFAULT[1], DBG_BODY_COLOUR_DEFAULT[2]};
    int32_t show_body = 1;
    int32_t show_glass = 1;
    int32_t show_lights = 1;
    int32_t show_tyres = 1;
    int32_t show_misc = 1;
    int32_t show_track = 1;

    // Live values of the frame and the lists the UI offers.
    float camera_pos[3] = {};
    float car_pos[3] = {};
    float car_heading = 0.0f;
    float car_speed_kmh = 0.0f;
    int32_t camera_option = 0;
    int32_t camera_view = 0;
    int32_t look_back = 0;
    int32_t car_part_count = 0;
    int32_t track_mesh_count = 0;
    int32_t draw_calls = 0;
    int32_t hide_dev_hud = 1;
    char car_name[32] = {};
    char track_name[64] = {};
    int32_t car_index = 0, car_count = 0;
    int32_t track_index = 0, track_count = 0;
    int32_t circuit_index = 0, circuit_count = 0;
    int32_t race_position = 0;
    int32_t race_field = 0;  // 0: no race panel
    int32_t race_lap = 0;
    int32_t race_laps = 0;
    const char (*car_names)[64] = nullptr;
    const char (*track_names)[64] = nullptr;
    int32_t car_request = -1;  // list index to switch to, -1 none
    int32_t track_request = -1;

    // Car workshop.
    const char (*rim_brands)[24] = nullptr;
    int32_t rim_brand_count = 0;
    int32_t rim_brand = 0;
    int32_t rim_style = 0;
    int32_t rim_request = 0;
    int32_t rim_load_failed = 0;
    const mod_catalog* parts_catalog = nullptr;
    part_selection installed_parts = {};
    int32_t part_slot_request = -1;
    int32_t part_id_request = 0;
    const int32_t* kit_list = nullptr;
    int32_t kit_count = 0;
    int32_t kit_current = 0;
    int32_t kit_request = -1;
    char kit_status[128] = {};
    const char (*vinyl_names)[32] = nullptr;
    int32_t vinyl_count = 0;
    int32_t vinyl_selected = 0;  // 1-based, 0 none
    int32_t vinyl_request = -1;
    int32_t vinyl_catalogue_request = 0;
    int32_t vinyl_catalogue_loaded = 0;
    char vinyl_status[128] = {};
    int32_t perf_source_present = 0;
    int32_t engine_level = 0;  // 0..3
    int32_t gearbox_level = 0;
    float peak_kw[4] = {};
    float final_drive[4] = {};
    int32_t gear_count[4] = {};
    int32_t stock_valid = 0;
    float stock_values[DBG_STOCK_COUNT] = {};
    int32_t staged_active = 0;
    int32_t inspect_part_count = 0;
    const int32_t* inspect_categories = nullptr;
    const int32_t* inspect_vertex_counts = nullptr;
    int32_t inspect_mesh = -1;
    int32_t inspect_highlight = 0;
    int32_t inspect_wireframe = 0;
    int32_t inspect_dump = 0;
    int32_t inspect_flip_normals = 0;
    int32_t inspect_cull = 0;
    int32_t glass_depth_write = 0;
    float tune_accel = 1.0f;
    float tune_brake = 1.0f;
    float tune_steer = 1.0f;
    float tune_top_speed = 220.0f;
    float wheel_rpm = 0.0f;
    float wheel_steer_deg = 0.0f;
    float wheel_radius = 0.0f;

    // Navigation and races.
    const float* nav_nodes = nullptr;  // x, y pairs
    int32_t nav_node_count = 0;
    const int32_t* nav_links = nullptr;  // node pairs
    int32_t nav_link_count = 0;
    const int32_t* nav_node_districts = nullptr;
    int32_t district_count = 0;
    char district_codes[8][4] = {};
    char district_names[8][24] = {};
    float gps_dest[2] = {};
    int32_t gps_request = 0;  // one-shot
    const int32_t* gps_route = nullptr;
    int32_t gps_route_nodes = 0;  // 0: no route
    float gps_route_m = 0.0f;
    int32_t gps_route_ms = 0;
    float nav_extent[4] = {};  // min x, max x, min y, max y
    const race_event* race_events = nullptr;
    int32_t race_event_count = 0;
    const nav_barrier* event_barriers = nullptr;
    int32_t event_barrier_count = 0;
    const uint8_t* event_corridor_mask = nullptr;  // null outside event mode
    int32_t event_mode = 0;
    int32_t event_row = 0;
    int32_t event_masked_links = 0;
    int32_t mode_request_mode = 0;
    int32_t mode_request_row = 0;
    int32_t race_mode_request = 0;  // one-shot
    race_record* player_race_record = nullptr;
    int32_t race_laps_wanted = 2;
    int32_t race_start_request = 0;  // one-shot
    int32_t race_stop_request = 0;   // one-shot
    char race_status[160] = {};
    float opponent_pace = 110.0f;  // km/h
    const race_ai_source* race_ai_settings = nullptr;
    int32_t race_ai_use = 1;
    int32_t race_ai_difficulty = 1;
    int32_t race_ai_entry = -1;  // -1: by event
    int32_t race_ai_entry_used = -1;
    int32_t opponent_skill[5] = {};
    int32_t opponent_catch_up[5] = {};
    float opponent_pace_scale[5] = {};
    float opponent_pace_kmh[5] = {};
    race_log* race_log_writer = nullptr;
    int32_t race_log_auto = 1;
    int32_t race_log_start_request = 0;
    int32_t race_log_stop_request = 0;
    int32_t race_log_mark_request = 0;
    int32_t race_log_flush_request = 0;
    char race_log_note[128] = {};
    char district_name[24] = {};
    int32_t district_count_parsed = 0;
    int32_t scenery_class_counts[8] = {};
    int32_t nearby_count = 0;
    char nearby_lines[12][40] = {};
    float probe_pos[3] = {};
    float probe_ground_z = 0.0f;
    int32_t probe_kind = 0;
    char probe_asset[32] = {};
    int32_t paint_rims = 1;
    float rim_colour[3] = {0.85f, 0.88f, 0.92f};
    int32_t car_backface_cull = 1;
    float clear_coat = 0.7f;
    float body_lowering = 0.0f;  // metres
    int32_t neon_on = 0;
    float neon_colour[3] = {0.15f, 0.45f, 1.0f};
    float neon_intensity = 0.85f;
    int32_t uv_checker = 0;
    int32_t entity_def_count = 0;
    const scripted_def* entity_defs = nullptr;
};

