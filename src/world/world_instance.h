// The instance world of a region: its tables (sections with their model and
// placement tables in the STREAM bundle, region outlines and scenery groups
// in the companion bundle) and the walks and queries over them; the models
// that placements stamp into the world and the copy of one mesh under a
// placement's matrix; and the build of one home region's world for a race
// event.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"

// Chunk ids.
enum : uint32_t {
    WINST_SECTION = 0x80034100u,    // section container
    WINST_SECTION_HEADER = 0x34101u,
    WINST_MODEL_TABLE = 0x34102u,
    WINST_PLACEMENT_TABLE = 0x34103u,
    WINST_REGIONS = 0x80034150u,    // top-level outline container
    WINST_REGION_OUTLINE = 0x34152u,
    WG_MEMBERS = 0x34107u,          // scenery member table
    WG_GROUPS = 0x34108u,           // scenery group table
};

// Record layouts: sizes and byte offsets inside one record.
enum {
    WINST_SECTION_HEADER_MIN = 16,
    WINST_SECTION_ID_AT = 12,

    WINST_MODEL_SIZE = 68,
    WINST_MODEL_NAME_LEN = 32,
    WINST_MODEL_KEYS_AT = 32,  // three u32

    WINST_PLACEMENT_SIZE = 64,
    WINST_PL_BOX_MIN_AT = 0,  // three f32
    WINST_PL_BOX_MAX_AT = 12,
    WINST_PL_MODEL_AT = 24,  // u16
    WINST_PL_KEY_AT = 26,    // u16
    WINST_PL_TRANSLATION_AT = 32,
    WINST_PL_ROTATION_AT = 44,  // nine i16, three columns of three
    WINST_ROTATION_ONE = 8192,  // rotation value of 1.0

    WINST_REGION_HEAD = 36,  // record bytes before the points
    WINST_REGION_ID_AT = 8,
    WINST_REGION_COUNT_AT = 10,
    WINST_REGION_BOUNDS_AT = 12,  // min x, min y, max x, max y
    WINST_REGION_POINT_SIZE = 8,
    WINST_REGION_MAX_POINTS = 64,

    WG_MEMBER_SIZE = 8,
    WG_MEMBER_SECTION_AT = 0,
    WG_MEMBER_INDEX_AT = 2,
    WG_MEMBER_KEY_AT = 4,
    WG_MEMBER_GROUPS_AT = 6,
    WG_MAX_MEMBERS = 65536,

    WG_GROUP_HEAD = 52,  // record bytes before the member indices
    WG_GROUP_NAME_AT = 8,
    WG_GROUP_NAME_LEN = 32,
    WG_GROUP_HASH_AT = 40,
    WG_GROUP_COUNT_AT = 48,

    WINST_MAX_DEPTH = 64,  // nested container levels a walk accepts
    WINST_SECTION_IDS = 65536,
};

// Bytes of a group record listing n members: 52 + 2n rounded up to 4.
static inline int64_t wg_group_record_size(int64_t members) { return (2 * members + 55) & ~(int64_t)3; }

struct winst_section {
    int32_t id;
    const uint8_t* models;  // into the bundle
    int32_t model_count;    // at least 1
    const uint8_t* placements;
    int32_t placement_count;
};

struct winst_placement {
    uint16_t model_index;
    uint16_t placement_key;
    uint32_t model_keys[3];  // of the model record; zero from the decoder alone
    int32_t placement_id;    // section id x 65536 + placement index
    uint8_t fence;           // set by the walk
    float box_min[3];
    float box_max[3];
    float matrix[16];  // column-major; translation in elements 12..14
};

struct region_polygon {
    int32_t id;
    float bounds[4];  // min x, min y, max x, max y
    float* points;    // owned: x, y pairs
    int32_t point_count;
};

struct wg_selection_entry {
    uint16_t section_id;
    uint16_t placement_index;
    uint16_t placement_key;
    uint8_t flags;  // WG_FLAG_*, set by the event build
    uint8_t checked;
};

// Entries sorted by section id, then placement index.
struct wg_selection {
    wg_selection_entry* entries;
    int32_t count;
};

enum {
    WG_FLAG_HIDE = 1,
    WG_FLAG_SHOW = 2,
    WG_FLAG_EVENT = 4,
    WG_FLAG_SMOKEABLE = 8,
};

// What a section walk counts; the caller adds them into its own summary.
struct winst_walk_counts {
    int32_t seen;      // every placement of every walked section
    int32_t in_range;  // box touching the circle
    int32_t rejected;  // model index outside the section's model table
    int32_t hidden;    // hidden by the selection
};

// Returning 0 aborts the walk.
typedef int (*winst_placement_fn)(const winst_placement* placement, const char* model_name, void* user);

// The caller's context of one section walk.
struct winst_walk {
    const uint8_t* section_map;  // one byte per section id, or null for every section
    int32_t map_length;
    int32_t focus_id;
    int32_t focus_found;  // set to 1 when a section with the focus id is met
    float centre_x, centre_y, radius;
    winst_placement_fn callback;
    void* user;
    winst_walk_counts* counts;     // may be null
    const wg_selection* selection;  // may be null
};

