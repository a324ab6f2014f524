// Collision classification and rule walls: the collision source, the
// program's own rules per mesh, and the city bundle's rule set with the
// hand-placed walls it raises.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/resource.h"
#include "physics/physics.h"
#include "world/world.h"
#include "world/world_internal.h"

// ---- collision classification and rule walls --------------------------------------------

// Hand-placed walls of the city bundle, world metres; consecutive points
// form wall segments. The rectangles, the building outline and the curb line
// stand where the pilot district's facades and roadside need them.
static const float city_collision_points_0[] = {-52.17f, 119.45f, 1.96f, -44.67f, 119.45f, 1.96f, -40.92f, 119.45f, 1.96f,
                                                -39.04f, 119.45f, 1.96f, -37.17f, 119.45f, 1.96f};
// Five points with the first repeated last make a closed ring of four segments around a 6 by 4 m
// rectangle. Without the repeat the fourth side would stay open, because wce_wall joins only
// consecutive points.
static const float city_collision_points_1[] = {
    -253.00f, 58.00f, 22.80f, -247.00f, 58.00f, 22.80f, -247.00f, 62.00f, 22.80f,
    -253.00f, 62.00f, 22.80f, -253.00f, 58.00f, 22.80f,
};
static const float city_collision_points_2[] = {
    -221.75f, 56.50f, 22.92f, -213.25f, 56.50f, 22.92f, -213.25f, 63.50f, 22.92f,
    -221.75f, 63.50f, 22.92f, -221.75f, 56.50f, 22.92f,
};
static const float city_collision_points_3[] = {
    -190.50f, 58.00f, 23.04f, -179.50f, 58.00f, 23.04f, -179.50f, 62.00f, 23.04f,
    -190.50f, 62.00f, 23.04f, -190.50f, 58.00f, 23.04f,
};
static const float city_collision_points_4[] = {
    -155.50f, 56.50f, 23.16f, -149.50f, 56.50f, 23.16f, -149.50f, 63.50f, 23.16f,
    -155.50f, 63.50f, 23.16f, -155.50f, 56.50f, 23.16f,
};
static const float city_collision_points_5[] = {
    -254.25f, 103.00f, 23.28f, -245.75f, 103.00f, 23.28f, -245.75f, 107.00f, 23.28f,
    -254.25f, 107.00f, 23.28f, -254.25f, 103.00f, 23.28f,
};
static const float city_collision_points_6[] = {
    -223.00f, 101.50f, 23.40f, -212.00f, 101.50f, 23.40f, -212.00f, 108.50f, 23.40f,
    -223.00f, 108.50f, 23.40f, -223.00f, 101.50f, 23.40f,
};
static const float city_collision_points_7[] = {
    -188.00f, 103.00f, 23.52f, -182.00f, 103.00f, 23.52f, -182.00f, 107.00f, 23.52f,
    -188.00f, 107.00f, 23.52f, -188.00f, 103.00f, 23.52f,
};
static const float city_collision_points_8[] = {
    -156.75f, 101.50f, 23.64f, -148.25f, 101.50f, 23.64f, -148.25f, 108.50f, 23.64f,
    -156.75f, 108.50f, 23.64f, -156.75f, 101.50f, 23.64f,
};
static const float city_collision_points_9[] = {
    -255.50f, 148.00f, 23.76f, -244.50f, 148.00f, 23.76f, -244.50f, 152.00f, 23.76f,
    -255.50f, 152.00f, 23.76f, -255.50f, 148.00f, 23.76f,
};
static const float city_collision_points_10[] = {
    -220.50f, 146.50f, 23.88f, -214.50f, 146.50f, 23.88f, -214.50f, 153.50f, 23.88f,
    -220.50f, 153.50f, 23.88f, -220.50f, 146.50f, 23.88f,
};
static const float city_collision_points_11[] = {
    -189.25f, 148.00f, 24.00f, -180.75f, 148.00f, 24.00f, -180.75f, 152.00f, 24.00f,
    -189.25f, 152.00f, 24.00f, -189.25f, 148.00f, 24.00f,
};
static const float city_collision_points_12[] = {
    -158.00f, 146.50f, 24.12f, -147.00f, 146.50f, 24.12f, -147.00f, 153.50f, 24.12f,
    -158.00f, 153.50f, 24.12f, -158.00f, 146.50f, 24.12f,
};
static const float pilot_building[] = {
    -212.00f, 118.00f, 23.90f, -196.00f, 118.00f, 23.90f, -196.00f, 121.50f, 23.90f,
    -191.00f, 121.50f, 23.90f, -191.00f, 130.00f, 23.90f, -194.50f, 130.00f, 23.90f,
    -194.50f, 137.00f, 23.90f, -189.00f, 137.00f, 23.90f, -189.00f, 146.00f, 23.90f,
    -197.00f, 146.00f, 23.90f, -197.00f, 150.50f, 23.90f, -205.00f, 150.50f, 23.90f,
    -205.00f, 146.00f, 23.90f, -209.50f, 146.00f, 23.90f, -209.50f, 139.00f, 23.90f,
    -214.00f, 139.00f, 23.90f, -214.00f, 131.00f, 23.90f, -210.00f, 131.00f, 23.90f,
    -210.00f, 124.00f, 23.90f, -212.00f, 124.00f, 23.90f, -212.00f, 118.00f, 23.90f,
};
// An open line: 19 points give 18 segments. Each point carries its own z, falling from 24.40 to
// 22.80, so the foot and the top of the wall both follow the slope.
static const float pilot_roadside[] = {
    -190.20f, 40.00f, 24.40f, -189.35f, 46.11f, 24.31f, -188.51f, 52.22f, 24.22f,
    -187.68f, 58.33f, 24.13f, -186.87f, 64.44f, 24.04f, -186.09f, 70.56f, 23.96f,
    -185.33f, 76.67f, 23.87f, -184.60f, 82.78f, 23.78f, -183.91f, 88.89f, 23.69f,
    -183.25f, 95.00f, 23.60f, -182.63f, 101.11f, 23.51f, -182.04f, 107.22f, 23.42f,
    -181.49f, 113.33f, 23.33f, -180.98f, 119.44f, 23.24f, -180.48f, 125.56f, 23.16f,
    -180.02f, 131.67f, 23.07f, -179.57f, 137.78f, 22.98f, -179.13f, 143.89f, 22.89f,
    -178.70f, 150.00f, 22.80f,
};
static const float pilot_median_left[] = {-184.69f, 96.70f, 23.62f, -184.07f, 106.69f, 23.38f};
static const float pilot_median_right[] = {-183.42f, 96.64f, 23.62f, -182.81f, 106.63f, 23.37f};

