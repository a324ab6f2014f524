// AI racers and traffic: the records other subsystems read or write.
#pragma once
#include <cstdint>

// One AI car, also the layout in which the player is handed to the car
// contacts. Positions in metres, speeds and velocities in metres per tick.
struct ai_car {
    float pos[3];
    float heading;  // radians
    float speed;    // forward speed
    float vel[2];
    float half_length;  // 2.2 is used when not above 1
    float half_width;   // 1.0 is used when not above 0.5
    float height;       // 1.6 is used when not above 1
    float mass;         // tonnes; 1.4 is used when not above 0
};

// The AI's route polyline; the holder owns and frees the points.
struct ai_path {
    float* points;  // x, y pairs
    int32_t count;
};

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
    AI_ROUTE_MAX_POINTS = 4096,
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
