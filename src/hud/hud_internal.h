// What the package HUD's files share and nothing outside the HUD uses: the
// file and layout tables and the few helpers between loading, textures and
// layouts.
#pragma once
#include <cstdint>

#include "hud/hud.h"

// Relative paths of the 22 data files (skins written with their number).
const char* hud_file_path(int index, char* buf, size_t size);

struct hud_layout_row {
    int32_t file;    // the layout's own file
    int32_t choice;  // package choice of the race additions
};
extern const hud_layout_row HUD_LAYOUTS[HUD_LAYOUT_COUNT];

// The first accepted object with that name hash, or -1.
int hud_first_with_hash(const hud_package* pkg, uint32_t hash);
// The skin cache's textures and the resource textures, destroyed.
void hud_release_textures(hud_state* hud);
// Group centres of the current package (see load_layout).
void hud_group_centres(hud_state* hud);