// Kind 0 is compared with a mesh's name keys in any bundle. Height 0 makes the mesh non-solid, a
// positive height makes it a wall of that height.
#define RULE_NAME(key, height) {0, key, height, 0, nullptr}
// Kind 1 is compared with a mesh key, and only when the region matches. The count comes from
// sizeof, so pts must be the array itself and not a pointer: 15 floats give 5 points.
#define RULE_WALL(key, height, pts) {1, key, height, (uint32_t)(sizeof pts / sizeof(float) / 3), pts}
#define RULE_KEY(key) {1, key, 0.0f, 0, nullptr}

// Within a kind the first fitting rule wins, so a repeated key further down would have no effect.
// The entry written out in full is kind 2: its key is never compared with a mesh, and
// add_rule_walls gives it a new mesh of its own.
static const collision_rule city_collision_rules[] = {
    RULE_NAME(0x00038DBAu, 0.0f), RULE_NAME(0x0C12B68Bu, 0.0f), RULE_NAME(0x0EED4938u, 0.0f),
    RULE_NAME(0x1403D328u, 0.0f), RULE_NAME(0x15732FC0u, 0.0f), RULE_NAME(0x19FB2EB8u, 8.0f),
    RULE_NAME(0x1CCCD807u, 0.0f), RULE_NAME(0x1D885202u, 0.0f), RULE_NAME(0x27ECAB57u, 0.0f),
    RULE_NAME(0x2B122739u, 0.0f), RULE_NAME(0x30EDA5FFu, 0.0f), RULE_NAME(0x347E8F15u, 0.0f),
    RULE_NAME(0x40C4F117u, 0.0f), RULE_NAME(0x43B64229u, 0.0f), RULE_NAME(0x43B6422Au, 0.0f),
    RULE_NAME(0x53785EC5u, 0.0f), RULE_NAME(0x54EFDF0Bu, 0.0f), RULE_NAME(0x55A706C6u, 0.0f),
    RULE_NAME(0x59D4D80Du, 8.0f), RULE_NAME(0x67F8B815u, 0.0f), RULE_NAME(0x6DE22877u, 0.0f),
    RULE_NAME(0x70D9CBE4u, 0.0f), RULE_NAME(0x7592D73Eu, 0.0f), RULE_NAME(0x75D8B56Bu, 0.0f),
    RULE_NAME(0x75D8CAB2u, 0.0f), RULE_NAME(0x75D8CEF1u, 0.0f), RULE_NAME(0x75D8CEF2u, 0.0f),
    RULE_NAME(0x809D61DBu, 0.0f), RULE_NAME(0x83BB71FFu, 0.0f), RULE_NAME(0x8ED3713Eu, 0.0f),
    RULE_NAME(0x8EE589BFu, 0.0f), RULE_NAME(0xA8B4C566u, 0.0f), RULE_NAME(0xB0201657u, 0.0f),
    RULE_NAME(0xC8FD175Cu, 0.0f), RULE_NAME(0xD241727Eu, 0.0f), RULE_NAME(0xED176D93u, 0.0f),
    RULE_NAME(0xF0C0386Eu, 0.0f), RULE_NAME(0xFA2A3DF8u, 8.0f), RULE_NAME(0xFEFD5383u, 0.0f),
    {2, 0, 8.0f, 5, city_collision_points_0},
    RULE_WALL(0x4152344C02BE0068ull, 8.0f, city_collision_points_1),
    RULE_WALL(0x4152344C071100EAull, 8.0f, city_collision_points_2),
    RULE_WALL(0x4152344C02BE0069ull, 8.0f, city_collision_points_3),
    RULE_WALL(0x4152344C07110118ull, 8.0f, city_collision_points_4),
    RULE_WALL(0x4152344C07110109ull, 8.0f, city_collision_points_5),
    RULE_WALL(0x4152344C07110116ull, 8.0f, city_collision_points_6),
    RULE_WALL(0x4152344C07110100ull, 8.0f, city_collision_points_7),
    RULE_WALL(0x4152344C02BE006Eull, 8.0f, city_collision_points_8),
    RULE_WALL(0x4152344C071100D7ull, 8.0f, city_collision_points_9),
    RULE_WALL(0x4152344C071100D8ull, 8.0f, city_collision_points_10),
    RULE_WALL(0x4152344C071100BEull, 8.0f, city_collision_points_11),
    RULE_WALL(0x4152344C071100BAull, 8.0f, city_collision_points_12),
    RULE_WALL(0x4152344C0712004Eull, 12.0f, pilot_building),
    RULE_WALL(0x4152344C02C500D9ull, 12.0f, pilot_median_left),
    RULE_WALL(0x4152344C02C500DAull, 12.0f, pilot_median_right),
    RULE_WALL(0x4152344C02C50053ull, 12.0f, pilot_roadside),
    RULE_KEY(0x4152344C02C50051ull), RULE_KEY(0x4152344C02C50052ull), RULE_KEY(0x4152344C02C50055ull),
    RULE_KEY(0x4152344C02C50056ull), RULE_KEY(0x4152344C02C50057ull), RULE_KEY(0x4152344C02C50058ull),
    RULE_KEY(0x4152344C02C50059ull), RULE_KEY(0x4152344C02C5005Aull), RULE_KEY(0x4152344C02C60038ull),
    RULE_KEY(0x4152344C02C60039ull), RULE_KEY(0x4152344C02C6004Full), RULE_KEY(0x4152344C02C60050ull),
    RULE_KEY(0x4152344C02C6002Bull), RULE_KEY(0x4152344C02C6002Dull), RULE_KEY(0x4152344C02C6002Full),
    RULE_KEY(0x4152344C02C60031ull), RULE_KEY(0x4152344C02C60033ull), RULE_KEY(0x1F2DFE7F7045E19Full),
    RULE_KEY(0x33668DCC71AA1B84ull),
};

