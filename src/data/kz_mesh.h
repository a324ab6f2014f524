// Model objects of the game's geometry files and the in-memory scene meshes
// that every drawable piece (car parts and world objects) becomes.
#pragma once
#include <cstdint>

#include "data/kz_chunk.h"

// Chunk ids of a model object and its leaves.
enum : uint32_t {
    KZ_MODEL_OBJECT = 0x80134010u,
    KZ_OBJ_HEADER = 0x134011u,
    KZ_OBJ_TEXSLOTS = 0x134012u,
    KZ_OBJ_MATSLOTS = 0x134013u,
    KZ_OBJ_SOCKETS = 0x13401Au,
    KZ_OBJ_VERTICES = 0x134B01u,
    KZ_OBJ_SUBMESHES = 0x134B02u,
    KZ_OBJ_INDICES = 0x134B03u,
};

enum {
    KZ_CAR_VERTEX_STRIDE = 36,  // position, normal, BGRA colour, uv
    KZ_WORLD_VERTEX_STRIDE = 24,
    KZ_SUBMESH_RECORD = 60,
    KZ_SOCKET_RECORD = 80,
    KZ_SCENE_START_CAPACITY = 64,
    KZ_VERTEX_LIMIT = 60000,  // metres; positions beyond are corrupt
};

// mesh_category values: world meshes 0..5, car parts 10..17.
typedef int32_t mesh_category;
enum {
    MESH_ROAD = 0,
    MESH_TERRAIN = 1,
    MESH_SCENERY = 2,
    MESH_SKY = 3,
    MESH_GLOW = 4,
    MESH_WALL = 5,
    CAR_BODY = 10,
    CAR_GLASS = 11,
    CAR_LIGHT = 12,
    CAR_TIRE = 13,
    CAR_MISC = 14,
    CAR_BRAKELIGHT = 15,
    CAR_MECH = 16,
    CAR_INTERIOR = 17,
};

// scen_class of world meshes.
typedef uint8_t scen_class;
enum {
    SCEN_NONE = 0,
    SCEN_TERRAIN = 1,
    SCEN_BUILDING = 2,
    SCEN_PROP = 3,
    SCEN_TREE = 4,
    SCEN_WALL = 5,
    SCEN_STRUCT = 6,
    SCEN_OTHER = 7,
};

// collision_mode of world meshes.
typedef uint8_t collision_mode;
enum { COLLISION_SOLID = 0, COLLISION_NONSOLID = 1, COLLISION_WALL = 2 };

// Variant kinds of car parts.
enum { KZ_VARIANT_NONE = 0, KZ_VARIANT_KIT = 1, KZ_VARIANT_STYLE = 2 };

// Wheel or brake role of car parts.
enum { KZ_ROLE_NONE = 0, KZ_ROLE_WHEEL = 1, KZ_ROLE_FRONT_BRAKE = 2, KZ_ROLE_REAR_BRAKE = 3 };

struct scene_mesh {
    // 5 floats per vertex (x, y, z, u, v); when has_normals is set a second
    // block of 3 floats per vertex (nx, ny, nz) follows.
    float* vertices;
    uint8_t has_normals;
    uint8_t* colors;  // R, G, B, A per vertex, or null
    int32_t vertex_count;
    uint16_t* indices;  // three per triangle
    int32_t index_count;
    mesh_category category;
    uint32_t texture_key;
    uint8_t texture_known;
    int32_t bumper_or_skirt;
    uint32_t group_hash;
    int32_t variant_kind;
    int32_t variant_number;
    uint32_t base_hash;
    scen_class scene_class;
    char object_name[32];
    uint8_t repaired;
    char model_name[28];
    uint8_t placed;
    int32_t serial;
    uint32_t material_key;
    int32_t source_offset;
    uint8_t wheel_role;
    uint8_t mod_slot1;  // mod_slot + 1, 0 for none
    uint8_t under_hood;
    float* wall_vertices;  // 5 floats per vertex, or null
    uint16_t* wall_indices;
    int32_t wall_vertex_count;
    int32_t wall_index_count;
    uint32_t name_keys[2];
    collision_mode collision;
    uint8_t not_ground;
    float wall_height;
    uint64_t instance_key;
    uint64_t group_key;
    float fall_angle;
    int32_t mesh_version;
    uint8_t knocked;
};

struct scene {
    scene_mesh* items;
    int32_t count;
    int32_t capacity;
};

// An authored light of a neighbourhood: filled by the world's load, drawn by
// the scene renderer. colour: R in the lowest byte, then G, B, strength.
struct world_light {
    float x, y, z;
    float inner_radius;
    float radius;
    uint32_t colour;
};

// One submesh record of leaf 0x134B02.
struct kz_submesh {
    uint32_t first_index;
    uint32_t index_count;
    uint32_t tex_slot;
    uint32_t mat_slot;
};

// Builds one mesh from a vertex leaf and an index leaf and appends it to sc.
// color_off -1 means no colours; matrix is column-major 4 x 4 or null;
// index_count -1 takes the whole index leaf. Returns 1 when a mesh was
// appended, 0 when nothing was.
int kz_add_pair(const uint8_t* file, leaf_pair vertex_leaf, leaf_pair index_leaf, mesh_category category, scene* sc,
                int32_t stride, int32_t uv_off, int32_t color_off, int repair, uint32_t texture_key,
                const float* matrix, int32_t first_index, int32_t index_count);

// The vertex records of a vertex leaf after its 0x11 filler (taking back up
// to 3 filler bytes that complete a record): first byte and record count; 0
// when the leaf holds no whole records.
int kz_vertex_span(const uint8_t* file, leaf_pair vertex_leaf, int32_t stride, int32_t* start, int32_t* count);
// The u16 indices of an index leaf after its 0x11 filler pairs.
void kz_index_span(const uint8_t* file, leaf_pair index_leaf, int32_t* start, int32_t* count);

int kz_mesh_texslots(const uint8_t* file, int32_t start, int32_t end, uint32_t* keys, int max);
int kz_mesh_matslots(const uint8_t* file, int32_t start, int32_t end, uint32_t keys[32]);
int kz_mesh_submeshes(const uint8_t* file, int32_t start, int32_t end, kz_submesh* out, int max);

// box = {min x, max x, min y, max y, min z, max z}.
void kz_mesh_bbox(const float* vertices, int32_t vertex_count, float box[6]);

// Transforms a finished mesh in place; turn first takes (x, y, z) as (z, y, -x).
void kz_car_transform(scene_mesh* mesh, const float matrix[16], int turn);

// Appends a copy of the record (its arrays are taken over, not copied).
// Returns 1, or 0 when the scene cannot grow (the caller still owns the arrays).
int kz_scene_push(scene* sc, const scene_mesh* mesh);
// Frees one mesh's arrays and zeroes it.
void kz_free_mesh(scene_mesh* mesh);
// Removes the mesh at index (arrays freed), closing up the list in order.
void kz_scene_remove(scene* sc, int32_t index);
void kz_free_scene(scene* sc);
