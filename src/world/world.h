// The drivable city: the world record, the world's walk of a region bundle
// (the object rules are in world_object.h), load-time deduplication,
// collision classification and rule walls, the ground grid and every
// ground, wheel and sweep query, the world self-test, the wall queries and
// camera clip, knocked-down props, the city model (race events, navigation
// graph, districts) with its routing and race progress, the neighbourhood
// load with the bundle track collision, and the world texture binding.
//
// A neighbourhood load keeps its state in its own record; what it shares
// with the rest of the process is safe from the worker thread: the walker's
// counters (summed under a lock) and the collision source (set before any
// load, atomic). The ground queries read the active grid and run on the
// main thread only. A resident neighbourhood prepared on the worker thread
// builds its own ground grid but never queries the active one.
#pragma once
#include <atomic>
#include <cstdint>

#include "data/kz_mesh.h"
#include "data/kz_texture.h"
#include "world/world_instance.h"
#include "world/world_object.h"

struct ride_state;
struct wheel_support;

// ---- records -------------------------------------------------------------------

// What a load should build; caller-owned, may be null.
struct world_load_request {
    int32_t mode;  // nonzero: the instance world instead of the object walker
    float centre_x, centre_y;
    float radius;
    int32_t event_id;  // race event whose barrier groups are wanted, 0 free roam
};

enum { WORLD_MAX_REGIONS = 16, WORLD_REGION_NAME = 64 };

struct world_region {
    char name[WORLD_REGION_NAME];  // bundle name without extension
    uint8_t* data;                 // the whole bundle (released by the texture binding)
    int32_t size;
    tpk_index tpk;
    int32_t mesh0, mesh1;  // the region's meshes are scene items mesh0 .. mesh1 - 1
};

// One triangle of a square of the ground grid's triangle index: its scene
// mesh and its first index / 3.
struct ground_tri_entry {
    int32_t mesh;
    int32_t number;
};

// The picker's terms of one triangle of the triangle index (world_ground.cpp).
struct ground_tri_terms;

// The 64 m grid over the ground meshes of one scene. An all-zero grid is
// valid and empty. The grid owns its arrays.
struct ground_grid {
    scene_mesh* meshes;  // the gridded scene's item array at build time
    float origin_x, origin_y;
    int32_t cells_x, cells_y;
    int32_t* cell_start;  // cells_x * cells_y + 1 running offsets into list
    int32_t* list;        // scene mesh indices, ascending within each cell
    // Beside each list entry, a box (min x, min y, max x, max y) around the
    // mesh's own vertices, wide enough that no triangle outside it can pass
    // the picker's edge tolerance: lets a query skip meshes without reading
    // their triangles.
    float* list_box;
    // The triangle index: each cell cut into tri_split x tri_split squares
    // (rows of cells_x * tri_split); per square, the triangles of the meshes
    // its cell lists whose boxes reach into it, by mesh in list order, then
    // by triangle, so a query reads only the few triangles near its point.
    // Beside each entry, a box holding every point the picker's tolerance
    // accepts on its triangle, in steps of 1/256 of the square rounded
    // outward, as four runs like list_box's. tri_split 0: no index (it
    // would be too large); the queries read the mesh lists.
    int32_t tri_split;
    int32_t* tri_start;  // squares + 1 running offsets into tri
    ground_tri_entry* tri;
    uint8_t* tri_box;
    // Beside each entry, its triangle's plan terms as the picker takes them,
    // so a query rejects a triangle from one record, reading its corners
    // (for the height) only when it lies under the point. Filled a
    // square at a time on the square's first query (tri_ready per square: 0
    // not yet, 1 being filled, 2 filled; atomic, as a worker may query a
    // grid too), so the build and the squares nobody visits cost nothing.
    ground_tri_terms* tri_terms;
    uint8_t* tri_ready;
};

// One polygon of the bundle's own track collision.
struct tc_polygon {
    float corners[4][3];  // triangles 0-1-2 and 0-2-3, metres
    uint32_t region_word;
    int64_t source_offset;  // byte offset of the source record in the bundle
    uint64_t source_head;   // the record's first 8 bytes; the group index is its low byte
    uint8_t surface_id;
};

// A collision group record as stored (hash, five unread bytes, name).
struct tc_group {
    uint8_t bytes[32];
};

struct track_collision {
    tc_polygon* polygons;
    uint64_t local_count;
    uint64_t container_count;
    uint64_t source_count;
    tc_group groups[256];
    uint64_t group_count;
    uint64_t group_payload_offset;
    float grid_origin_x, grid_origin_y;
    int32_t grid_columns, grid_rows;
    int32_t* cell_starts;    // columns * rows + 1 entries
    int32_t* cell_polygons;  // polygon indices
};