#undef RULE_NAME
#undef RULE_WALL
#undef RULE_KEY

const collision_edit_set city_collision_edits = {
    "STREAML4RA", (int32_t)(sizeof city_collision_rules / sizeof city_collision_rules[0]), city_collision_rules};

// Set before any load; atomic because a load on the prepare thread reads them.
static std::atomic<uint32_t> collision_source{WORLD_COLLISION_BUNDLE};
// Null until world_collision_init_source runs; until then world_collision_classify applies no
// rules and only prepares the boundaries.
static std::atomic<const collision_edit_set*> collision_edits{nullptr};

// Returns 0 for a value above WORLD_COLLISION_BUNDLE and leaves both settings as they were. Either
// accepted source installs the same edit set; the choice itself is read back through
// world_collision_source.
int world_collision_init_source(uint32_t source) {
    if (source > WORLD_COLLISION_BUNDLE) return 0;
    collision_source = source;
    collision_edits = &city_collision_edits;
    std::printf("%s\n", source == WORLD_COLLISION_BUNDLE
                            ? "world collisions: BUN track walls, named race groups; source contact flags retained"
                            : "world collisions: driving ground, building facades and roadside walls; decorative "
                              "scenery non-solid");
    return 1;
}

void world_collision_init(void) { world_collision_init_source(WORLD_COLLISION_BUNDLE); }

