// The texture packs of a HUD file found by a byte scan, and decoding a
// texture by key from the candidate records of those packs. Both the
// baseline HUD and the package HUD's key look-up use this one index, so a
// texture that one of them finds the other finds the same way.
#pragma once
#include <cstdint>

#include "data/kz_texture.h"

// One pack: its info payload and the first pixel byte after the data
// chunk's 0x11 filler (data_start), all offsets from the start of the file.
// The game-data index of a bundle's packs has the same entries, so the
// decode shares its reader.
typedef tpk_index_entry hud_pack_entry;

// Files whose offsets do not fit the entries' 32-bit fields are not scanned.
enum { HUD_PACKS_MAX_FILE = 0x7FFFFFFF };

// Scans every byte offset of the file for an info container followed by a
// data chunk. Returns the number of packs; *out is a heap array the caller
// frees with free() (null when there are none). An allocation failure keeps
// the packs found so far.
uint32_t hud_packs_scan(const uint8_t* data, uint64_t size, hud_pack_entry** out);

// Decodes the texture of that key from the first candidate record of the
// packs, in pack order, that fits the file (8-bit palette, DXT1 or DXT3);
// a fully opaque alpha plane is dropped and no blob is kept. 1 with the
// planes in out (freed with kz_tex_free), else 0 with out cleared.
int hud_packs_decode(const uint8_t* data, uint64_t size, const hud_pack_entry* packs, uint32_t count, uint32_t key,
                     decoded_texture* out);
