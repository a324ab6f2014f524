// Creation and destruction of the package HUD: the 22 data files kept in
// memory with their pack and slot-table lists, the fonts and the city map
// metadata walked out of them, and the diagnostics text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "hud/hud.h"
#include "hud/hud_baseline.h"
#include "hud/hud_internal.h"
#include "platform/platform_fs.h"
#include "render/render.h"
#include "world/world.h"

// Builds the HUD state from its data files and takes it apart again. hud_init reads every file
// into memory first, then walks the metadata files for fonts and the city map, and last loads the
// free roam layout. Slot tables point into the file buffers, so those stay until hud_free. Missing
// or broken data does not stop creation; it is noted through diagnostic, whose text hud_missing
// returns. In this table a null entry is a skin file, whose path is composed from its number.
static const char* const HUD_FILES[HUD_FILE_COUNT] = {
    "GLOBAL/InGameFreeRoam.bun",
    "LANGUAGES/English.bin",
    "LANGUAGES/LanguageTextures.bin",
    "GLOBAL/GLOBALA.BUN",
    "GLOBAL/HUD_CustomTextures_ALL.bin",
    "GLOBAL/GLOBALB.BUN",
    "TRACKS/TRACKMAP4000.BIN",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "GLOBAL/InGameCommon.bun",
    "GLOBAL/InGameRace.bun",
    "GLOBAL/InGameDrag.bun",
    "GLOBAL/InGameDrift.bun",
};

// Always returns a readable string: empty for an index out of range or a missing buffer, otherwise
// the path in buf, cut to size if it is too long.
const char* hud_file_path(int index, char* buf, size_t size) {
    if (!buf || !size) return "";
    buf[0] = 0;
    if (index < 0 || index >= HUD_FILE_COUNT) return buf;
    if (HUD_FILES[index])
        snprintf(buf, size, "%s", HUD_FILES[index]);
    else
        snprintf(buf, size, "GLOBAL/HUD_CustomTextures_%02d.bin", index - HUD_FILE_SKIN_FIRST);
    // Skin numbers are padded to two digits, so an index 3 above HUD_FILE_SKIN_FIRST gives
    // GLOBAL/HUD_CustomTextures_03.bin.
    return buf;
}

// --- diagnostics ---------------------------------------------------------------

static int printed_before(const hud_state* hud, const char* message) {
    for (uint32_t i = 0; i < hud->printed_count; i++)
        if (strcmp(hud->printed[i], message) == 0) return 1;
    return 0;
}

// 0 when the message cannot be remembered.
static int remember_printed(hud_state* hud, const char* message) {
    // Capacity starts at 16 and doubles. realloc's result goes to a separate pointer, so the old
    // list survives a failure.
    if (hud->printed_count == hud->printed_cap) {
        uint32_t cap = hud->printed_cap ? hud->printed_cap * 2 : 16;
        char** grown = (char**)realloc(hud->printed, cap * sizeof *grown);
        if (!grown) return 0;
        hud->printed = grown;
        hud->printed_cap = cap;
    }
    // The list owns its copy, because a caller's message may sit in a temporary buffer, as the
    // path in read_files does. hud_free releases the copies.
    char* copy = strdup(message);
    if (!copy) return 0;
    hud->printed[hud->printed_count++] = copy;
    return 1;
}

// Collects messages in one text, separated by "; ", and prints each to stderr when it is added. A
// message already found in the text is dropped, so callers can report the same thing repeatedly.
void diagnostic(hud_state* hud, const char* message) {
    if (!hud || !message) return;
    if (strstr(hud->diagnostics, message)) return;
    size_t have = strlen(hud->diagnostics), add = strlen(message), sep = have ? 2 : 0;
    // The strict comparison leaves room for the terminating zero, which add + 1 copies along. With
    // 10 characters held and 5 to add, the separator goes to 10, the message to 12 and the zero to
    // 17.
    if (have + sep + add < HUD_DIAGNOSTICS_BYTES) {
        if (sep) memcpy(hud->diagnostics + have, "; ", 2);
        memcpy(hud->diagnostics + have + sep, message, add + 1);
    } else {
        // Drawing raises its messages every frame: one that the text cannot
        // hold is still printed only once.
        if (printed_before(hud, message)) return;
        remember_printed(hud, message);
    }
    fprintf(stderr, "HUD: %s\n", message);
}

// An empty string means nothing was reported; a null HUD gets a fixed text, so the result is never
// null.
const char* hud_missing(const hud_state* hud) { return hud ? hud->diagnostics : "HUD allocation failed"; }

// --- files -------------------------------------------------------------------