uint32_t world_collision_source(void) { return collision_source; }

// Raises one upright quad per segment. new_mesh picks where the quads go: in place of the mesh's
// own vertices and indices, or into separate wall arrays beside the geometry it already has. A
// rule without a segment counts as success and changes nothing; a return of 0 also leaves the mesh
// as it was. After success the mesh owns both buffers.
int wce_wall(scene_mesh* mesh, const collision_rule* rule, int32_t new_mesh) {
    if (!mesh || !rule) return 0;
    uint32_t n = rule->point_count;
    if (n < 2 || !rule->points) return 1;  // no segment to raise
    int64_t segs = (int64_t)n - 1;
    // Four vertices per segment: 16384 segments use indices 0 to 65535, the full range of
    // uint16_t. One more would wrap round to the first vertices.
    if (segs * 4 > 65536) return 0;  // the indices are 16-bit
    float* v = (float*)std::calloc((size_t)(segs * 4 * 5), sizeof(float));
    uint16_t* idx = (uint16_t*)std::calloc((size_t)(segs * 6), sizeof(uint16_t));
    // The mesh is not touched until both buffers exist, so a failed allocation leaves its old
    // arrays in place.
    if (!v || !idx) {
        std::free(v);
        std::free(idx);
        return 0;
    }
    float h = rule->height;
    for (int64_t i = 0; i < segs; i++) {
        const float* p = rule->points + 3 * i;
        const float* q = p + 3;
        // Foot at the start, foot at the end, top at the end, top at the start. The height is
        // added to each end's own z: the first roadside segment, 24.40 to 24.31 with height 12,
        // gets a top edge from 36.40 to 36.31.
        const float corners[4][3] = {{p[0], p[1], p[2]}, {q[0], q[1], q[2]}, {q[0], q[1], q[2] + h}, {p[0], p[1], p[2] + h}};
        for (int k = 0; k < 4; k++) std::memcpy(v + (4 * i + k) * 5, corners[k], 3 * sizeof(float));
        const int tri[6] = {0, 1, 2, 0, 2, 3};
        // The two triangles share the diagonal from corner 0 to corner 2. Segment 1 yields 4, 5, 6
        // and 4, 6, 7.
        for (int k = 0; k < 6; k++) idx[6 * i + k] = (uint16_t)(4 * i + tri[k]);
    }
    if (new_mesh) {
        // The old arrays are freed here, so they must come from malloc or be null; add_rule_walls
        // passes a zeroed mesh.
        std::free(mesh->vertices);
        std::free(mesh->indices);
        mesh->vertices = v;
        mesh->indices = idx;
        mesh->vertex_count = (int32_t)(segs * 4);
        mesh->index_count = (int32_t)(segs * 6);
        mesh->category = MESH_WALL;
        mesh->scene_class = SCEN_WALL;
        std::snprintf(mesh->object_name, sizeof mesh->object_name, "%s", "LOCAL_COLLISION_WALL");
    } else {
        std::free(mesh->wall_vertices);
        std::free(mesh->wall_indices);
        mesh->wall_vertices = v;
        mesh->wall_indices = idx;
        mesh->wall_vertex_count = (int32_t)(segs * 4);
        mesh->wall_index_count = (int32_t)(segs * 6);
    }
    return 1;
}

// Serves as the key in apply_rules for a mesh without an instance key. It covers the whole name
// field, the texture key, vertices and indices, but not the colours. The order and width of the
// fields are part of the result: change them and a rule keyed on such a hash stops matching.
uint64_t world_mesh_content_hash(const scene_mesh* m) {
    uint64_t h = 0x14650FB0739D0383ull;
    if (!m) return 1;
    fnv_bytes(&h, m->object_name, 32);
    uint8_t key[4] = {(uint8_t)m->texture_key, (uint8_t)(m->texture_key >> 8), (uint8_t)(m->texture_key >> 16),
                      (uint8_t)(m->texture_key >> 24)};
    fnv_bytes(&h, key, 4);
    // Vertices hash as their bytes in memory: five little-endian floats each.
    if (m->vertices && m->vertex_count > 0) fnv_bytes(&h, m->vertices, (size_t)m->vertex_count * 20);
    if (m->indices && m->index_count > 0) fnv_bytes(&h, m->indices, (size_t)m->index_count * 2);
    // Zero stays reserved, because apply_rules reads a zero instance_key as having no key.
    return h ? h : 1;
}