// A grid over the plan boxes of a scene's meshes for the camera clip: each
// mesh is listed in every cell its box reaches, so a clip reads only the
// meshes near its path. Meshes the grid cannot place (a box not finite, or
// reaching too many cells) are listed apart and tried by every clip. An
// all-zero index is valid and lists nothing: the clip then reads every mesh.
struct camera_clip_index {
    const scene_mesh* meshes;  // the indexed scene's item array at build time
    const float* bounds;       // and the bounds the boxes came from
    int32_t mesh_count;
    double origin_x, origin_y, cell;
    int32_t cells_x, cells_y;
    int32_t* cell_start;  // cells_x * cells_y + 1 running offsets into list
    int32_t* list;        // mesh indices, ascending within each cell
    int32_t* loose;
    int32_t loose_count;
    // Per mesh, boxes around runs of its triangles (its own faces, then its
    // wall faces), so a clip passes over the runs away from its path. A
    // mesh's boxes are filled on the first clip that reads it (run_ready: 0
    // not yet, 1 being filled, 2 filled; atomic), so the build costs little;
    // a mesh whose version has moved on since (a prop knocked down) is read
    // triangle by triangle.
    int64_t* run_start;  // 2 * mesh_count + 1 running offsets into run_box
    float* run_box;      // min x, y, z, max x, y, z per run
    int32_t* run_version;  // the mesh's version its boxes were filled at
    uint8_t* run_ready;
};

// Everything read from the region bundles. Every pointer is owned by it and
// released by world_neighborhood_free, except the regions' bundle data and
// the common bundle (released by the texture binding) and a mapped master
// bundle (unmapped instead).
struct neighborhood {
    struct scene scene;  // the world meshes
    struct scene vista;  // backdrop meshes routed away from the drivable scene
    world_region rgn[WORLD_MAX_REGIONS];
    int32_t region_count;
    uint8_t* loc4dyntex;  // null when the file is missing
    int32_t loc4dyntex_size;
    uint8_t* master;
    int32_t master_size;
    tpk_index master_tpk;
    int32_t master_mapped;  // 1: read-only mapping, 0: heap
    uint8_t* common;
    int32_t common_size;
    tpk_index common_tpk;
    decoded_texture ground_texture;  // the bundle's grass texture, RGB only
    int32_t ground_texture_present;
    world_light* lights;
    int32_t light_count;
    int32_t light_capacity;
    float* mesh_bounds;  // min x, min y, max x, max y per scene mesh
    ground_grid grid;
    camera_clip_index clip_index;
    instance_selection selection;
    track_collision track;
    float request_x, request_y, request_radius;
};

// ---- the city part (filled by the city model) ------------------------------------

struct district {
    char code[4];
    int32_t node_count;
    float min_x, max_x, min_y, max_y;
    float centroid_x, centroid_y;
    float median_z;
};

struct event_info {
    char name[64];
    uint32_t flags;
    uint32_t value;
    int32_t mode;  // race_mode
    int32_t drift_variant;
};

struct race_event {
    int32_t id;  // 4000..7999
    char reg[8];
    int32_t circuit;
    event_info info;
    int32_t outline_count;  // 3..33
    int32_t length;         // units of 100 m
    float outline[33][2];
    float box[4];  // min x, max x, min y, max y
    int32_t node0, node1;
    int32_t record_offset;  // of its outline record in the route file it came from
};

struct nav_barrier {
    float x, y;
    float dir_x, dir_y;
    int32_t inside_node;
    int32_t outside_node;
};

struct race_gate {
    float x, y;
    float dir_x, dir_y;
    float half_width;
    int32_t nav_node;  // -1 when not snapped
};

struct start_slot {
    float x, y, z;
};

enum { RACE_MAX_GATES = 40, RACE_MAX_SLOTS = 24 };

// The race state of one racer; the AI copies it whole.
struct race_record {
    int32_t race_mode;
    float drift_value;
    float drift_total;
    float drift_pending;
    float drift_timer;
    float drift_slip;
    int32_t armed;
    int32_t event_row;
    int32_t lap;
    int32_t laps;
    int32_t next_gate;
    int32_t gates_cleared;
    int32_t finished;
    int32_t gate_count;
    race_gate gates[RACE_MAX_GATES];
    start_slot grid[RACE_MAX_SLOTS];
    int32_t slot_count;
    int32_t authored_grid;
    float grid_heading;
    float last_x, last_y;
    int32_t have_last;
    int32_t failure_kind;  // the race flow's ending: 0 none, 1 engine blown, 2 wrecked
};

enum { WORLD_MAX_DISTRICTS = 24, WORLD_MAX_EVENTS = 128, WORLD_MAX_BARRIERS = 2048 };

// A grid over the nav nodes for the district look-up: each node with finite
// coordinates in the cell it lies in. An all-zero grid is valid and empty
// (the look-up then reads every node).
struct node_grid {
    const float* nodes;  // the gridded node array and its count at build time
    int32_t node_count;
    double origin_x, origin_y, cell;
    int32_t cells_x, cells_y;
    int32_t* cell_start;  // cells_x * cells_y + 1 running offsets into list
    int32_t* list;        // node indices, ascending within each cell
};

