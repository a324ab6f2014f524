// AI racers and traffic: the records other subsystems read or write.
#pragma once
#include <cstdint>

#include "physics/physics.h"
#include "world/world.h"

struct race_ai_source;

// --- Route and road files ------------------------------------------------------
// Two layouts in the game's chunk container. Path files hold path nodes and
// the groups they form (loop files of the loop racers, event routes). Road-path
// files ("RoutesFreeRoam.bin" in each ROUTES* folder of TRACKS) hold road
// polylines with their lane widths and the authored joins between roads.

enum : uint32_t {
    AI_CHUNK_PATH_NODES = 0x34148,
    AI_CHUNK_PATH_GROUPS = 0x34149,
    AI_CHUNK_ROAD_PATHS = 0x34121,
    AI_CHUNK_ROAD_JOINS = 0x34122,
};

enum {
    // Path node (`path_node`), 24 bytes.
    AI_PATH_NODE_SIZE = 24,
    AI_PATH_NODE_X = 0,
    AI_PATH_NODE_Y = 4,
    AI_PATH_NODE_GROUP = 8,   // u16
    AI_PATH_NODE_LINKS = 12,  // 3 x u16 neighbour node indices
    AI_PATH_NODE_LINK_COUNT = 3,
    AI_PATH_NO_LINK = 0xFFFF,
    // Path group, 220 bytes: u16 first node, u16 end node (exclusive), u16 count.
    AI_PATH_GROUP_SIZE = 220,
    AI_PATH_GROUP_FIRST = 28,
    AI_PATH_GROUP_END = 30,
    AI_PATH_GROUP_COUNT = 32,

    // Road path: every record follows 8 unread bytes; a 132-byte header, then
    // n points of 56 bytes.
    AI_ROAD_LEAD = 8,
    AI_ROAD_HEADER_SIZE = 132,
    AI_ROAD_HEADER_MIN = 128,  // what must remain at a header's start
    AI_ROAD_ID = 2,            // u16, unique within the file
    AI_ROAD_COUNT = 44,        // u16 point count
    AI_ROAD_COUNT_AGAIN = 46,  // u16, must repeat the count
    AI_ROAD_MAX_POINTS = 4096,
    AI_ROAD_POINT_SIZE = 56,
    AI_ROAD_POINT_X = 0,
    AI_ROAD_POINT_Y = 4,
    AI_ROAD_POINT_VALUE = 8,   // f32 read only on request (lane progress of race lane files)
    AI_ROAD_POINT_WIDTHS = 20,  // u32: two side widths in 1/256 m, low and high 16 bits
    AI_ROAD_ID_COUNT = 65536,

    // Authored joins: a leading u32 0, then 32-byte records.
    AI_JOIN_LEAD = 4,
    AI_JOIN_SIZE = 32,
    AI_JOIN_ZERO_A = 0,   // u32, must be 0
    AI_JOIN_POINTS = 4,   // u32: from-road point (low 16), to-road point (high 16)
    AI_JOIN_ROADS = 8,    // u32: from-road id (low 16), to-road id (high 16)
    AI_JOIN_ZERO_B = 20,  // u32, must be 0

    AI_ROADS_FIRST_CAPACITY = 4096,
    AI_ROAD_MAX_CELLS = 4194304,
    AI_PATH_NOTED = 8,  // path-node chunks noted by the path reader
    AI_LOOP_MIN_NODES = 5,
};

constexpr float AI_PATH_COORD_LIMIT = 1000000.0f;   // path nodes: strictly inside
constexpr float AI_ROAD_COORD_LIMIT = 100000.0f;    // road points: |x|, |y| not above
constexpr float AI_ROAD_VALUE_LIMIT = 1000000.0f;   // third value: not above
constexpr float AI_ROAD_WIDTH_UNIT = 256.0f;        // side widths are in 1/256 m
constexpr float AI_ROAD_WIDTH_LIMIT = 60.0f;        // widths above it leave max_width alone
constexpr float AI_ROAD_CELL = 70.0f;               // spatial grid cell, metres
constexpr float AI_ROUTE_COORD_LIMIT = 1000000.0f;  // route points: strictly inside
constexpr float AI_ROUTE_SEGMENT_MIN = 0.01f;
constexpr float AI_ROUTE_SEGMENT_MAX = 120.0f;
constexpr float AI_ROUTE_OPEN_ENDS = 12.0f;    // open route: ends farther apart
constexpr float AI_ROUTE_CLOSED_ENDS = 0.01f;  // closed loop: ends closer