static bool region_matches(const char* bundle, const char* region) {
    if (!bundle || !region) return false;
    size_t n = std::strlen(bundle);
    // "STREAML4RA.BUN" has 14 characters and is cut to 10. The test is case-sensitive, and a name
    // that is only ".BUN" stays whole because n must exceed 4.
    if (n > 4 && std::strcmp(bundle + n - 4, ".BUN") == 0) n -= 4;
    return n == std::strlen(region) && std::strncmp(bundle, region, n) == 0;
}

static void set_collision(scene_mesh* m, uint8_t mode, uint8_t not_ground, float height) {
    m->collision = mode;
    m->not_ground = not_ground;
    m->wall_height = height;
}

// The program's own rules by name, texture, class and category.
static void classify_mesh(scene_mesh* m) {
    char name[33];
    mesh_name_of(m, name);
    int n = (int)std::strlen(name);
    scen_class cls = m->scene_class;
    // This test and the next lean on the numeric order of the enums, so a category or class
    // inserted at another place would send meshes into different branches.
    bool above = m->category > MESH_TERRAIN;
    bool solid_class = cls >= SCEN_BUILDING && cls <= SCEN_WALL;
    // The first branch that fits decides, so their order is part of the rules. A name with WATER
    // comes out non-solid here whatever its class or category.
    if (kz_icontains(name, n, "WATER") || kz_icontains(name, n, "OCEAN")) {
        set_collision(m, COLLISION_NONSOLID, 1, 0.0f);
    } else if ((m->texture_known && m->texture_key == PHYS_WALL_SKIP_TEXTURE) || kz_icontains(name, n, "TRACKBARRIER") ||
               kz_icontains(name, n, "GTBARRIER") || kz_icontains(name, n, "OVERHANG")) {
        // These names and this texture are tested before the wall class, so a SCEN_WALL mesh named
        // TRACKBARRIER ends up non-solid and not solid.
        if (solid_class)
            set_collision(m, COLLISION_NONSOLID, 1, 0.0f);
        else
            set_collision(m, above ? COLLISION_NONSOLID : COLLISION_SOLID, 0, 0.0f);
    } else if (cls == SCEN_WALL) {
        set_collision(m, COLLISION_SOLID, 1, 0.0f);
    } else if (m->category == MESH_WALL) {
        set_collision(m, COLLISION_WALL, solid_class ? 1 : 0, 2.5f);
    } else if (kz_icontains(name, n, "PLANTER")) {
        if (solid_class)
            set_collision(m, COLLISION_WALL, 1, 2.5f);
        else if (above)
            set_collision(m, COLLISION_WALL, 0, 2.5f);
        else
            set_collision(m, COLLISION_SOLID, 0, 0.0f);
    } else if (cls == SCEN_TERRAIN) {
        // strstr is case-sensitive, so only upper-case WALL or GUARD counts. Such a mesh gets the
        // 2.5 m wall only with a category above MESH_TERRAIN; otherwise it is solid as it stands.
        if (std::strstr(name, "WALL") || std::strstr(name, "GUARD")) {
            if (above)
                set_collision(m, COLLISION_WALL, 0, 2.5f);
            else
                set_collision(m, COLLISION_SOLID, 0, 0.0f);
        } else if (m->category == MESH_ROAD || m->category == MESH_TERRAIN) {
            set_collision(m, COLLISION_SOLID, 0, 0.0f);
        } else if (has_prefix(name, "TRN_MEDIAN")) {
            set_collision(m, COLLISION_WALL, 0, 2.5f);
        } else {
            set_collision(m, COLLISION_NONSOLID, 0, 0.0f);
        }
    } else if (cls == SCEN_BUILDING || cls == SCEN_PROP || cls == SCEN_TREE) {
        // Provisional for buildings: apply_rules turns them solid afterwards unless a kind-1 rule
        // claims them first.
        set_collision(m, COLLISION_NONSOLID, 1, 0.0f);
    } else {
        set_collision(m, above ? COLLISION_NONSOLID : COLLISION_SOLID, 0, 0.0f);
    }
}