struct world_city {
    district districts[WORLD_MAX_DISTRICTS];
    int32_t district_count;
    int32_t* node_district;
    node_grid district_grid;  // built with node_district
    float* nav_nodes;  // x, y pairs
    int32_t node_count;
    int32_t* edges;  // a, b pairs
    int32_t edge_count;
    float extent[4];  // min x, max x, min y, max y
    int32_t* adj_start;
    int32_t* adj_links;
    int32_t link_count;
    race_event events[WORLD_MAX_EVENTS];
    int32_t event_count;
    int32_t* node_event;
    uint8_t* corridor_mask;
    nav_barrier barriers[WORLD_MAX_BARRIERS];
    int32_t barrier_count;
    int32_t mode;  // 0 free roam, 1 race corridor
    int32_t mode_event;
    int32_t masked_links;
    race_record player;
};

struct world {
    struct neighborhood neighborhood;
    world_city city;
};

// Releases the neighbourhood part and zeroes it; null is ignored.
void world_neighborhood_free(world* w);
// Frees every mesh's arrays and the item array, and zeroes the scene.
void world_scene_free(scene* sc);
// Per-mesh ground bounds {min x, min y, max x, max y} ({1e30, 1e30, -1e30,
// -1e30} without vertices), widened by the extra wall vertices of wall-mode
// meshes; malloc'ed, null on failure or for an empty scene.
float* world_mesh_bounds_build(const scene* sc);

// ---- the world's walk of a region ------------------------------------------------

// The world's walk of one region bundle: the known keys (at most 16384 are
// kept) and the vista scene for this walk, the world's own counters.
// Returns the number of meshes added to sc.
int32_t world_walk_region(const uint8_t* bundle, int32_t size, scene* sc, scene* vista, const uint32_t* keys,
                          int32_t key_count);
// The world walker's counters so far.
kz_walk_counts world_walk_counts(void);

// ---- load-time deduplication -------------------------------------------------

int kz_mesh_content_cmp(const scene_mesh* a, const scene_mesh* b);
// Removes exact duplicates from nb's scene (first copy in load order kept)
// and remaps the regions' mesh ranges. Returns the number dropped, -1 when
// its scratch could not be allocated (the scene is left as it was).
int32_t world_dedup(neighborhood* nb);

// ---- collision classification and rule walls ------------------------------------

struct collision_rule {
    uint32_t kind;  // 0 by 32-bit name key, 1 by 64-bit mesh key, 2 free-standing wall
    uint64_t key;
    float height;
    uint32_t point_count;
    const float* points;  // x, y, z triples, world metres
};

struct collision_edit_set {
    const char* region;
    int32_t rule_count;
    const collision_rule* rules;
};

extern const collision_edit_set city_collision_edits;

enum { WORLD_COLLISION_LEGACY = 0, WORLD_COLLISION_BUNDLE = 1 };

int world_collision_init_source(uint32_t source);
void world_collision_init(void);
// The active source (bundle track walls by default).
uint32_t world_collision_source(void);
int wce_wall(scene_mesh* mesh, const collision_rule* rule, int32_t new_mesh);
// 64-bit content hash of a mesh (name field, texture key, vertices, indices).
uint64_t world_mesh_content_hash(const scene_mesh* mesh);
// Collision modes, not-ground flags and wall heights for every mesh of the
// neighbourhood, the boundary walls, then the rule walls; bundle is the name
// the neighbourhood was loaded as. 1 on success, 0 on failure (fails the load).
int world_collision_classify(neighborhood* nb, const char* bundle);

// ---- ground grid and ground picking ----------------------------------------------

typedef int32_t wsurf_kind;
enum { WSURF_NONE = 0, WSURF_ROAD = 1, WSURF_TERRAIN = 2 };

struct ground_hit {
    int32_t mesh;  // scene mesh index, -1 for none
    int32_t tri;   // first index / 3, -1 for none
    wsurf_kind kind;
    float z;
    float normal[3];  // unit, normal z >= 0
};

enum { WORLD_GROUND_CELL = 64, WORLD_GROUND_MAX_CANDIDATES = 512 };

// The active grid: never null; &g_empty_grid when none is active. Atomic,
// because a grid freed on the worker thread is compared with it.
extern std::atomic<ground_grid*> g_active_grid;
extern ground_grid g_empty_grid;

// The most threads a grid build's triangle index may use (the calling one
// included; 1: it alone). The index is the same whatever the number.
extern std::atomic<int32_t> g_ground_index_workers;

int world_ground_grid_build(ground_grid* grid, const scene* sc, const float* bounds);
void world_ground_grid_free(ground_grid* grid);

wsurf_kind world_ground_at(const scene* sc, float x, float y, float ref_z, float* out_z);
wsurf_kind world_ground_pose(const scene* sc, float x, float y, float ref_z, float* out_z, float out_normal[3]);
wsurf_kind world_ground_hit(const scene* sc, float x, float y, float ref_z, ground_hit* out);
// The same query through a given grid instead of the active one (a grid
// built over sc answers as the full scan would, only faster).
wsurf_kind world_ground_hit_on(const ground_grid* grid, const scene* sc, float x, float y, float ref_z,
                               ground_hit* out);
