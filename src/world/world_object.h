// Model objects of a region bundle: the classification rules shared by the
// world walker, the instance world's model collection, the driver's audit
// reader and its reports; the emission of one object's meshes; and the
// object walker itself.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"

// ---- classification ----------------------------------------------------------------

struct kz_obj_metrics {
    float extent;  // the larger of the x and y ranges
    float z_span;
    int32_t triangles;
    float normal[3];  // area-weighted mean, unit length
    float planarity;  // 1 for a flat object
    float area;
};

extern const uint32_t KZ_VISTA_TEXTURE_KEYS[6];
enum : uint32_t { KZ_SKIPPED_TEXTURE_KEY = 0x3394FE62u };

mesh_category kz_mesh_category(const uint8_t* bundle, int32_t start, int32_t end);
void kz_mesh_name(const uint8_t* bundle, int32_t start, int32_t end, char* out, int32_t size);
scen_class kz_scen_class(const char* name);
const char* kz_scen_class_name(scen_class c);
int kz_vista_family(const char* name);
int kz_obj_matrix(const uint8_t* bundle, int32_t start, int32_t end, float out[16]);
int kz_obj_geom(const uint8_t* bundle, int32_t start, int32_t end, const float matrix[16], kz_obj_metrics* out);
uint32_t kz_mesh_texkey_cat(const uint8_t* bundle, int32_t start, int32_t end, mesh_category category,
                            const uint32_t* keys, uint32_t key_count);

enum { KZ_OBJ_MAX_LEAVES = 64, KZ_OBJ_MAX_SLOTS = 64, KZ_OBJ_MAX_SUBMESHES = 64 };

// The leaves of one id in [start, end), in file order, at most max; the count.
int32_t kz_obj_leaves(const uint8_t* bundle, int32_t start, int32_t end, uint32_t id, leaf_pair* pairs, int32_t max);

// Why an object's per-submesh emission did or did not apply.
enum kz_submesh_path {
    KZ_SUBMESH_USED = 0,         // every record validated and emitted
    KZ_SUBMESH_NO_LEAF = 1,      // one pair, no submesh leaf
    KZ_SUBMESH_MULTI = 2,        // several pairs, or several submesh leaves
    KZ_SUBMESH_MALFORMED = 3,    // records that do not tile the index list
    KZ_SUBMESH_BAD_SLOT = 4,     // a record's slot out of range or empty
};

// ---- one object's meshes --------------------------------------------------------

// Texture keys a walk can resolve, sorted ascending.
struct kz_key_set {
    const uint32_t* keys;
    int32_t count;
};
int kz_key_set_has(const kz_key_set* set, uint32_t key);

enum { KZ_OBJ_NAME_LEN = 40 };

// Where the classification sends an object.
enum { KZ_OBJ_SCENE = 0, KZ_OBJ_VISTA_PANEL = 1, KZ_OBJ_VISTA_BACKDROP = 2 };

// What the classification found in one object.
struct kz_obj_class {
    mesh_category category;
    char name[KZ_OBJ_NAME_LEN];
    scen_class cls;
    float matrix[16];
    int32_t matrix_ok;
    uint32_t slots[KZ_OBJ_MAX_SLOTS];
    int32_t slot_count;
    uint32_t fallback_key;
    int32_t vista;  // KZ_OBJ_SCENE or where the backdrop rules route it
};

// Category, name, class, matrix, slot keys, fallback key and vista routing
// of the object [start, end). With pan_final the backdrop-panel test alone
// decides for a "PAN" object (the instance world's models); otherwise a
// flat panel is tested further by key and family (the object walker).
void kz_obj_classify(const uint8_t* bundle, int32_t start, int32_t end, const kz_key_set* keys, int pan_final,
                     kz_obj_class* out);

// The object's leaves and its per-submesh emission checks.
struct kz_obj_plan {
    int32_t pairs;
    leaf_pair vertex_leaves[KZ_OBJ_MAX_LEAVES];
    leaf_pair index_leaves[KZ_OBJ_MAX_LEAVES];
    int32_t submesh_leaves;
    int32_t records;  // submesh records read (one pair and one submesh leaf only)
    kz_submesh submeshes[KZ_OBJ_MAX_SUBMESHES];
    int32_t path;            // kz_submesh_path
    int32_t bad_slot_empty;  // for KZ_SUBMESH_BAD_SLOT: 1 empty slot, 0 index out of range
    int64_t covered;         // for KZ_SUBMESH_USED: indices the records cover
    int32_t per_submesh;     // 1 when the meshes are built record by record
};
void kz_obj_plan_meshes(const uint8_t* bundle, int32_t start, int32_t end, const kz_obj_class* c, kz_obj_plan* out);

// Builds the planned meshes into sc under the matrix (null: in model space)
// with their texture keys, texture-known bytes, class and name. Returns the
// number of meshes added; resolved and fallback count the submesh ranges
// built with their own key and with the fallback key.
int32_t kz_obj_build_meshes(const uint8_t* bundle, const kz_obj_class* c, const kz_obj_plan* plan,
                            const kz_key_set* keys, const float* matrix, scene* sc, int32_t* resolved,
                            int32_t* fallback);

// ---- the object walker -----------------------------------------------------------

// Object counters of one walker; they accumulate over the process.
struct kz_walk_counts {
    int64_t seen, emitted, vista, nothing, no_pair;
    int64_t vista_objects, vista_pan, vista_family;
};

// What the walker found in one object that reached emission, for the
// driver's emission census.
struct kz_obj_report {
    const uint8_t* bundle;
    int32_t start, end;
    mesh_category category;
    const char* name;
    const float* matrix;
    const uint32_t* slot_keys;
    int32_t slot_count;
    uint32_t fallback_key;
    int32_t pairs;
    const leaf_pair* vertex_leaves;
    const leaf_pair* index_leaves;
    int32_t submesh_leaves;
    int32_t records;  // submesh records read (0 when the leaf was unusable)
    const kz_submesh* submeshes;
    int32_t path;         // kz_submesh_path
    int32_t bad_slot_empty;  // for KZ_SUBMESH_BAD_SLOT: 1 empty slot, 0 index out of range
    int32_t covered_indices;  // for KZ_SUBMESH_USED: indices the records cover
    int32_t ranges_resolved;  // submesh ranges emitted with their own key
    int32_t ranges_fallback;  // submesh ranges emitted with the fallback key
};

// One walk: the keys the region can resolve, where vista objects go (null:
// counted and dropped), the counters, and an optional report per object.
struct kz_walk_ctx {
    const uint32_t* keys;
    uint32_t key_count;
    scene* vista;
    kz_walk_counts* counts;
    void (*report)(const kz_obj_report* obj, void* user);
    void* user;
};

// Walks the chunks in [start, end) and appends every model object's meshes to
// sc (or to the vista); containers nest at most 64 deep.
void kz_walk_objects(const kz_walk_ctx* ctx, const uint8_t* bundle, int32_t start, int32_t end, scene* sc);
