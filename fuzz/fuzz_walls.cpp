// Wall building and wall collision over hostile meshes: boundary walls, the
// obstacle collector, the wall grid and the resolvers must neither crash nor
// read outside the mesh arrays, whatever the vertices and indices hold.
//
// Input: mesh records, each u8 vertex count, u8 triangle count, u8 scene
// class, u8 collision mode, u8 flags (1 knocked, 2 group key, 4 wall height,
// 8 wall geometry kept as is), 12 name bytes, then 3 floats per vertex and 3
// u16 indices per triangle; the last 16 bytes, when present, place a body.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "physics/physics.h"

namespace {
struct reader {
    const uint8_t* p;
    size_t n;
    bool take(void* out, size_t k) {
        if (k > n) return false;
        std::memcpy(out, p, k);
        p += k;
        n -= k;
        return true;
    }
};

int prop_hook(scene*, int32_t mesh, float, float, float) { return mesh % 3; }
int buried_hook(const scene*, float, float, float z, float, float, float top) { return top < z + 0.1f; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    float body[4] = {0, 0, 0.2f, 0};
    size_t mesh_bytes = size;
    if (size >= 16) {
        std::memcpy(body, data + size - 16, 16);
        mesh_bytes = size - 16;
    }
    reader r = {data, mesh_bytes};
    scene sc = {};
    for (int m = 0; m < 16; m++) {
        uint8_t head[5];
        char name[12];
        if (!r.take(head, 5) || !r.take(name, 12)) break;
        int32_t vc = head[0], tc = head[1];
        scene_mesh mesh;
        std::memset(&mesh, 0, sizeof mesh);
        mesh.vertices = (float*)std::calloc((size_t)vc * 5 + 1, sizeof(float));
        mesh.indices = (uint16_t*)std::calloc((size_t)tc * 3 + 1, sizeof(uint16_t));
        bool ok = mesh.vertices && mesh.indices;
        for (int32_t i = 0; ok && i < vc; i++) ok = r.take(mesh.vertices + 5 * i, 12);
        for (int32_t i = 0; ok && i < tc * 3; i++) ok = r.take(mesh.indices + i, 2);
        if (!ok) {
            std::free(mesh.vertices);
            std::free(mesh.indices);
            break;
        }
        mesh.vertex_count = vc;
        mesh.index_count = tc * 3;
        mesh.scene_class = head[2] % 9;
        mesh.category = head[2] & 0x80 ? MESH_SCENERY : MESH_ROAD;
        mesh.collision = head[3] % 3;
        mesh.knocked = head[4] & 1;
        mesh.group_key = (head[4] & 2) ? 1 + m : 0;
        mesh.wall_height = (head[4] & 4) ? 1.5f : 0.0f;
        std::memcpy(mesh.object_name, name, 12);
        if (!kz_scene_push(&sc, &mesh)) {
            std::free(mesh.vertices);
            std::free(mesh.indices);
            break;
        }
    }

    phys_prepare_boundaries(&sc);
    std::vector<float> boxes(4 * (size_t)sc.count + 4), bands(2 * (size_t)sc.count + 2);
    std::vector<int32_t> map((size_t)sc.count + 1);
    int32_t n = phys_collect_walls(&sc, boxes.data(), map.data(), bands.data(), sc.count);
    for (int32_t i = 0; i < n; i++)
        if (map[(size_t)i] < 0 || map[(size_t)i] >= sc.count) __builtin_trap();
    phys_wall_index_build(boxes.data(), bands.data(), n);

    g_phys_prop_impact_hook = prop_hook;
    g_phys_wall_buried_hook = buried_hook;
    chassis_bounds car = {-2.2f, -0.9f, 0, 2.2f, 0.9f, 1.4f};
    float p[2] = {body[0], body[1]}, v[2] = {0.3f, -0.1f};
    wall_contact contacts[8];
    collide_body_walls(p, v, body[3], &car, boxes.data(), bands.data(), n, body[2], body[2] + 1.4f, &sc, map.data(),
                       contacts, 8);
    float q[2] = {body[0], body[1]}, qv[2] = {0.3f, 0.1f};
    collide_body_walls_preview(q, qv, body[3], nullptr, boxes.data(), bands.data(), n, body[2], body[2] + 1.4f, &sc,
                               map.data());
    float c[2] = {body[0], body[1]}, cv[2] = {0.1f, 0.1f};
    collide_walls(c, cv, boxes.data(), bands.data(), n, 1.0f, body[2], body[2] + 1.4f, nullptr, nullptr, nullptr, 0);
    for (int32_t i = 0; i < sc.count; i++) {
        wall_contact wc;
        float s[2] = {body[0], body[1]}, sv[2] = {0.2f, 0};
        collide_body_mesh_wall(s, sv, body[3], &car, body[2], body[2] + 1.4f, &sc, i, 0.0f, INFINITY, &wc);
        cw_mesh_feature(&sc, i, body[0], body[1], 1.3f, body[2], body[2] + 1.4f, &wc);
        float corners[9];
        for (int32_t t = 0; t < 4; t++) phys_wall_debug_face(&sc.items[i], t, 0.3f, corners);
    }
    g_phys_prop_impact_hook = nullptr;
    g_phys_wall_buried_hook = nullptr;
    phys_wall_index_build(nullptr, nullptr, 0);
    kz_free_scene(&sc);
    return 0;
}