float world_ground_z(const scene* sc, float x, float y, float ref_z);
int world_ground_patch_normal(const scene* sc, float x, float y, float heading, float front, float rear,
                              float half_width, const ground_hit* centre, float out_normal[3]);
// The triangle picker over a contiguous candidate list; map gives each
// candidate's scene index (null: the candidate's own index).
wsurf_kind wg_pick(const scene_mesh* meshes, int32_t count, const int32_t* map, float x, float y, float ref_z,
                   float* out_z, float* out_normal, ground_hit* out_hit);

// ---- wheel support, ride gather and ground sweep -----------------------------------

// Reason codes of a wheel support query.
enum {
    WHEEL_SUPPORTED = 0,
    WHEEL_GROUND_ABOVE = 1,
    WHEEL_GROUND_BELOW = 2,
    WHEEL_NO_GROUND = 3,
};

wsurf_kind world_wheel_support(const scene* sc, float x, float y, float ref_z, float up, float down,
                               ground_hit* support, ground_hit* nearest, int32_t* reason);
int32_t world_ride_gather(const scene* sc, const float body[3], float heading, const float displacement[2],
                          float heading_before, const ride_state* ride, wheel_support* support, ground_hit hits[4],
                          ground_hit nearest[4], int32_t reasons[4]);
float world_ground_sweep(const scene* sc, const float from[3], const float to[3], ground_hit* out);

// ---- self-test -------------------------------------------------------------------

// Checks the ground picker on two built-in scenes; a failed check prints its
// condition and ends the program. Returns 1.
int world_ground_selftest(void);

// ---- the neighbourhood load ------------------------------------------------------

// An authored light record (chunk 0x135003, 96 bytes after the 0x11 filler).
enum : uint32_t { KZ_LIGHTS = 0x135003u };
enum {
    KZ_LIGHT_RECORD = 96,
    KZ_LIGHT_TYPE_AT = 7,  // only type 1 is used
    KZ_LIGHT_COLOUR_AT = 12,
    KZ_LIGHT_POS_AT = 16,  // x, y, z
    KZ_LIGHT_RADIUS_AT = 28,
    KZ_LIGHT_INNER_AT = 48,
    KZ_LIGHT_SCRATCH = 8192,  // distinct lights one bundle may author
    WORLD_LIGHT_START_CAPACITY = 256,
};

// Region bundles above 8 MiB and below 60 MiB get the master bundle mapped.
enum { WORLD_MASTER_MIN = 0x800001, WORLD_MASTER_MAX = 0x3BFFFFF };
#define WORLD_GROUND_TEXTURE "TRN_GRASSC"

// A scripted object's size, read beside a region's collision groups.
struct scripted_def {
    char name[32];
    uint32_t key;
    float size_x, size_y;
    float height;
};

// Collects the bundle's distinct authored lights of [start, end) into out
// (room for KZ_LIGHT_SCRATCH), *count of them. 1, or 0 on a chunk that
// overruns its range, nesting deeper than 64 levels or too many lights.
int kz_light_walk(const uint8_t* bundle, int32_t start, int32_t end, world_light* out, int32_t* count);

// Fills only the neighbourhood part from the tracks folder: one bundle, or
// every STREAM bundle for "ALL". Returns its mesh count, 0 on failure (what
// was built is kept in the world for world_neighborhood_free).
int32_t world_neighborhood_load(world* w, const char* tracks, const char* bundle, const world_load_request* request);
// The scripted objects of the loaded regions' group files; the count written.
int32_t world_scripted_defs(const world* w, const char* tracks, scripted_def* out, int32_t capacity);

// ---- bundle track collision --------------------------------------------------------