struct wg_tables {
    const uint8_t* members;
    int32_t members_size;
    const uint8_t* groups;
    int32_t groups_size;
    int32_t flags;  // bit 0: member table found, bit 1: group table found
};

// 1..65535, or 0 when the text is empty, has a non-digit, is 0 or exceeds 65535.
int32_t wg_numeric_id(const char* text);
// The numeric id after "BARRIERS_" or "PLAYER_BARRIERS_", else 0.
int32_t wg_event_id(const char* group_name);

// Whole records of a table payload, from its first byte when the size is a
// multiple of the record size, else after its leading 0x11 bytes. 1 or 0.
int winst_fixed_records(const uint8_t* payload, int32_t size, int32_t record_size, const uint8_t** out_records,
                        int32_t* out_count);
// Parses the payload [start, end) of a section container. 1 or 0.
int winst_parse_section(const uint8_t* bundle, int32_t start, int32_t end, winst_section* out);
int winst_decode_placement(const uint8_t* record, int32_t size, winst_placement* out);
// Walks the sections of [start, end), calling the walk's callback for every
// placement in range. 1, or 0 on a malformed chunk, a section that does not
// parse, containers nested deeper than 64 levels or a callback returning 0.
int winst_walk_sections(const uint8_t* bundle, int32_t start, int32_t end, winst_walk* walk);
// Marks map[id] for every section id of [start, end). 1 or 0.
int winst_mark_section_ids(const uint8_t* bundle, int32_t start, int32_t end, int depth,
                           uint8_t map[WINST_SECTION_IDS]);
// Finds the member and group tables (each at most once). 1 or 0.
int wg_find(const uint8_t* bundle, int32_t size, int depth, wg_tables* out);
const wg_selection_entry* wg_selection_find(const wg_selection* selection, int32_t section_id, int32_t placement_index);
int wg_selected_cmp(const void* a, const void* b);
// Checks every entry against the placements of the bundle's sections and
// marks it checked. 1 or 0.
int winst_check_scenery(const uint8_t* bundle, int32_t start, int32_t end, int depth, wg_selection* selection);

// Reads every outline of a companion bundle; returns the count (0 on failure
// or without outlines, with nothing allocated).
int32_t winst_parse_regions(const uint8_t* bundle, int32_t size, region_polygon** out_list, int32_t* out_count);
void winst_free_regions(region_polygon* list, int32_t count);
// Marks the ids of the regions whose bounds lie within radius of (x, y) and
// finds the smallest region whose outline holds the point. Returns the number
// marked; *out_home is the home's list index or -1.
int32_t winst_select_regions(const region_polygon* list, int32_t count, float x, float y, float radius,
                             uint8_t* map, int32_t map_length, int32_t* out_home);
// 1 when (x, y) lies inside the outline or on its edge.
int in_polygon(const float* points, int32_t count, float x, float y);
// The start point of the region nearest the origin among those whose section
// the STREAM bundle holds. 1 when a point was chosen.
int winst_default_focus(const uint8_t* companion, int32_t companion_size, const uint8_t* stream, int32_t stream_size,
                        float* out_x, float* out_y);

// ---- models and mesh placement ---------------------------------------------------

// Summary of an instance-world build, kept in the neighbourhood.
struct instance_selection {
    int32_t placements_seen;
    int32_t placements_in_range;
    int32_t meshes_placed;
    int32_t placements_without_model;
    int32_t ground_own_matrix;
    int32_t ground_placed;
    int32_t rejected;  // must be 0 for a resident neighbourhood to be accepted
    int32_t matched_by_key;
    int32_t matched_by_later_key;
    int32_t matched_by_name;
    int32_t hidden;
    int32_t selection_mode;  // -1 free roam, 0 unfiltered, else the event id
    int32_t region_count;
    int32_t regions_in_range;
    int32_t home_region;  // -1 until found
    char home_bundle[64];
};


enum {
    WINST_MODEL_KEY_NAME = 28,  // upper-cased model names keep 27 characters
    WINST_HEADER_KEY_AT = 16,   // header key: u32 after the header leaf's filler
    WINST_MAX_KNOWN_KEYS = 16384,
};
#define WINST_PLACE_LIMIT 1e8f  // metres; a placed vertex beyond is refused

// The most vertices and indices one build places over both scenes, far above
// any city: placements multiply their model's meshes, so without a bound a
// small hostile bundle asks for terabytes. A build that would pass either
// fails as on an allocation failure.
#define WINST_BUILD_MAX_VERTICES ((int64_t)1 << 26)
#define WINST_BUILD_MAX_INDICES ((int64_t)1 << 28)

// What a build may still place; a placed copy takes its counts off.
struct winst_budget {
    int64_t vertices;
    int64_t indices;
};

