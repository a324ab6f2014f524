// A scene: the live instance of one parsed screen package. One node per
// object with its own property block and script player, the hierarchy of
// the objects' parent guids, the message programs of the package and its
// objects, a focus, an application message queue, and a far-to-near
// drawing of the visible nodes into a canvas. The package must outlive the
// scene; the scene owns its nodes, its draw order and the script copies
// application writes make.
#pragma once
#include <cstdint>

#include "ui/fqui_anim.h"
#include "ui/fqui_vrn.h"

struct fq_assets;
struct fq_canvas;
struct fq_ctx;
struct fq_face;
struct fq_pointer_event;
struct fq_strtab;
struct fq_scene;

enum {
    FQ_SCENE_QUEUE = 32,  // one slot stays free: 31 messages fit
    FQ_SCENE_MAX_DEPTH = 8,  // deliveries nest at most this deep below the first
    // Deliveries one outside call may make. Handlers that broadcast to every
    // node ask exponentially many before the depth limit ends them; no real
    // screen comes near this.
    FQ_SCENE_DELIVERY_BUDGET = 1 << 16,
};

// Object flag bits the scene reads.
enum : uint32_t {
    FQ_OBJF_HIDDEN = 0x1,
    FQ_OBJF_BOTTOM_STRIP = 0x4,
    FQ_OBJF_LIVE_HIDDEN = 0x8,
    FQ_OBJF_OPTIONAL = 0x40,
    FQ_OBJF_NO_NAV = 0x80000,
    FQ_OBJF_FOCUSABLE = 0x10000000,
};

// Messages and script ids with a fixed meaning.
enum : uint32_t {
    FQ_SCRIPT_INIT = 0x001744B3u,
    FQ_MSG_FOCUS_LOST = 0x55D1E635u,
    FQ_MSG_FOCUS_GAINED = 0xABC08912u,
    FQ_MSG_ACCEPT = 0x406415E3u,
    FQ_MSG_ACCEPTED = 0x0C407210u,
    FQ_MSG_ALT_CLICK = 0x14DD0705u,
};

// Targets of posted messages and script events; any other value is a guid.
enum : uint32_t {
    FQ_TARGET_APP = 0xFFFFFFFFu,  // -1
    FQ_TARGET_ALL = 0xFFFFFFFCu,  // -4; 0 as well
};

// Response codes of message programs.
enum : uint32_t {
    FQ_RESP_START = 0x000,
    FQ_RESP_SEND = 0x001,
    FQ_RESP_APP = 0x002,
    FQ_RESP_FOCUS = 0x100,
    FQ_RESP_SAVE_FOCUS = 0x102,
    FQ_RESP_RESTORE_FOCUS = 0x103,
    FQ_RESP_IF = 0x300,
    FQ_RESP_IF_NOT = 0x301,
    FQ_RESP_ELSE = 0x500,
    FQ_RESP_END = 0x501,
};

struct fq_node {
    const fq_object* object;
    int32_t parent;  // -1 for a root
    float props[FQ_VRN_PROPS];
    fq_player player;
    fq_scene* scene;
    int32_t index;
    float a, b, c, d, tx, ty;  // x' = a x + c y + tx, y' = b x + d y + ty
    float depth;               // the world matrix's z translation
    float world[3][4];
    uint8_t world_color[4];    // R, G, B, A
    int32_t visible;
    int32_t texture;           // texture library index + 1; 0 none
    int32_t untextured;        // drawn as a flat rectangle
    const fq_face* face;
    const char* text_override;  // not owned
    int32_t texture_override;   // used instead of texture when > 0
    int32_t hidden;             // hides the node and its subtree
    float alpha_mul;
    fq_script* private_scripts;  // copies of the object's scripts, keys shared
    int32_t private_count;
};

struct fq_scene {
    const fq_package* package;
    fq_node* nodes;
    int32_t count;
    int32_t focus;        // -1 none
    int32_t saved_focus;  // -1 none
    uint32_t queue[FQ_SCENE_QUEUE];
    int32_t queue_read, queue_write;
    const fq_strtab* strtab;
    int32_t live;
    int32_t dispatch_depth;
    int32_t* draw_order;
    fq_assets* assets;
    int32_t hide_bottom_strip;
    int32_t show_optional;
    int32_t calls;        // nesting of outside calls
    uint32_t deliveries;  // made in the current outside call
};

// 1, or 0 with the record cleared when memory runs out.
int fq_scene_init(fq_scene* scene, const fq_package* package, const fq_strtab* strtab);
void fq_scene_free(fq_scene* scene);
void fq_scene_set_assets(fq_scene* scene, fq_assets* assets);
void fq_scene_update(fq_scene* scene, float dt_ms);
void fq_scene_relayout(fq_scene* scene);
void fq_scene_draw(fq_scene* scene, const fq_ctx* ctx, fq_canvas* canvas);

// -1 none, -2 more than one.
int fq_scene_find_name(const fq_scene* scene, uint32_t name_hash);
int fq_scene_find_guid(const fq_scene* scene, uint32_t guid);
int fq_scene_start_script(fq_scene* scene, int node, uint32_t script_id);
uint32_t fq_scene_script_id(const fq_scene* scene, int node);

void fq_scene_set_focus(fq_scene* scene, int node);
void fq_scene_refocus(fq_scene* scene);
void fq_scene_post(fq_scene* scene, uint32_t message, uint32_t target);
int fq_scene_input_msg(fq_scene* scene, uint32_t message);
int fq_scene_poll_app(fq_scene* scene, uint32_t* out_message);

void fq_scene_app_write(fq_scene* scene, int node, int first, int n, const float* values);
void fq_scene_app_set_world_pos(fq_scene* scene, int node, float x, float y);
void fq_scene_app_set_size(fq_scene* scene, int node, float w, float h);
void fq_scene_app_set_alpha(fq_scene* scene, int node, float alpha);
void fq_scene_set_world_pos(fq_scene* scene, int node, float x, float y);

int fq_scene_input(fq_scene* scene, uint32_t action);
int fq_scene_pointer(fq_scene* scene, const fq_pointer_event* event);
int fq_scene_pick(const fq_scene* scene, float x, float y);
int fq_scene_has_bottom_strip(const fq_scene* scene);
int fq_scene_missing_textures(const fq_scene* scene);