enum : uint32_t {
    KZ9_TC_GROUPS = 0x3412Fu,        // collision groups, in the companion bundle
    KZ9_TC_CONTAINER = 0x80034130u,  // track collision of the region bundle
    KZ9_TC_HEADER = 0x34131u,
    KZ9_TC_POLYGONS = 0x34134u,
    KZ9_TC_CELL_LISTS = 0x34136u,
    KZ9_TC_CELLS = 0x34137u,
};
enum {
    KZ9_TC_GROUP_SIZE = 32,
    KZ9_TC_GROUP_NAME_AT = 9,
    KZ9_TC_GROUP_NAME_LEN = 23,
    KZ9_TC_MAX_GROUP_BYTES = 8223,
    KZ9_TC_MAX_GROUPS = 256,
    KZ9_TC_HEADER_SIZE = 48,
    KZ9_TC_HEADER_COLUMNS_AT = 4,  // u16
    KZ9_TC_HEADER_ROWS_AT = 6,     // u16
    KZ9_TC_HEADER_FLOATS_AT = 8,   // two f32 that must be finite
    KZ9_TC_HEADER_MIN_AT = 16,     // f32 x, y, z
    KZ9_TC_HEADER_MAX_AT = 32,
    KZ9_TC_POLYGON_SIZE = 32,
    KZ9_TC_POLY_GROUP_AT = 0,
    KZ9_TC_POLY_SURFACE_AT = 2,
    KZ9_TC_POLY_BASE_AT = 4,    // i16 metres
    KZ9_TC_POLY_MARK_AT = 6,    // i16, must be -1
    KZ9_TC_POLY_X_AT = 8,       // i16 x 4, 1/8 m
    KZ9_TC_POLY_Y_AT = 16,      // i16 x 4, 1/8 m
    KZ9_TC_POLY_Z_AT = 24,      // i16 x 4, 1/256 m above the base
    KZ9_TC_XY_UNITS = 8,
    KZ9_TC_Z_UNITS = 256,
    KZ9_TC_CELL_SIZE = 4,       // u16 first, u16 count
    KZ9_TC_CELL_LIST_SIZE = 4,  // u16 polygon index, 2 bytes not read
    KZ9_TC_GRID_METRES = 32,
    KZ9_TC_MAX_CELLS = 0x4000000,
    // Cell references of the polygon grid at most: a few per polygon in a
    // real track; hostile polygons each spanning the whole grid would ask
    // for gigabytes of lists from a bundle of a megabyte.
    KZ9_TC_MAX_REFS = 0x4000000,
};
#define KZ9_TC_BOX_SLACK 0.001f
#define KZ9_TC_WALL_HEIGHT 0.3f
#define KZ9_TC_WALL_NAME "BUN_TRACK_POLYGON"
// Seed of the 64-bit polygon key, and its tag ("KZ9POLY" and a zero byte,
// stored backwards).
#define KZ9_POLY_KEY_SEED 0x14650FB0739D0383ull
#define KZ9_POLY_TAG 0x4B5A39504F4C5900ull

// The state of the collision group walk; any format error clears ok.
struct kz9_tc_group_state {
    int32_t ok;
    int32_t chunks;  // 0x3412F chunks met (only the first is parsed)
    tc_group groups[KZ9_TC_MAX_GROUPS];
    uint64_t group_count;
    uint64_t payload_offset;
};

// The state of the polygon walk; any format error clears ok.
struct kz9_tc_state {
    int32_t ok;
    const tc_group* groups;
    uint64_t group_count;
    int32_t clip;      // with the square below
    float square[4];   // min x, min y, max x, max y
    tc_polygon* polygons;
    uint64_t count, capacity;
    uint64_t containers;
    uint64_t source_count;
};

int kz9_tc_groups_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);
int kz9_tc_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);
// The grid cells {x0, x1, y0, y1} a polygon is listed in.
void kz9_tc_index_cells(const tc_polygon* polygon, float origin_x, float origin_y, int32_t columns, int32_t rows,
                        int32_t out[4]);
// The 64-bit key of the wall made from a polygon.
uint64_t kz9_polygon_key(uint32_t bundle_hash, int64_t source_offset);
// The track collision step of a neighbourhood load (after the collision
// classification): polygons, grid, event filter and wall meshes. 1, or 0
// with its message printed and no track collision kept.
int world_track_collision(neighborhood* nb, const char* tracks, const char* bundle, const world_load_request* request);

// ---- world texture binding and cache (world_textures.cpp) --------------------------
// Needs a rendering backend: the uploads go through the rendering interface.

// The district light sprites' texture.
enum : uint32_t { WORLD_LIGHT_SPRITE_KEY = 0x17E5EBD2u };

enum { TEXCACHE_EMPTY = 0, TEXCACHE_BOUND = 1, TEXCACHE_FAILED = 2, TEXCACHE_START = 2048 };

struct texture_cache_entry {
    uint32_t key;
    uint32_t texture;    // rhi_handle
    uint8_t draw_class;  // tex_mode
    uint8_t state;       // TEXCACHE_*
    uint32_t build;      // id of the run that last emitted it
    uint32_t pass;       // id of the region visit that last tried it
};

// The process-wide cache (open addressing, a power of two from 2048 up).
extern texture_cache_entry* g_texcache;
extern int32_t g_texcache_cap;
extern int32_t g_texcache_used;
extern int32_t g_texbind_build;
extern int32_t g_texbind_pass;
// Set and read by the program driver.
extern int32_t g_world_texaudit;  // nonzero prints the TEXFAIL and TEXSOURCE lines
extern int32_t g_world_texmiss;   // keys not found
extern int32_t g_world_texnoise;  // decodes rejected as noise

enum { TEXBIND_REGIONS = 0, TEXBIND_COMMON = 1, TEXBIND_DONE = 2 };

// A stepwise binding of one neighbourhood; caller-owned, zeroed to start.
struct texture_bind_cursor {
    int32_t pass;    // TEXBIND_*
    int32_t region;
    int32_t item;
    int32_t result;  // entries emitted, -1 after a fatal failure
    int32_t build;   // 0 until the first step
    int32_t pass_id; // 0 at the start of each region visit
};