uint8_t* readfile(const char* path, uint64_t* out_size) {
    // The size is 0 on every failure and set only after a complete read. The caller frees the
    // returned buffer.
    if (out_size) *out_size = 0;
    if (!path || strlen(path) > HUD_PATH_MAX) return nullptr;
    FILE* f = pfs_fopen_read(path);
    if (!f) return nullptr;
    uint8_t* data = nullptr;
    long end = -1;
    if (fseek(f, 0, SEEK_END) == 0) end = ftell(f);
    // The size limit is checked before allocating, and a failed ftell leaves -1, which is refused
    // here as well.
    if (end >= 0 && (uint64_t)end <= HUD_FILE_MAX && fseek(f, 0, SEEK_SET) == 0) {
        size_t n = (size_t)end;
        // An empty file still gets a one-byte buffer, so it returns non-null with size 0 and
        // differs from a failed read.
        data = (uint8_t*)malloc(n ? n : 1);
        if (data && fread(data, 1, n, f) != n) {
            free(data);
            data = nullptr;
        }
        if (data && out_size) *out_size = n;
    }
    fclose(f);
    return data;
}

// Walks chunks of an 8-byte header, id then length, followed by the body, and lists slot tables at
// any permitted depth. A bad length ends the walk at this level without a message; metadata is the
// one that reports.
void catalog(hud_file* file, const uint8_t* bytes, uint64_t size, int depth) {
    if (!file || !bytes) return;
    uint64_t at = 0;
    // at never passes size, because each length is checked against what remains, so the unsigned
    // subtraction cannot wrap.
    while (size - at > 7) {
        uint32_t id = kz_rd_u32(bytes + at), len = kz_rd_u32(bytes + at + 4);
        uint64_t body = at + 8;
        if (len > size - body) return;
        if (id == KZ_TPK_SLOTS && len % KZ_TPK_SLOT_SIZE == 0) {
            if (file->slot_table_count < HUD_SLOT_TABLE_MAX) {
                // Room grows in steps of 64 whenever the count reaches a multiple: at 0 to 64, at
                // 64 to 128. No separate capacity needs to be stored.
                if (file->slot_table_count % 64 == 0) {
                    size_t cap = (size_t)file->slot_table_count + 64;
                    hud_slot_table* grown = (hud_slot_table*)realloc(file->slot_tables, cap * sizeof *grown);
                    if (!grown) return;
                    file->slot_tables = grown;
                }
                // The entry points into the file's bytes and copies nothing, so file->data must
                // outlive the list.
                file->slot_tables[file->slot_table_count++] = {bytes + body, len};
            }
        } else if ((id & HA_CONTAINER_BIT) && id != KZ_TPK_PIXELS && depth < HUD_ARCHIVE_MAX_DEPTH) {
            catalog(file, bytes + body, len, depth + 1);
        }
        at = body + len;
    }
}

// --- fonts -------------------------------------------------------------------

