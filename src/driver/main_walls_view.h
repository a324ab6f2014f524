// The collision wall view: the wall faces around the player (or the free
// camera) drawn over the frame in three colours by where they come from,
// with the face counts published for the inspector. It only shows what the
// physics' wall tests would look at; nothing here changes them. Main thread
// only.
#pragma once
#include <cstdint>

#include "render/render.h"

struct dbg_state;

enum {
    WALLS_VIEW_CLASSES = 3,
    WALLS_VIEW_MAX_FACES = WALL_OVERLAY_MAX,  // per class
    WALLS_CLASS_OBJECT = 0,       // wall meshes from the obstacle list
    WALLS_CLASS_GROUND = 1,       // solid road, terrain and scenery
    WALLS_CLASS_BOUNDARY = 2,     // meshes with generated wall geometry
};

extern const float k_walls_view_colours[WALLS_VIEW_CLASSES][3];

// What the view looks at in a frame.
struct walls_view_input {
    const scene* sc;           // null: no world
    const float* mesh_bounds;  // per mesh min x, min y, max x, max y, or null
    const int32_t* wall_meshes;  // the run's wall obstacles' mesh indices
    int32_t wall_count;
    float centre[3];
};

// The faces of one frame, per class.
struct walls_view_faces {
    float (*faces[WALLS_VIEW_CLASSES])[9];  // WALLS_VIEW_MAX_FACES each
    int32_t count[WALLS_VIEW_CLASSES];
    int32_t overflow;
};

// The run's state of the view: the face arrays, a sorted copy of an
// unsorted wall list and the renderer's stream buffer.
struct walls_view_state {
    walls_view_faces collected;
    int32_t* sorted;
    int32_t sorted_capacity;
    rhi_handle buffer;
};

// The radius the view uses: 25..200 m (anything not a number: 25).
float walls_view_radius(float radius);
// The class of a mesh's faces, or -1 when the view skips the mesh: modes of
// 2 or more count only when listed.
int32_t walls_view_class(const scene_mesh* m, int32_t listed);
// Collects the faces within radius of the centre (and, with the height
// filter, within 4 m of its height). wall_meshes must be sorted ascending.
// 0 when the face arrays could not be made.
int walls_view_collect(const walls_view_input* in, const int32_t* sorted_walls, float radius, int32_t height_filter,
                       walls_view_faces* out);
// Every frame in the drawing: clears the record's face counts and overflow
// flag; with the view on collects and draws the faces with the record's
// radius, height filter and draw mode, and adds the draw calls to the
// frame's count. Returns the draw calls made.
int collision_debug_draw(walls_view_state* st, scene_program* program, dbg_state* dbg, const walls_view_input* in,
                         const float view_projection[16]);
// Frees the face arrays and the list copy and destroys the stream buffer.
void walls_view_release(walls_view_state* st);
