// Censuses of the loaded world that print during start-up and let it go on:
// the height spans of the collision meshes' steep faces, bad vertex
// coordinates, meshes sharing one footprint (level-of-detail sets), meshes
// whose texture did not resolve, and the resolution per scenery class.
// Pure reports over a scene; main thread only.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"

struct main_run;

enum {
    FACE_BINS = 12,
    LOD_MAX_GROUPS = 0x6000,
    LOD_MAX_MEMBERS = 8,
    LOD_PRINTED = 12,
    TEXMISS_PRINTED = 6,
};

// wall_meshes: each obstacle's mesh index (out-of-range ones are skipped).
void face_census(const scene* sc, const int32_t* wall_meshes, int32_t wall_count, const char* track);
// 1 when the component is NaN or at least 60000 in magnitude.
int nan_sweep_bad(float v);
void nan_sweep(const scene* sc, const char* track);
// bounds: the world's per-mesh {min x, min y, max x, max y}.
void lod_census(const scene* sc, const float* bounds, const char* track);
// mesh_textures: each mesh's texture handle (null: none resolved);
// bound_keys: the keys the world's texture binding bound.
void tex_audit(const scene* sc, const uint32_t* mesh_textures, const uint32_t* bound_keys, int32_t bound_count);
void map_audit(const scene* sc, const uint32_t* mesh_textures);

// The start-up steps: the face census after the obstacles are collected
// (with the texture audit switch set for the binding to come), and the
// other four after every world mesh has its texture handle.
int audit_face_census_step(main_run* run);
int audit_censuses_step(main_run* run);