// The free-roam road network. Node indices of one file are consecutive and
// files follow each other; next[i] is the following point of i's road path,
// -1 at a path's last point. The grid and predecessor arrays are all present
// or all absent (absent: spatial questions scan every node).
struct ai_roads {
    float* points;  // x, y per node
    int32_t* next;
    int32_t node_count;
    float* half_widths;  // the smaller side width, metres
    int32_t* joins;      // (from node, to node) pairs
    int32_t join_count;
    int32_t has_joins;    // 1 when a file had a valid join chunk
    int32_t* first_join;  // node_count + 1 offsets into the sorted joins, or null
    uint8_t* authored;    // per node: 1 when its file had a valid join chunk
    int32_t* pred_offsets;  // node_count + 1
    int32_t* preds;
    int32_t* cell_offsets;  // cells + 1
    int32_t* cell_nodes;    // nodes of each cell in node order
    int32_t grid_size[2];   // cells along x and y
    float grid_origin[2];   // minimum x and y of all nodes
};

// A growable f32 array kept in step with a network's nodes: data[i] belongs
// to node i. Entries of nodes read without values are 0.
struct ai_values {
    float* data;
    int32_t count;
    int32_t capacity;
};

// Capacities of a network's growable arrays while files are added to it.
struct ai_roads_caps {
    int32_t nodes;
    int32_t joins;     // in pairs
    int32_t authored;
};

// Path nodes of the first path-node chunk in a buffer, as a polyline; nodes
// with a NaN or too large coordinate are skipped. Frees what path held.
// Returns the number of nodes (0, with an empty path, on failure).
int32_t kz_load_path(const uint8_t* data, int32_t size, ai_path* path);
// The loop file "<data_dir>/TRACKS/<name>"; 1 when it gave more than 4 nodes.
int32_t ai_load_loop(const char* data_dir, const char* name, ai_path* path);

// Appends the road paths of one file; on any bad record nothing is appended
// and 0 is returned. capacity is the caller's record of the node arrays'
// capacity. values (optional) receives every node's third value; max_width
// (optional) is raised to the file's largest side width not above 60 m.
int32_t ai_roads_read(ai_roads* roads, const uint8_t* data, int32_t size, int32_t* capacity, ai_values* values,
                      float* max_width);
// One RoutesFreeRoam.bin: its road paths and, when present, its joins. 1 when
// the file was taken; 0 leaves the network as it was before the file.
int32_t ai_roads_add_file(ai_roads* roads, ai_roads_caps* caps, const uint8_t* data, int32_t size);
// Frees the network and loads every ROUTES*/RoutesFreeRoam.bin under the
// TRACKS folder in name order, then builds the indexes. Returns the node count.
int32_t ai_roads_load(ai_roads* roads, const char* tracks_dir);
// Builds the spatial grid, predecessor lists and join offsets; 1 on success.
int32_t ai_roads_index(ai_roads* roads);
void ai_roads_free(ai_roads* roads);

// 1 when a polyline is a usable route: 2..4096 finite points, segments of
// 0.01..120 m, and open ends more than 12 m apart or a closed loop.
int32_t ai_drive_route_valid(const ai_path* path);

// qsort comparators: folder names (char* elements) by the locale's collation,
// join pairs by from node then to node, and i32 ascending.
int kz_dir_name_cmp(const void* a, const void* b);
int ai_join_cmp(const void* a, const void* b);
int ai_int_cmp(const void* a, const void* b);

// --- AI environment, counters and the contact hook -------------------------------

enum {
    AI_TRAFFIC_SLOTS = 18,
    AI_ROAMING_FIRST = 4,  // slots 4 and 5 are the roaming racers
    AI_ROAMING_LAST = 5,
    AI_SLOW_TRAFFIC_MAX = 16,
    AI_LOOP_RACERS = 4,
    AI_SUCCESSOR_CACHE = 8,  // lookahead steps whose successor is cached per slot
    AI_SWEEP_MEMO = 16,      // edge sweeps of the route searches remembered per slot
};

struct traffic_slot;

