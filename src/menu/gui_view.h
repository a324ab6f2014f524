// One of the game's own screen packages loaded from the resource set and
// running as a scene, with what every menu screen needs of it: the entry-
// and exit-end messages, the exit and dim scripts on the root object, the
// four layout anchors, drawing that leaves the canvas untouched when art is
// missing, texture and text look-ups, and the binding of the confirmation
// dialog packages to a dialog model.
#pragma once
#include <cstdint>

#include "ui/fqui_scene.h"
#include "ui/fqui_vrn.h"

struct fq_assets;
struct fq_canvas;
struct fq_ctx;
struct gd_dialog;

enum : uint32_t {
    GV_ROOT_NAME = 0x47FF4E7Cu,        // the object the exit and dim scripts run on
    GV_MSG_ENTRY_DONE = 0x35F8620Bu,
    GV_MSG_ENTRY_DONE_ALT = 0x37EDF39Bu,
    GV_MSG_EXIT_DONE = 0xE1FDE1D1u,
    GV_SCRIPT_DIM = 0x00009E99u,
    GV_SCRIPT_UNDIM = 0x03D8EABCu,
    GV_LABEL_1 = 0xDA473D2Fu,
    GV_LABEL_2 = 0xDA473D30u,
    GV_LABEL_3 = 0xDA473D31u,
};

// Scripts the bindings start by name hash, and the header object.
enum : uint32_t {
    GV_HEADER_TEXT = 0x42ADB44Cu,
    GV_SCRIPT_HIGHLIGHT = 0x249DB7B7u,
    GV_SCRIPT_UNHIGHLIGHT = 0x7AB5521Au,
    GV_SCRIPT_BLINK = 0x0280164Fu,
    GV_SCRIPT_STATIC = 0x7AB70D67u,
};

constexpr float GV_PARK = 6969.0f;  // off the canvas
constexpr float GV_UNHIGHLIGHT_MS = 150.0f;
constexpr float GV_READY_MS = 600.0f;

enum {
    GV_NAME_LEN = 48,
    GV_ERROR_LEN = 220,
    GV_PARSE_ERROR_LEN = 120,
    GV_ANCHORS = 4,
};

// Anchor slots, in the order of the names.
enum { GV_ANCHOR_OPTION, GV_ANCHOR_TITLE, GV_ANCHOR_DATA, GV_ANCHOR_DATA2 };
extern const char* const GV_ANCHOR_NAMES[GV_ANCHORS];

struct screen_anchor {
    int32_t found;
    float x, y;  // authored position without a parent, else the world translation
    float width, height;
};

struct gv_screen {
    fq_package package;
    int32_t owns_package;
    const fq_package* source;  // the package the scene was made from
    fq_scene scene;
    int32_t scene_present;
    fq_assets* assets;  // not owned
    int32_t root;
    char name[GV_NAME_LEN];
    char error[GV_ERROR_LEN];
    int32_t ready;
    int32_t exit_done;
    float elapsed_ms;
    int32_t exit_started;
    int32_t drawable;
    screen_anchor anchors[GV_ANCHORS];
};

struct gv_dialog_screen {
    gv_screen screen;
    int32_t message, label1, label2, label3, button1, button2, button3;  // node indices, -1 absent
    int32_t bound_marker;
    int32_t applied_focus;
    int32_t exit_started;
    int32_t dialog_bound;
};

int gv_screen_load(gv_screen* screen, fq_assets* assets, const char* name);
int gv_screen_attach(gv_screen* screen, const fq_package* package, fq_assets* assets, const char* name);
void gv_screen_free(gv_screen* screen);
// The scene's count of nodes; 0 without a scene.
int gv_screen_update(gv_screen* screen, float dt_ms);
void gv_screen_exit(gv_screen* screen);
void gv_screen_dim(gv_screen* screen, int on);
void gv_screen_dialog(gv_screen* screen, int on);
int gv_screen_ready(const gv_screen* screen);
int gv_screen_draw(gv_screen* screen, const fq_ctx* ctx, fq_canvas* canvas);
// A node of the scene by the name's hash; -1 absent, -2 ambiguous.
int gv_find(const gv_screen* screen, const char* name);
void gv_hide(gv_screen* screen, int node, int hidden);
// Node helpers of the bindings; each ignores a node the scene lacks.
fq_node* gv_node(gv_screen* screen, int node);
void gv_show(gv_screen* screen, int node, bool on);
void gv_place(gv_screen* screen, int node, float world_x, float world_y);
void gv_size(gv_screen* screen, int node, float w, float h);
void gv_script(gv_screen* screen, int node, uint32_t script);
void gv_set_text(gv_screen* screen, int node, const char* text);  // not copied; null: the authored text

int gv_texture(fq_assets* assets, uint32_t hash);
const char* gv_text(const fq_assets* assets, uint32_t key, const char* fallback);
// The string table's text or null.
const char* gv_text_only(const fq_assets* assets, uint32_t key);

int gv_dialog_open(gv_dialog_screen* dialog, fq_assets* assets, const gd_dialog* model);
int gv_dialog_attach(gv_dialog_screen* dialog, const fq_package* package, fq_assets* assets, const gd_dialog* model);
void gv_dialog_sync(gv_dialog_screen* dialog, const gd_dialog* model, float dt_ms);
void gv_dialog_close(gv_dialog_screen* dialog);