// One model object of the STREAM bundle, in its own (model) space.
struct winst_model {
    struct scene sc;
    float matrix[16];  // the object's header matrix, or the identity
    uint32_t name_hash;
    uint32_t header_key;
    char name[WINST_MODEL_KEY_NAME];  // upper-cased
    uint8_t own_matrix;               // the header matrix was valid
    uint8_t vista;                    // routed to the vista by the backdrop rules
    uint8_t instanced_ground;         // set by the event build
};

struct winst_models {
    winst_model* items;
    int32_t count, capacity;
};

// Appends one model per model object of [start, end) that yields a mesh;
// keys are the known texture keys. 1, or 0 when containers nest deeper than
// 64 levels (the models collected so far stay).
int winst_collect_models(winst_models* models, const uint8_t* bundle, int32_t start, int32_t end,
                         const uint32_t* keys, int32_t key_count);
// One model object, given by its payload range.
void winst_collect_model(winst_models* models, const uint8_t* bundle, int32_t start, int32_t end,
                         const uint32_t* keys, int32_t key_count);
void winst_free_models(winst_models* models);

// Appends a copy of mesh under the matrix (column-major) with the model
// name, counting it in the summary's meshes placed, or in its rejected when
// it gives up. 1 when a copy was appended.
int winst_place_mesh(scene* sc, const scene_mesh* mesh, const float matrix[16], const char* model_name,
                     instance_selection* summary);
// FNV-1a over the first 27 characters, upper-cased into out (NUL-terminated).
uint32_t winst_name_key(const char* name, char out[WINST_MODEL_KEY_NAME]);
// Frees every mesh's vertex, colour and index arrays and the mesh array.
void winst_free_scene(scene* sc);
// The records of a followed by those of b in one new array (null for none).
// The arrays of the meshes then belong to the combined copy. 1 or 0.
int winst_prepare_combined(const scene* a, const scene* b, scene_mesh** out, int32_t* out_count);
// The same, first giving up (counted in rejected) when the copy would take
// more than the budget holds; a null budget has no limit.
int winst_place_mesh_within(scene* sc, const scene_mesh* mesh, const float matrix[16], const char* model_name,
                            instance_selection* summary, winst_budget* budget);
// Arrays winst_place_mesh allocated and has not freed itself.
int32_t winst_test_placement_live_allocations(void);
// Lowers the budget of later builds (tests only); a value of 0 or less, or
// above the limit, restores the limit.
void winst_test_limit_build(int64_t max_vertices, int64_t max_indices);

// ---- the event build -------------------------------------------------------------

// Look-ups over the models: by header key and by upper-cased name.
struct winst_model_ref {
    uint32_t key;
    int32_t model;
};
struct winst_lookup {
    winst_model_ref* by_key;   // nonzero header keys, ascending, then model order
    int32_t key_count;
    winst_model_ref* by_name;  // name hashes, ascending, then model order
    int32_t name_count;
};

// User record of winst_mark_instanced.
struct winst_mark_user {
    winst_models* models;
    const uint32_t* ground_keys;  // sorted header keys of the models with ground meshes
    int32_t ground_key_count;
    const winst_lookup* lookup;
};

// User record of winst_build_visit.
struct winst_build_user {
    const winst_models* models;
    scene* main;   // new meshes of the main scene
    scene* vista;  // new meshes of the vista scene
    instance_selection* summary;
    uint32_t region_code;
    const winst_lookup* lookup;
    winst_budget* budget;  // may be null: no limit
};

// The whole file "folder/name" (".BUN" added unless the name ends in it).
uint8_t* winst_read_named(const char* folder, const char* name, int32_t* out_size);
int winst_lookup_build(const winst_models* models, winst_lookup* out);
void winst_lookup_free(winst_lookup* lookup);
// Marks the ground models a moved placement uses.
int winst_mark_instanced(const winst_placement* placement, const char* model_name, void* user);
// Stamps the placement's model into the new scenes.
int winst_build_visit(const winst_placement* placement, const char* model_name, void* user);
int winst_cmp_key(const void* a, const void* b);
// The home bundle name without "STREAM" as four upper-cased characters, first
// in the lowest byte; 0 unless exactly four are left.
uint32_t winst_region_code(const char* home_bundle);

// Builds the world of the home region around (x, y) for the event (-1 free
// roam, 0 none, else its id up to 65535) and appends it to the main and
// vista scenes; dynamic is the LOC4DYNTEX pack or null. The summary (may be
// null) is written at every exit. 1 on success; on failure the scenes are
// left as they were.
int world_instance_build_for_event(scene* main, scene* vista, const char* tracks, const char* const* names,
                                   int32_t name_count, float x, float y, float radius, const uint8_t* dynamic,
                                   int32_t dynamic_size, instance_selection* summary, int32_t event);
// The same without an event.
int world_instance_build(scene* main, scene* vista, const char* tracks, const char* const* names,
                         int32_t name_count, float x, float y, float radius, const uint8_t* dynamic,
                         int32_t dynamic_size, instance_selection* summary);