// What AI code reaches of the world, kept up to date by the driver. A record
// with only sc set is valid: ground without walls.
struct ai_world {
    scene* sc;  // ground queries; null: no ground
    // Which world sc holds (the driver keeps one scene record across the
    // streamed generations): a change clears what traffic slots remember.
    uint32_t generation;
    const float* wall_boxes;
    const float* wall_bands;
    const int32_t* wall_meshes;
    int32_t wall_count;  // walls are tested only with boxes and mesh indices
    float viewer[3];     // traffic should not be seen appearing or vanishing from here
    float view_dir[2];   // horizontal
    int32_t wanted_traffic;  // slow traffic cars wanted; negative: none; at most 16 used
    int32_t roaming_off;     // 1 keeps the roaming racers off
    const race_ai_source* race_settings;
    int32_t selected_entry;  // -1: choose by event
    int32_t difficulty;      // 0..2
    race_record* player_race;
    float pace_override;  // km/h
    ai_car* traffic_cars;       // the traffic slots' cars while a race runs
    traffic_slot* traffic_slots;
    int32_t traffic_count;  // slots, from the first, race opponents respect
};

// Raised by AI code, read and reset by the driver every frame.
struct ai_perf {
    int32_t contact_passes;
    int32_t pair_checks;
    int32_t pair_hits;
    int32_t world_fixes;
    int32_t wall_candidates;
};
extern ai_perf g_ai_perf;

enum { AI_FIX_WORLD = 0, AI_FIX_CAR = 1 };
// Called after every position fix with the position before it; kind
// AI_FIX_WORLD for a ground or wall fix, AI_FIX_CAR for a car-to-car contact.
typedef void (*ai_contact_fn)(const float before[3], const ai_car* car, int32_t kind);
extern ai_contact_fn g_ai_contact_hook;

// --- motion ------------------------------------------------------------------------

// The body box (-L, -W, 0)..(L, W, H) with the defaults for sizes not given.
chassis_bounds ai_car_bounds(const ai_car* car);
// Prepares the ride and support of a car that has its pose, speed, box and
// ratios; sets ready.
void ai_motion_init(ai_car* car, const ai_world* world);
// One fixed step; nonzero when the body touched or was pushed out of a wall.
int32_t ai_vehicle_step(ai_car* car, float throttle, float steer, int32_t handbrake, const ai_world* world);
// Pedal command from a target speed and the forward speed (metres per tick).
float ai_throttle(float target, float speed);
// The state between two steps at fraction t (clamped to 0..1).
void ai_render_pose(ai_car* out, const ai_car* previous, const ai_car* current, float t);
// Keeps the four wheel points of a ride from sweeping through the ground
// between two poses: cuts the move from (prev, prev_heading) to (pos,
// heading) and removes the velocity into the blocking face. Returns the kept
// fraction (1: nothing changed and out is not written).
float ai_ground_motion_limit(const scene* sc, const ride_state* ride, const wheel_support* support,
                             const float prev[2], float prev_heading, float pos[2], float* heading, float vel[2],
                             ground_hit* out);

// The ground under (x, y) near ref (the world's pick; out->z is ref when
// there is none), with the last question remembered: asked again at the same
// point near the height it answered, the world would pick the same surface,
// so the answer comes from memory. The memory lasts for one outermost AI call
// (an ai_ground_scope on its stack).
int32_t ai_ground_at(const scene* sc, float x, float y, float ref, ground_hit* out);
// The same, for the height alone (ref when there is no ground).
int32_t ai_ground_z(const scene* sc, float x, float y, float ref, float* z);
struct ai_ground_scope {
    ai_ground_scope();
    ~ai_ground_scope();
    ai_ground_scope(const ai_ground_scope&) = delete;
    ai_ground_scope& operator=(const ai_ground_scope&) = delete;
};

// --- traffic slots -------------------------------------------------------------------

enum {
    TRAFFIC_RUNNING = 0,
    TRAFFIC_DEGENERATE = 1,  // stopped on an edge shorter than 0.01 m
    TRAFFIC_ROUTE_END = 2,
    TRAFFIC_STUCK = 6,
    TRAFFIC_RESPAWN_FAILED = 7,
};

// The last lane question of a slot and its answer.
struct traffic_lane_memo {
    int32_t valid;
    int32_t a, b;
    float t, x, y, z, heading;
    const void* items;  // the scene's meshes, ground grid and walls it was asked on
    const void* grid;
    const float* walls;
    int32_t wall_count;
    float offset, lane[3];
};

// The last lane scan's question and its answer.
struct traffic_scan_memo {
    int32_t valid;
    int32_t previous, start, end, after;
    float along, z, speed;
    const void* items;  // the scene's meshes, ground grid and walls it was asked on
    const void* grid;
    const float* walls;
    int32_t wall_count;
    float clear_offset;
};