// Per mesh of sc, the handle bound for its texture key among the count
// bound entries (the first entry of a key wins; 0 when it is not bound)
// and, when classes and out_classes are given, that texture's draw class
// for a mesh whose texture is known (else 0).
void world_mesh_textures(const scene* sc, const uint32_t* keys, const uint32_t* handles, const uint8_t* classes,
                         int32_t count, uint32_t* out_textures, uint8_t* out_classes);
// The handle bound for one key: the first entry with it, 0 when none.
uint32_t world_bound_handle(const uint32_t* keys, const uint32_t* handles, int32_t count, uint32_t key);

// Binds every texture key of the neighbourhood at once: the number of
// (key, handle, class) entries written from index 0, or -1 on a fatal failure.
int32_t world_bind_textures(neighborhood* nb, uint32_t* keys, uint32_t* handles, uint8_t* classes, int32_t capacity);
// At most budget decode attempts: 1 done, -1 failed, 0 budget used up (or a
// budget <= 0). Finishing releases the regions' bundles and the common bundle.
int world_bind_textures_step(neighborhood* nb, uint32_t* keys, uint32_t* handles, uint8_t* classes, int32_t capacity,
                             texture_bind_cursor* cursor, int32_t budget);
// Destroys every bound texture and empties the cache.
void world_texture_cache_clear(void);
// 1 when an RGB image looks like noise rather than a picture.
int kz_tex_noise(uint32_t width, uint32_t height, const uint8_t* rgb);

// ---- walls and camera clip ---------------------------------------------------------
// Body walls, the point push, the clear test and the ground-step hook work on
// the active grid's scene only and look only at its ground meshes.

struct wall_contact;
struct chassis_bounds;

// The first wall that pushed.
struct wall_probe {
    int32_t mesh;  // scene mesh index, -1 for none
    int32_t triangle;
    float normal_z;  // z of the face's unit normal as wound, 0 when degenerate
    float zmin, zmax;
    float distance;  // horizontal distance from the body or point to the wall
};

// Rail census of the point push, kept only while world_rail_census is set:
// row 0 ROAD faces, row 1 TERRAIN faces; column = bucket of the face's z span
// (< 0.5, 1, 1.5, 2, 3, 5, 10, above).
extern int32_t world_rail_census;
extern int32_t world_rc_cand[2][8];
extern int32_t world_rc_push[2][8];
extern float world_rc_min[2];  // smallest candidate span, 1e30 at start
extern float world_rc_max[2];  // largest, -1e30 at start

// Pushes the body out of the steep faces of the ground meshes within its
// reach; 1 when a face pushed. position x, y, z; velocity in metres per tick.
int world_body_wall_push(const scene* sc, float position[3], float velocity[2], float heading,
                         const chassis_bounds* bounds, float zlo, float zhi, wall_probe* probe);
// Moves the body from start to the target in position in steps of at most
// 0.25 m, resolving the obstacle walls (when boxes and mesh indices are
// given) and the ground faces at each step; position holds the resolved
// position afterwards, dz is the body's vertical travel during the move.
// Returns the obstacle contacts recorded; push_count gets the pushing steps.
int32_t world_body_walls_move(scene* sc, const float start[2], float position[3], float velocity[2], float heading,
                              const chassis_bounds* bounds, float zlo, float zhi, float dz, const float* boxes,
                              const float* bands, int32_t count, const int32_t* mesh_indices, wall_contact* contacts,
                              int32_t capacity, wall_probe* probe, int32_t* push_count);
// 1 when a square footprint at the point touches no ground face.
int world_wall_clear_at(const scene* sc, float x, float y, float z, float half_size);
// Pushes a point out of the rail-like faces of its grid cell; 1 when pushed.
int world_wall_push(const scene* sc, float point[3], float radius, wall_probe* probe);
// Nonzero when the wall face between the body at (x, y, z) and the wall point
// is only a rise in the ground (the physics' wall_buried_fn).
int world_wall_buried(const scene* sc, float x, float y, float z, float wx, float wy, float z_top);
// Sweeps a sphere from the target toward the eye and stops it at the first
// geometry; moves the eye there and returns the fraction 0..1 of the way.
// mesh_bounds: the neighbourhood's per-mesh bounds, or null.
float world_camera_clip(const scene* sc, const float* mesh_bounds, const float target[3], float eye[3], float radius);
// The same clip reading the meshes through an index of sc and mesh_bounds
// (null, or built for another scene or bounds: every mesh is read).
float world_camera_clip_indexed(const scene* sc, const float* mesh_bounds, const camera_clip_index* index,
                                const float target[3], float eye[3], float radius);
// Builds the index of a scene's meshes from their bounds (null bounds: an
// empty index). Returns 1, or 0 without memory (the index is then empty).
int world_camera_clip_index_build(camera_clip_index* index, const scene* sc, const float* mesh_bounds);
void world_camera_clip_index_free(camera_clip_index* index);

