// The front-end resource set: the front-end, global and language bundles of
// a data folder, the screen packages registered in them, their font faces,
// texture packs and string table, the menu skin, and a log of what could
// not be read. Loading never stops at a bad file; each problem is a log line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/fqui_bundle.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_tex.h"

enum {
    FQ_ASSETS_MAX_BUNDLES = 8,
    FQ_ASSETS_DIR_LEN = 512,
    FQ_ASSETS_LANG_LEN = 32,
    FQ_ASSETS_BUNDLE_NAME_LEN = 64,
    FQ_ASSETS_LOG_LEN = 1024,
    FQ_ASSETS_FIRST_FACES = 16,
    FQ_ASSETS_FIRST_PACKAGES = 192,
    FQ_SKIN_ROLES = 20,
    FQ_PATH_MAX = 1024,
    FQ_PATH_COMPONENT_MAX = 255,
};
// The bytes a resource set may decode in all (bundles and package chunks,
// kept or dropped): far above any real front end, far below a memory bomb.
constexpr uint64_t FQ_ASSETS_MAX_DECODED = 256ull << 20;

// Skin slots, in the order of FQ_SKIN_NAMES.
enum {
    FQ_SKIN_MENU_BOX,
    FQ_SKIN_MENU_BOX_WHITE,
    FQ_SKIN_ROUNDED_CORNER,
    FQ_SKIN_CORNER_WHITE,
    FQ_SKIN_TEXT_CORNER,
    FQ_SKIN_ARROW,
    FQ_SKIN_ARROW_WHITE,
    FQ_SKIN_ARROW_HIGHLIGHT,
    FQ_SKIN_SCROLLER_TAB,
    FQ_SKIN_SCROLLER_CORNER,
    FQ_SKIN_ICON_HIGHLIGHT,
    FQ_SKIN_CARSELECT_BACKING,
    FQ_SKIN_SLIDER_BG,
    FQ_SKIN_SLIDER_FILL_CORNER,
    FQ_SKIN_SLIDER_TAB,
    FQ_SKIN_WHITE,
    FQ_SKIN_BUTTON,
    FQ_SKIN_BUTTON_GLOW,
    FQ_SKIN_SAVE_ICON,
    FQ_SKIN_CURSOR,
};
extern const char* const FQ_SKIN_NAMES[FQ_SKIN_ROLES];
// The face the menus and the HUD draw with.
extern const char FQ_MAIN_FACE[];

struct fq_assets {
    char dir[FQ_ASSETS_DIR_LEN];
    char language[FQ_ASSETS_LANG_LEN];
    fq_buf bundles[FQ_ASSETS_MAX_BUNDLES];
    int32_t bundle_count;
    char bundle_names[FQ_ASSETS_MAX_BUNDLES][FQ_ASSETS_BUNDLE_NAME_LEN];
    fq_texlib textures;
    fq_package_entry* packages;
    int32_t package_count;
    int32_t package_capacity;
    fq_face* faces;
    int32_t face_count;
    int32_t face_capacity;
    // Look-up orders once the set is open (null: look-ups scan): package
    // indices by hash, face indices by name.
    int32_t* package_order;
    int32_t* face_order;
    fq_strtab strings;
    int32_t strings_loaded;
    int32_t main_face;  // -1 when absent
    int32_t textures_other;
    int32_t textures_frontend;  // from bundles whose file name contains "ront"
    char log[FQ_ASSETS_LOG_LEN];
};

struct fq_skin {
    int32_t slots[FQ_SKIN_ROLES];  // texture index + 1, 0 missing
    float slider_centroid;
};

int fq_assets_open(fq_assets* assets, const char* dir, const char* language, char* err, size_t err_size);
int fq_assets_open_ingame(fq_assets* assets, const char* dir, const char* language, char* err, size_t err_size);
void fq_assets_close(fq_assets* assets);

fq_package_entry* fq_assets_package(fq_assets* assets, const char* name);
fq_package_entry* fq_assets_package_by_key(fq_assets* assets, uint32_t hash);
int fq_assets_package_count(const fq_assets* assets);
fq_package_entry* fq_assets_package_at(fq_assets* assets, int i);

fq_face* fq_assets_main_face(fq_assets* assets);
fq_face* fq_assets_face(fq_assets* assets, const char* path);
int fq_assets_texture_for(fq_assets* assets, const char* path);
int fq_assets_texture_by_name(fq_assets* assets, const char* name);
int fq_skin_resolve(fq_skin* skin, fq_assets* assets);
int fq_assets_textures_with_prefix(fq_assets* assets, const char* prefix, int* out, int max);

char* fq_assets_find_dir(const char* arg, char* out, size_t out_size);
// dir + relpath with every component of relpath matched without ASCII case
// (an entry equal with case wins); 1 when every component exists.
int resolve_ci(const char* dir, const char* relpath, char* out, size_t out_size);