// What a route search found of the edge from node at node_z to v: its
// sweep and its support, road only or not, as far as they were asked.
enum : uint32_t {
    TRAFFIC_SWEPT = 1u,
    TRAFFIC_SWEEP_OK = 2u,
    TRAFFIC_SUPPORT_KNOWN = 4u,  // shifted left by 2 for road only
    TRAFFIC_SUPPORT_OK = 8u,
};
struct traffic_sweep {
    int32_t node, v;
    float node_z;
    uint32_t found;  // TRAFFIC_SWEPT ...
    float z_at_v;
};

// One free-roam traffic slot and its cursor on the road network; the slot's
// car is the ai_car with the same index in the cars handed in.
struct traffic_slot {
    int32_t previous;  // node before the current edge, -1 none
    int32_t start;     // node the edge starts at, -1 none
    int32_t end;       // node driven to; -1: no route
    int32_t after;     // node after the edge end; -1: the route ends there
    float along;       // metres from the edge start
    float travelled;   // metres since the spawn
    float cruise;      // metres per tick
    int32_t state;
    int32_t active;
    uint32_t respawns;  // attempts so far; varies the spawn spot
    int32_t stuck_ticks;  // kept by the driver's fixed step
    float lane_offset;    // right-hand offset steered at in the last tick
    float landing_peak;
    int32_t airborne_ticks;
    // The lane key: a change clears the successor cache and forces a scan.
    const scene* key_scene;
    uint32_t key_generation;
    float key_half[2];  // half length, half width
    float key_height;
    // Successor questions of the first lookahead steps.
    float cache_z[AI_SUCCESSOR_CACHE];
    int32_t cache_from[AI_SUCCESSOR_CACHE];
    int32_t cache_node[AI_SUCCESSOR_CACHE];
    int32_t cache_next[AI_SUCCESSOR_CACHE];
    uint32_t cache_valid;  // one bit per entry
    float clear_offset;    // smallest lane offset found clear at the last scan
    int32_t lane_cache_valid;
    // The last tick's lane question and answer: a car standing still asks
    // the same one again.
    traffic_lane_memo lane_memo;
    // The last scan: a car that has not moved scans the same lane again.
    traffic_scan_memo scan_memo;
    // The searches ahead of a moving car ask about the edges the last ones
    // asked about.
    traffic_sweep sweeps[AI_SWEEP_MEMO];
    int32_t sweep_count, sweep_next;
    const void* sweep_key[3];  // scene, its meshes and the ground grid swept on
    uint32_t sweep_generation;
    float sweep_size[3];  // the car's half length, half width and height
};

// Clears the 18 slots and spawns every wanted one; the highest spawned slot
// plus one (0 when none).
int32_t ai_traffic_spawn(const ai_roads* roads, const ai_world* world, ai_car* cars, traffic_slot* slots,
                         const float player[3], float player_heading);
// Retires far or unwanted cars out of view and respawns at most one slot; 18.
int32_t ai_traffic_update(const ai_roads* roads, const ai_world* world, ai_car* cars, traffic_slot* slots,
                          const float player[3], float player_heading);
// 1 when slot got a car at a spot around the player that the player cannot see.
int32_t ai_traffic_respawn(const ai_roads* roads, const ai_world* world, ai_car* cars, traffic_slot* slots,
                           int32_t slot, const float player[3], float player_heading);
// 1 when the point is far from the viewer and outside the view.
int32_t ai_traffic_offscreen(const float viewer[2], const float view_dir[2], const float point[2]);

// Pose tests; each passes when the world or its scene is absent.
int32_t traffic_supported_corners(const ai_world* world, const ai_car* car, float x, float y, float z, float heading,
                                  int32_t use_ground_pose);
int32_t traffic_body_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading);
int32_t traffic_pose_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading);
int32_t traffic_lane_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading);
int32_t traffic_edge_supported(const scene* sc, float x, float y, float dx, float dy, float z, int32_t road_only);

// --- successor choice and lookahead ------------------------------------------------

// The node to drive to after node, arriving from previous (-1 none); z is a
// height near the node, in and out (the ground height at the node with a
// scene). -1 when there is no way on.
int32_t traffic_next(const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t node, int32_t previous,
                     float* z, int32_t depth);
int32_t ai_road_next(const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t node, int32_t previous,
                     float* z);
// traffic_next with depth 3 for node arriving from previous near height z,
// from the slot's successor cache when it holds the same question.
int32_t traffic_slot_next(traffic_slot* slot, const ai_roads* roads, const ai_world* world, const ai_car* car,
                          int32_t node, int32_t previous, float z);