// Replaces the mode and height from classify_mesh but leaves not_ground alone. Only kind 0 passes
// its height on: a name rule of 8 gives wall mode with 8, while a kind-1 rule of 12 gives wall
// mode with 0, since its wall is raised from the rule's points. Height 0 gives non-solid for
// either kind.
static void apply_rule(scene_mesh* m, const collision_rule* r) {
    m->collision = r->height > 0.0f ? COLLISION_WALL : COLLISION_NONSOLID;
    m->wall_height = r->kind == 0 ? r->height : 0.0f;
}

// The rule set's own fixes; remembered[r] gets the first mesh a kind-1 rule matched.
static void apply_rules(scene* sc, const collision_edit_set* set, bool matched, std::vector<int32_t>* remembered) {
    for (int32_t k = 0; k < sc->count; k++) {
        scene_mesh* m = &sc->items[k];
        if (matched) {
            uint64_t key = m->instance_key ? m->instance_key : world_mesh_content_hash(m);
            bool hit = false;
            for (int32_t r = 0; r < set->rule_count && !hit; r++) {
                if (set->rules[r].kind != 1 || set->rules[r].key != key) continue;
                apply_rule(m, &set->rules[r]);
                // Later meshes with the same key still take the rule's mode, but the wall has
                // fixed world coordinates, so it is raised once, on the first mesh in scene order.
                if ((*remembered)[(size_t)r] < 0) (*remembered)[(size_t)r] = k;
                hit = true;
            }
            if (hit) continue;
        }
        // This stands after the keyed rules and before the name rules: a key can change a
        // building, a name cannot. It applies whether or not the region matched.
        if (m->scene_class == SCEN_BUILDING) {
            m->collision = COLLISION_SOLID;
            m->wall_height = 0.0f;
            continue;
        }
        const collision_rule* found = nullptr;
        // All rules are tried against name_keys[0] before name_keys[1] is looked at, so a late
        // rule that fits the first key beats an early one that fits the second.
        for (int pass = 0; pass < 2 && !found; pass++)
            for (int32_t r = 0; r < set->rule_count && !found; r++)
                if (set->rules[r].kind == 0 && set->rules[r].key == (uint64_t)m->name_keys[pass]) found = &set->rules[r];
        if (found) apply_rule(m, found);
    }
}

static int add_rule_walls(scene* sc, const collision_edit_set* set, const std::vector<int32_t>& remembered) {
    for (int32_t r = 0; r < set->rule_count; r++) {
        const collision_rule* rule = &set->rules[r];
        if (rule->kind == 0 || rule->height == 0.0f) continue;
        if (rule->kind == 1) {
            // A negative entry means that no mesh of this scene carried the key; the rule is
            // passed over without failing.
            if (remembered[(size_t)r] >= 0 && !wce_wall(&sc->items[remembered[(size_t)r]], rule, 0)) return 0;
            continue;
        }
        scene_mesh wall;
        std::memset(&wall, 0, sizeof wall);
        if (!kz_scene_push(sc, &wall)) return 0;
        // The mesh is filled after the push, through its place in the scene and not through the
        // local copy. On failure the count steps back over the empty mesh, which holds no buffers
        // yet.
        if (!wce_wall(&sc->items[sc->count - 1], rule, 1)) {
            sc->count--;
            return 0;
        }
    }
    return 1;
}

int world_collision_classify(neighborhood* nb, const char* bundle) {
    if (!nb) return 0;
    scene* sc = &nb->scene;
    // Read once, so the whole call works with one set even if another is stored meanwhile.
    const collision_edit_set* set = collision_edits;
    if (!set) return phys_prepare_boundaries(sc) ? 1 : 0;
    bool matched = region_matches(bundle, set->region);
    for (int32_t k = 0; k < sc->count; k++) classify_mesh(&sc->items[k]);
    std::vector<int32_t> remembered((size_t)set->rule_count, -1);
    apply_rules(sc, set, matched, &remembered);
    // The modes are final by now, but the hand-placed walls do not exist yet. remembered holds
    // indices, so the order of the meshes must last from apply_rules to add_rule_walls; reordering
    // or dropping any in between would raise walls on the wrong ones.
    if (!phys_prepare_boundaries(sc)) return 0;
    if (matched && !add_rule_walls(sc, set, remembered)) return 0;
    return 1;
}
