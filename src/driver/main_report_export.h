// The loaded world as a Wavefront OBJ text file.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"

enum { EXPORT_NAME_CHARS = 31 };

struct export_totals {
    long vertices;
    long triangles;  // whole triangles written
    int32_t meshes;
    int64_t bytes;  // of OBJ text written
};

// Writes the scene's meshes to path in world space, one object per mesh with
// alternating position and texture-coordinate lines and faces on the file's
// global 1-based numbering. track is named in the header. 0 when every write
// succeeded; else -1 with errno describing the failure (1 when the file
// could not be opened at all).
int export_obj(const scene* sc, const char* path, const char* track, export_totals* totals);

// The --objdump mode: export, the console line, the exit status.
int export_scene_mode(const scene* sc, const char* path, const char* track);