// Moves a copy of the cursor distance metres along its route into out; the
// cursor's successor cache is used and filled. Returns the length of the edge
// reached.
float traffic_lookahead(traffic_slot* cursor, const ai_roads* roads, const ai_world* world, const ai_car* car,
                        float distance, traffic_slot* out);
// Highest speed in m/s for the corner at the slot's edge end; 1e30 for none.
float traffic_turn_speed(const ai_roads* roads, const traffic_slot* slot);
// How far before and after b the corner a-b-c is smoothed; 0 for a sharp one.
float traffic_corner_trim(const ai_roads* roads, int32_t a, int32_t b, int32_t c);
// The pose on the smoothed route at the cursor's distance along its edge.
void traffic_path_pose(const ai_roads* roads, const traffic_slot* cursor, float* x, float* y, float* heading);
// The right-hand lane offset at (x, y), fraction t of the edge a -> b, and its
// lane point (the centre point when 0 is returned).
float traffic_lane_tangent(const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t a, int32_t b,
                           float t, float x, float y, float z, float heading, float* lane_x, float* lane_y,
                           float* lane_z);

// --- driving -----------------------------------------------------------------------

// Sets the target speed of traffic car index from the other active cars of
// the first count slots and the player (optional).
void ai_traffic_follow(ai_car* cars, const traffic_slot* slots, const ai_roads* roads, int32_t index, int32_t count,
                       const ai_car* player);
// Drives one active slot one tick.
void ai_traffic_step(ai_car* car, traffic_slot* slot, const ai_roads* roads, const ai_world* world);

// --- loop racers ---------------------------------------------------------------------

// Loads the loop, puts the player at (x, y) on the ground facing it and places
// the four racers; 4, or 0 when the loop cannot be loaded.
int32_t load_circuit(const char* data_dir, const char* loop_name, const scene* sc, ai_path* path, ai_car* cars,
                     float player[3], float* player_heading, int32_t* start, float x, float y);
// Loads the loop and places the racers ahead of the node nearest the player.
int32_t load_roaming_circuit(const char* data_dir, const char* loop_name, const scene* sc, ai_path* path,
                             ai_car* cars, const float* player, int32_t* start);
void ai_grid(const ai_path* path, const scene* sc, ai_car* cars, int32_t start, float z);
// One step of racer index; reference is the player's progress in nodes.
void ai_step(ai_car* car, int32_t index, const ai_path* path, scene* sc, int32_t start, int32_t reference);

// --- route follower ------------------------------------------------------------------

struct ai_drive {
    const ai_path* path;  // not owned
    int32_t segment;
    int32_t direction;  // +1 in point order, -1 against it
    int32_t stalled;    // ticks without progress
    int32_t arrived;
    int32_t failed;
    int32_t closed;
    int32_t wraps;    // passes of a closed route's closing point
    float covered;    // metres along the route in the driving direction
    float best;
    float length;
    float mark;       // covered distance at the last sign of progress
    float off_route;
    float target[2];
    float target_heading;
    float target_speed;  // km/h
    float corridor;
};

struct drive_cmd {
    float throttle;
    float steering;
    uint32_t brake;  // 1: hold the car
};

int32_t ai_drive_join(ai_drive* drive, const ai_path* path, const float car[2], float heading, float radius);
int32_t ai_drive_init(ai_drive* drive, const ai_path* path, const float car[2], float heading);
// One command (written to cmd and returned); speed in metres per tick, signed
// along the heading.
drive_cmd* ai_drive_step(drive_cmd* cmd, ai_drive* drive, const float* car, float heading, float speed);
// Fraction 0..1 of the nearest point of segment a-b to p, and its distance.
float ai_projection(const float a[2], const float b[2], const float p[2], float* distance);
float ai_segment(const ai_path* path, int32_t segment);
// The point distance metres from (segment, fraction) along the route in the
// direction, and the route's heading there.
void ai_route_point(const ai_path* path, int32_t segment, float fraction, int32_t direction, float distance,
                    float point[2], float* heading);

// --- car-to-car contacts ---------------------------------------------------------------

// Separates every overlapping pair; the largest contact level of a pair with
// the player (0 when the player touched nothing).
float ai_car_contacts(ai_car** cars, int32_t count, const ai_world* world, const ai_car* player);
// Moves car from before to where it is in sub-steps against ground and walls.
void ai_contact_world(ai_car* car, const float before[3], const ai_world* world);