// ---- knocked-down props ---------------------------------------------------------------
// Meshes sharing a nonzero group key fall over together when a car hits them
// hard enough. Main thread only.

struct knockdown {
    uint64_t group_key;
    float pivot_x, pivot_y;  // a point of the hinge line
    float pivot_z;
    float dir_x, dir_y;  // unit horizontal direction the top falls toward
    float angle;         // 0 .. pi/2
};

extern float g_world_prop_impact_kmh;  // 12

// The physics' prop_impact_fn: 0 solid, 1 knocked down by this hit, 2 down already.
int world_prop_impact(scene* sc, int32_t mesh, float speed, float nx, float ny);
void world_props_step(float dt);
void world_props_reset(void);
// Rotates a prop mesh's vertices to its group's fall angle; 1 when rewritten.
int world_prop_update_mesh(scene_mesh* mesh);
// The knockdowns held (for reports and tests).
int32_t world_props_count(void);
const knockdown* world_props_get(int32_t index);

// ---- city model and navigation graph -----------------------------------------------

enum : uint32_t {
    WORLD_CHUNK_OUTLINES = 0x3414C,
    WORLD_CHUNK_ROUTE_POINTS = 0x34148,
    WORLD_CHUNK_EVENT_INFO = 0x34201,
    WORLD_CHUNK_MARKERS = 0x34146,
};

enum {
    // Event outline, 272 bytes.
    WORLD_OUTLINE_SIZE = 272,
    WORLD_OUTLINE_ID = 0,      // u16
    WORLD_OUTLINE_COUNT = 2,   // byte, 3..33 used
    WORLD_OUTLINE_CIRCUIT = 3,  // byte
    WORLD_OUTLINE_LENGTH = 5,  // byte, units of 100 m
    WORLD_OUTLINE_POINTS = 8,  // 33 x (f32 x, f32 y)
    WORLD_OUTLINE_MAX_POINTS = 33,
    WORLD_OUTLINE_MIN_POINTS = 3,
    WORLD_OUTLINE_LEAVES = 4,
    // Route point, 24 bytes; only x and y are read by the world.
    WORLD_ROUTE_POINT_SIZE = 24,
    WORLD_ROUTE_POINT_LEAVES = 8,
    WORLD_ROUTE_FIRST = 4000,
    WORLD_ROUTE_LAST = 7999,
    // Event info of the global bundle, 296 bytes.
    WORLD_EVENT_INFO_SIZE = 296,
    WORLD_EVENT_INFO_NAME = 0,  // 64 bytes, must hold a NUL
    WORLD_EVENT_INFO_SELECTOR = 128,  // u32, drift variant when 1
    WORLD_EVENT_INFO_ID = 140,        // u32
    WORLD_EVENT_INFO_FLAGS = 148,     // u32
    WORLD_EVENT_INFO_VALUE = 152,     // u32, at most 100000
    // The city map picture of the event (the HUD reads it): f32 world x and
    // y of its top left corner, f32 world units across it.
    WORLD_EVENT_INFO_MAP_X = 180,
    WORLD_EVENT_INFO_MAP_Y = 184,
    WORLD_EVENT_INFO_MAP_SCALE = 188,
    WORLD_EVENT_INFO_LEAVES = 8,
    WORLD_EVENT_INFO_MAX_VALUE = 100000,
};

constexpr float WORLD_ROUTE_COORD_LIMIT = 100000.0f;  // route points: within +-
constexpr float WORLD_ROUTE_JOIN = 120.0f;            // consecutive points joined up to
constexpr float WORLD_WELD_DISTANCE = 5.0f;

// race_mode values.
enum {
    RACE_UNKNOWN = 0,
    RACE_CIRCUIT = 1,
    RACE_SPRINT = 2,
    RACE_DRAG = 3,
    RACE_DRIFT = 4,
    RACE_SHORT_CIRCUIT = 5,
    RACE_KZC = 6,
};
const char* world_race_mode_name(int32_t mode);

// Builds a city part from the route files and the global bundle, with the
// regions and meshes of source's neighbourhood, and writes it over out
// (whatever out held is not freed); region is only checked for presence.
// Returns the node count.
int32_t world_city_load(world_city* out, const world* source, const char* tracks, const char* region);
// Frees the city's arrays and zeroes the whole city part; null is ignored.
void world_city_free(world* w);
int32_t world_load_events(world* w, const char* tracks);
int32_t world_load_nav(world* w, const char* tracks);
// The event info of an event id in a global bundle; 1 found, 0 not (out unchanged).
int kz_event_info(const uint8_t* bundle, int32_t size, int32_t event_id, event_info* out);
// Mode 1 with a valid event row arms that event's race corridor, anything
// else restores free roam. Returns the barrier count.
int32_t world_set_mode(world* w, int32_t mode, int32_t row);