// RGBA words (red lowest) of a decoded texture's planes.
static uint32_t* rgba_of(const decoded_texture* t) {
    // A texture without an alpha plane becomes fully opaque. Bytes 0x11, 0x22, 0x33 with alpha
    // 0x44 give the word 0x44332211, the order upload_atlas takes apart again.
    uint64_t n = (uint64_t)t->width * t->height;
    uint32_t* px = (uint32_t*)malloc(n ? n * 4 : 4);
    if (!px) return nullptr;
    for (uint64_t i = 0; i < n; i++) {
        uint32_t a = t->alpha ? t->alpha[i] : 255;
        const uint8_t* c = t->rgb + i * 3;
        px[i] = (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | a << 24;
    }
    return px;
}

// The repacked atlas as RGB and alpha planes, uploaded; 0 on failure.
static rhi_handle upload_atlas(const hud_glyph_atlas* atlas) {
    // The planes are only needed for the upload and are freed on every path; the caller owns the
    // returned texture.
    uint64_t n = (uint64_t)atlas->width * atlas->height;
    decoded_texture t = {};
    t.width = atlas->width;
    t.height = atlas->height;
    t.rgb = (uint8_t*)malloc(n * 3);
    t.alpha = (uint8_t*)malloc(n);
    rhi_handle tex = 0;
    if (t.rgb && t.alpha) {
        for (uint64_t i = 0; i < n; i++) {
            uint32_t p = atlas->pixels[i];
            t.rgb[i * 3] = (uint8_t)p;
            t.rgb[i * 3 + 1] = (uint8_t)(p >> 8);
            t.rgb[i * 3 + 2] = (uint8_t)(p >> 16);
            t.alpha[i] = (uint8_t)(p >> 24);
        }
        tex = upload_tex(&t);
        if (tex) render_texture_clamp_linear(tex);
    }
    free(t.rgb);
    free(t.alpha);
    return tex;
}

// Decodes the font's picture, repacks its glyphs into a new atlas and uploads that. If repacking
// or its upload fails, the original picture is used with the scales read_font set. If nothing
// works, the font remains without a texture.
static void prepare_atlas(hud_state* hud, hud_font_slot* slot) {
    decoded_texture dec = {};
    if (!decode_key(hud, ha_hash(slot->font.texture), 0, HUD_FILE_METADATA_END, &dec)) {
        diagnostic(hud, "original font atlas missing");
        return;
    }
    uint32_t* rgba = rgba_of(&dec);
    hud_glyph_atlas atlas = {};
    int repacked =
        rgba && ha_glyph_atlas(rgba, dec.width, dec.height, slot->font.glyphs, slot->font.glyph_count, &atlas);
    rhi_handle tex = repacked ? upload_atlas(&atlas) : 0;
    if (tex) {
        slot->texture = tex;
        slot->atlas_width = atlas.width;
        slot->atlas_height = atlas.height;
        // The placement list passes to the slot, and hud_free releases it there. Clearing the
        // atlas's pointer keeps ha_glyph_atlas_free from taking it as well.
        slot->places = atlas.places;
        atlas.places = nullptr;
        // The step of one texel in the new atlas: a width of 512 gives 1/512. The font's own
        // scales fit the original picture only.
        slot->tex_scale_x = 1.0f / (float)atlas.width;
        slot->tex_scale_y = 1.0f / (float)atlas.height;
    } else {
        diagnostic(hud, "glyph atlas repack failed; sampling the original atlas");
        tex = upload_tex(&dec);
        if (tex) {
            render_texture_clamp_linear(tex);
            slot->texture = tex;
            slot->atlas_width = dec.width;
            slot->atlas_height = dec.height;
        } else {
            diagnostic(hud, "original font atlas missing");
        }
    }
    ha_glyph_atlas_free(&atlas);
    free(rgba);
    kz_tex_free(&dec);
}

static void read_font(hud_state* hud, const uint8_t* payload, uint64_t size) {
    if (hud->font_count >= HUD_FONT_MAX) return;
    hud_font_slot* slot = &hud->fonts[hud->font_count];
    // The slot counts only once font_count rises, so after an unreadable font the next one takes
    // the same slot and needs it zeroed.
    memset(slot, 0, sizeof *slot);
    if (!ha_font(payload, size, &slot->font)) {
        diagnostic(hud, "unsupported font header; fallback required");
        return;
    }
    // Set before prepare_atlas, which replaces them only when the repacked atlas is used.
    slot->tex_scale_x = slot->font.scale_x;
    slot->tex_scale_y = slot->font.scale_y;
    prepare_atlas(hud, slot);
    hud->font_count++;
}

// --- city map metadata -------------------------------------------------------

static void read_track_metadata(hud_state* hud, const uint8_t* payload, uint64_t size) {
    // A payload that is not a whole number of records is refused entirely, which also keeps each
    // read below inside it.
    if (size % WORLD_EVENT_INFO_SIZE != 0) {
        diagnostic(hud, "unsupported track metadata extent");
        return;
    }
    for (uint64_t at = 0; at < size; at += WORLD_EVENT_INFO_SIZE) {
        const uint8_t* r = payload + at;
        if (kz_rd_u32(r + WORLD_EVENT_INFO_ID) != HUD_CITY_TRACK) continue;
        // If several records carry the city's id, the last one decides, including whether the data
        // is valid. A NaN, an infinity or a scale of zero or less makes it invalid.
        double x = kz_rd_f32(r + WORLD_EVENT_INFO_MAP_X), y = kz_rd_f32(r + WORLD_EVENT_INFO_MAP_Y),
               scale = kz_rd_f32(r + WORLD_EVENT_INFO_MAP_SCALE);
        hud->city_origin_x = x;
        hud->city_origin_y = y;
        hud->city_scale = scale;
        hud->city_valid = std::isfinite(x) && std::isfinite(y) && std::isfinite(scale) && scale > 0;
    }
}

// Walks the same chunk format as catalog and hands fonts and track records to their readers.
// Broken structure is reported and ends the walk at that level, while what was already read stays.
void metadata(hud_state* hud, const uint8_t* bytes, uint64_t size, int depth) {
    if (!hud || !bytes) return;
    if (depth > HUD_ARCHIVE_MAX_DEPTH) {
        diagnostic(hud, "archive depth limit");
        return;
    }
    uint64_t at = 0;
    while (at < size) {
        if (size - at < 8) {
            diagnostic(hud, "truncated archive");
            return;
        }
        uint32_t id = kz_rd_u32(bytes + at), len = kz_rd_u32(bytes + at + 4);
        uint64_t body = at + 8;
        if (len > size - body) {
            diagnostic(hud, "archive extent exceeds container");
            return;
        }
        // The two known ids are tested before the container bit, so their payloads are never
        // walked as nested chunks.
        if (id == HA_CHUNK_FONT)
            read_font(hud, bytes + body, len);
        else if (id == WORLD_CHUNK_EVENT_INFO)
            read_track_metadata(hud, bytes + body, len);
        else if (id & HA_CONTAINER_BIT)
            metadata(hud, bytes + body, len, depth + 1);
        at = body + len;
    }
}

// --- creation ------------------------------------------------------------------

// Every object index starts as absent, not as object 0.
static void clear_indices(hud_state* hud) {
    // calloc leaves zeros, and 0 is a valid object index, so absence has to be written explicitly
    // before anything looks at these fields.
    int32_t* fields[] = {
        &hud->speed_text,         &hud->gear_text,          &hud->needle,
        &hud->units_text,         &hud->map,                &hud->map_mask,
        &hud->north,              &hud->player,             &hud->target_ring,
        &hud->tach_group,         &hud->bank_value,         &hud->bank_label,
        &hud->show_case_backing,  &hud->widget_backing,     &hud->widget_pad_backing,
        &hud->widget_pad_highlight, &hud->widget_centre_figure, &hud->widget_mail_icon,
        &hud->nos_backing,        &hud->nos_alpha,          &hud->shift_icon,
        &hud->glow_object,
    };
    for (int32_t* f : fields) *f = -1;
    for (int32_t& r : hud->race_texts) r = -1;
}

static void read_files(hud_state* hud, const char* root) {
    for (int i = 0; i < HUD_FILE_COUNT; i++) {
        char rel[64], path[HUD_PATH_MAX + 2];
        hud_file_path(i, rel, sizeof rel);
        int n = snprintf(path, sizeof path, "%s/%s", root, rel);
        hud_file* f = &hud->files[i];
        // snprintf returns the length it needed, so a path that was cut off is treated as a
        // missing file instead of opening another name.
        f->data = n >= 0 && (size_t)n < sizeof path ? readfile(path, &f->size) : nullptr;
        if (!f->data) {
            f->size = 0;
            // A missing file is reported by its relative path, and the rest are still read.
            diagnostic(hud, rel);
            continue;
        }
        if (f->size >= 9) f->pack_count = hud_packs_scan(f->data, f->size, &f->packs);
        catalog(f, f->data, f->size, 0);
    }
}

// Returns null only when the state itself cannot be allocated. A null data_root means the current
// directory.
hud_state* hud_init(const char* data_root) {
    hud_state* hud = (hud_state*)calloc(1, sizeof *hud);
    if (!hud) return nullptr;
    const char* root = data_root ? data_root : ".";
    hud_default_settings(&hud->settings);
    // The zero from calloc would be a valid layout number, and load_layout would take a request
    // for it as already answered.
    hud->layout = HUD_LAYOUT_NONE;
    clear_indices(hud);
    hud->baseline = hud_baseline_init(root);
    // All files must be in memory before the metadata walk, because a font may find its atlas in a
    // different file from its own.
    read_files(hud, root);
    for (int i = 0; i < HUD_FILE_METADATA_END; i++)
        if (hud->files[i].data) metadata(hud, hud->files[i].data, hud->files[i].size, 0);
    if (!hud->city_valid) diagnostic(hud, "city track metadata missing or invalid");
    load_layout(hud, HUD_LAYOUT_FREE_ROAM);
    init_shader(hud);
    return hud;
}

// Takes the address of the caller's pointer and clears it, so a second call does nothing.
void hud_free(hud_state** pointer) {
    if (!pointer || !*pointer) return;
    hud_state* hud = *pointer;
    // release_layout covers only what belongs to the current layout; everything that outlives a
    // layout change is released below.
    release_layout(hud);
    rhi_texture_destroy(hud->centre_figure_texture.texture);
    hud_baseline_free(&hud->baseline);
    for (uint64_t i = 0; i < hud->font_count; i++) {
        free(hud->fonts[i].font.glyphs);
        free(hud->fonts[i].places);
        rhi_texture_destroy(hud->fonts[i].texture);
    }
    for (hud_file& f : hud->files) {
        // The slot tables point into f.data, so nothing may use them once the loop has reached
        // this file.
        free(f.slot_tables);
        free(f.packs);
        free(f.data);
    }
    rhi_shader_destroy(hud->shader);
    rhi_buffer_destroy(hud->vertex_buffer);
    rhi_buffer_destroy(hud->quad_index_buffer);
    rhi_buffer_destroy(hud->line_index_buffer);
    for (uint32_t i = 0; i < hud->printed_count; i++) free(hud->printed[i]);
    free(hud->printed);
    free(hud);
    *pointer = nullptr;
}