// The buffer readers under the file loops (also what the fuzz targets drive).
// Outline records of one route file into w's events (at most 128 in all);
// returns the events added.
int32_t world_read_outlines(world* w, const uint8_t* data, int32_t size, const char* reg);
// Route points of one route file appended as nav nodes and edges; returns
// the nodes added, -1 when the node arrays cannot grow.
int32_t world_read_route_points(world* w, const uint8_t* data, int32_t size);
// Welding and the routing adjacency over w's nodes and edges.
int32_t world_city_link(world* w);

// ---- routing --------------------------------------------------------------------------

struct nav_heap_entry {
    float key;
    int32_t node;
};
void heap_push(nav_heap_entry* heap, int32_t* size, nav_heap_entry entry);

// The node nearest to (x, y) (corridor ignored), -1 without nodes.
int32_t world_nav_nearest(const world* w, float x, float y);
// A* from one node to another; writes at most capacity nodes, start first,
// and returns their number, 0 when there is no route. length (optional) is
// 0 at once and the route's length on success.
int32_t world_route(const world* w, int32_t from, int32_t to, int32_t* out_nodes, int32_t capacity, float* out_length);

// ---- race gates, start grid and progress -------------------------------------------------

enum {
    WORLD_MARKER_HEAD = 16,  // payload bytes before the first record
    WORLD_MARKER_SIZE = 48,
    WORLD_MARKER_TYPE = 0,     // u32
    WORLD_MARKER_SLOT = 4,     // u32
    WORLD_MARKER_X = 8,        // f32 x, y, z
    WORLD_MARKER_HEADING = 24,  // u16, 65536 per turn
    WORLD_MARKER_EVENT = 28,   // u32
    WORLD_MARKER_READ_END = 56,  // a record is read while the payload holds 56 + 48 k bytes
    WORLD_MARKER_LEAVES = 4,
};
enum : uint32_t {
    WORLD_MARKER_START = 0x8E55C895u,
    WORLD_MARKER_NOT_START_A = 0x6A56B90Au,
    WORLD_MARKER_NOT_START_B = 0xEEC70374u,
};
constexpr float WORLD_GATE_HALF_WIDTH = 22.0f;

// The AI's route polyline; the holder owns and frees the points.
struct ai_path {
    float* points;  // x, y pairs
    int32_t count;
};
enum { AI_ROUTE_MAX_POINTS = 4096 };  // the longest route a course is built or bound on

// Arms the player's race on an event row; returns the gate count (0 when
// the row is not an event).
int32_t world_race_start(world* w, const char* tracks, int32_t row, int32_t laps);
void world_race_stop(world* w);
void world_race_begin(race_record* r, float x, float y);
// The player's step: 1 when a gate was crossed (with the race lines).
int world_race_update(world* w, float x, float y);
// An opponent's step on its own copy; no lines.
int world_race_progress_update(race_record* r, int32_t circuit, float x, float y);
float world_race_progress_value(const race_record* r, float x, float y);
// Re-binds an opponent's gates to its route; 1 on success, else the record
// is unchanged.
int world_race_bind_course(race_record* r, const ai_path* route, float min_half_width);
// Whether a start slot can carry a car, and its height; the event must be
// given but is only checked for presence.
int world_race_grid_ground(const scene* sc, const race_event* event, const start_slot* slot, float* out_z);
// The start markers of an event from every region's marker file; sorted by
// slot index (sorted nonzero) or in reading order. Returns the slot count.
int32_t race_load_grid_named(const world* w, const char* tracks, int32_t event_id, start_slot slots[RACE_MAX_SLOTS],
                             int sorted, float* out_heading);
// A start grid being read: the markers of one event, by slot index or in
// reading order.
struct race_grid_read {
    int32_t event_id;
    int32_t sorted;
    start_slot slots[RACE_MAX_SLOTS];
    int32_t slot_index[RACE_MAX_SLOTS];  // the marker's slot index, per held slot
    int32_t count;
    float heading;  // of the marker at position 0
};
// Adds the start markers of one marker file (its 0x34146 leaves) to the grid.
void race_read_markers(race_grid_read* grid, const uint8_t* data, int32_t size);
// The gate step; 1 on a crossing. log prints the race lines.
int race_progress_update(race_record* r, int32_t circuit, int32_t event_id, float x, float y, int log);

// ---- districts ------------------------------------------------------------------------

int32_t world_build_districts(world* w);
int32_t world_district_at(const world* w, float x, float y, float max_distance);
const char* world_district_name(const char* code);

// ---- activation and load entry points ------------------------------------------------

// Makes grid the active ground grid and installs the world's physics hooks
// (world_prop_impact, world_wall_buried); a null grid activates the empty
// grid and clears both hooks.
void world_ground_grid_activate(ground_grid* grid);
// Zeroes the whole world record (releasing nothing it held), loads the
// neighbourhood, activates its grid with the hooks and builds the city part
// from the tracks folder, also after a failed neighbourhood load. Returns
// the neighbourhood's mesh count (0 on failure, or at once, with the empty
// grid of the zeroed record activated, when a name is null).
int32_t world_load(world* w, const char* tracks, const char* bundle);
int32_t world_load_ex(world* w, const char* tracks, const char* bundle, const world_load_request* request);
