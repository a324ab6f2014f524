// Texture keys of the package HUD: decoding from the kept files (strict
// packs, slot tables, then the candidate records of the byte-scanned packs),
// uploading, and the skin images of the rpm dial with their cache.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "hud/hud.h"
#include "hud/hud_internal.h"
#include "hud/hud_texture.h"
#include "render/render.h"

// The strict reader's RGBA image as the RGB and alpha planes of out (the
// alpha plane kept even when opaque); 0 when the planes cannot be allocated.
static int planes_of(const hud_image* img, decoded_texture* out) {
    // Widening before the multiplication keeps the pixel count from wrapping at 32 bits.
    uint64_t n = (uint64_t)img->width * img->height;
    memset(out, 0, sizeof *out);
    // malloc(0) may return null, which the test below would take for a failure, so an empty image
    // asks for one byte.
    out->rgb = (uint8_t*)malloc(n ? n * 3 : 1);
    out->alpha = (uint8_t*)malloc(n ? n : 1);
    if (!out->rgb || !out->alpha) {
        // The memset above left the other pointers null, so this releases just the plane that was
        // obtained.
        kz_tex_free(out);
        return 0;
    }
    const uint8_t* px = (const uint8_t*)img->pixels;
    for (uint64_t i = 0; i < n; i++) {
        out->rgb[i * 3] = px[i * 4];
        out->rgb[i * 3 + 1] = px[i * 4 + 1];
        out->rgb[i * 3 + 2] = px[i * 4 + 2];
        out->alpha[i] = px[i * 4 + 3];
    }
    out->width = img->width;
    out->height = img->height;
    out->source_format = img->format == (int32_t)HA_TEX_FORMAT_DXT1   ? 1
                         : img->format == (int32_t)HA_TEX_FORMAT_DXT3 ? 3
                                                                      : 8;
    return 1;
}

// Step 2: the file's slot tables, in order. -1 when a table held the key
// and its texture did not load.
static int from_slot_tables(const hud_file* f, uint32_t key, decoded_texture* out) {
    // Stays 0 while no table lists the key. It turns to -1 after a failed load, but the walk goes
    // on because a later table may hold a copy that loads.
    int met = 0;
    for (uint64_t t = 0; t < f->slot_table_count; t++) {
        const hud_slot_table* table = &f->slot_tables[t];
        int has = 0;
        for (uint32_t r = 0; r + KZ_TPK_SLOT_SIZE <= table->size && !has; r += KZ_TPK_SLOT_SIZE)
            has = kz_rd_u32(table->start + r + KZ_SLOT_KEY) == key;
        if (!has) continue;
        if (kz_load_car_tex_from_slots(f->data, (int32_t)f->size, table->start, (int32_t)table->size, key, out)) {
            // Only the decoded planes are passed on. Clearing the pointer after the free keeps a
            // later kz_tex_free from releasing the blob twice.
            free(out->blob);
            out->blob = nullptr;
            out->blob_bytes = 0;
            out->blob_format = 0;
            return 1;
        }
        met = -1;
    }
    return met;
}

// Searches files first to end - 1 in index order and stops at the first texture that decodes.
// Within a file the strict reader goes first, then the slot tables, then the scanned packs. On
// success the caller owns the planes in out and frees them with kz_tex_free.
int decode_key(hud_state* hud, uint32_t key, int first, int end, decoded_texture* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (!hud) return 0;
    if (first < 0) first = 0;
    if (end > HUD_FILE_COUNT) end = HUD_FILE_COUNT;
    int mark = 0;
    for (int i = first; i < end; i++) {
        const hud_file* f = &hud->files[i];
        if (!f->data) continue;
        hud_image img = {};
        int r = ha_texture_find(f->data, f->size, key, &img);
        if (r == 1) {
            int ok = planes_of(&img, out);
            // planes_of copied the pixels, so the strict reader's buffer is released whether or
            // not the copy worked.
            free(img.pixels);
            if (ok) return 1;
            mark = 1;
            continue;
        }
        free(img.pixels);
        // An unsupported format ends the work on this file, without trying the other two readers,
        // and the next file gets its turn. Damage (-1) is only marked, and those readers still
        // run.
        if (r == -2) {
            mark = 1;
            continue;
        }
        if (r < 0) mark = 1;
        int s = from_slot_tables(f, key, out);
        if (s == 1) return 1;
        if (s < 0) mark = 1;
        if (hud_packs_decode(f->data, f->size, f->packs, f->pack_count, key, out)) return 1;
    }
    // Reached only when no file gave a texture. A key that was simply absent from undamaged files
    // stays silent.
    if (mark) diagnostic(hud, "texture catalog entry present but decode unsupported or failed");
    return 0;
}

// Keeps a CPU copy of the mask's alpha that outlives the decoded texture. An image without an
// alpha plane counts as opaque, 255 throughout. The old copy is released only once the new one is
// complete, so failed memory leaves the previous mask and its size intact.
static void keep_mask_alpha(hud_state* hud, const decoded_texture* t) {
    uint64_t n = (uint64_t)t->width * t->height;
    uint8_t* copy = (uint8_t*)malloc(n ? n : 1);
    if (!copy) return;
    if (t->alpha)
        memcpy(copy, t->alpha, n);
    else
        memset(copy, 255, n);
    free(hud->map_mask_alpha);
    hud->map_mask_alpha = copy;
    hud->map_mask_width = t->width;
    hud->map_mask_height = t->height;
}

// Decodes and uploads one key. The returned GPU texture passes to the caller, while the CPU planes
// are freed here even if the upload fails.
hud_resource_texture lookup(hud_state* hud, uint32_t key, int first, int end) {
    hud_resource_texture r = {0, 0, 0};
    decoded_texture t;
    if (!decode_key(hud, key, first, end, &t)) return r;
    rhi_handle tex = upload_tex(&t);
    if (tex) {
        render_texture_clamp_linear(tex);
        // The alpha must be copied before kz_tex_free below releases it, and only after a
        // successful upload, so the kept mask matches a texture that exists.
        if (key == ha_texture_hash("Minimap_Mask.tga")) keep_mask_alpha(hud, &t);
        r = {tex, t.width, t.height};
    }
    kz_tex_free(&t);
    return r;
}

// --- skin images -------------------------------------------------------------

static hud_resource_texture resource_texture(const hud_state* hud, int object) {
    hud_resource_texture none = {0, 0, 0};
    if (!hud->resource_textures || object < 0 || (uint64_t)object >= hud->package.object_count) return none;
    uint16_t r = hud->package.objects[object].resource_index;
    // An object whose resource index lies outside the package has no image, which shows as texture
    // 0.
    if (r >= hud->package.resource_count) return none;
    return hud->resource_textures[r];
}

// The name of the object's skin texture.
static void skin_name(const hud_state* hud, int object, int skin, int dial_scale, char* buf, size_t size) {
    // The needle test comes first, then the fill image, and other objects are taken for dial
    // lines. Only that last form uses dial_scale: skin 3 with scale 8 gives
    // 3RDPERSON_8LINES_CUSTOM_03.
    const char* res = hud_resource_name(hud, object);
    if (object == hud->needle)
        snprintf(buf, size, "3RDPERSON_RPMDIAL_CUSTOM_%02d", skin);
    else if (res && strcmp(res, "Tach_Fill.tga") == 0)
        snprintf(buf, size, "TACH_FILL_CUSTOM_%02d", skin);
    else
        snprintf(buf, size, "3RDPERSON_%dLINES_CUSTOM_%02d", dial_scale, skin);
}

// Skins need a tachometer group and a layout other than drag. The object must be the needle or
// have a skinnable resource name, and must also lie under that group, so a like-named image
// elsewhere keeps its own texture.
static int skin_applies(const hud_state* hud, int object) {
    if (hud->layout == HUD_LAYOUT_DRAG || hud->tach_group < 0) return 0;
    if (object != hud->needle && !skin_resource(hud_resource_name(hud, object))) return 0;
    return hud_under(hud, object, hud->tach_group);
}

// Files 4, then 7 + skin.
static hud_resource_texture find_skin(hud_state* hud, int object, int skin, int dial_scale) {
    char name[64];
    skin_name(hud, object, skin, dial_scale, name, sizeof name);
    uint32_t key = ha_hash(name);
    // Each range covers a single file. The shared file wins over the skin's own file when both
    // hold the key.
    hud_resource_texture t = lookup(hud, key, HUD_FILE_CUSTOM_ALL, HUD_FILE_CUSTOM_ALL + 1);
    if (!t.texture) t = lookup(hud, key, HUD_FILE_SKIN_FIRST + skin, HUD_FILE_SKIN_FIRST + skin + 1);
    return t;
}

// Returns the texture to draw for an object. If *out_owned is 1 the caller must destroy it; if 0
// it belongs to the skin cache or the package's resources and must be left alone.
hud_resource_texture image_texture(hud_state* hud, int object, int skin, int dial_scale, int* out_owned) {
    if (out_owned) *out_owned = 0;
    hud_resource_texture none = {0, 0, 0};
    if (!hud) return none;
    // The cache is searched and filled with the value ha_skin returns, so the raw number must not
    // be used past this point.
    skin = ha_skin(skin);
    for (uint64_t i = 0; i < hud->skin_count; i++) {
        const hud_skin_entry* e = &hud->skins[i];
        if (e->object == object && e->skin == skin && e->dial_scale == dial_scale)
            return {e->texture, e->width, e->height};
    }
    if (!skin_applies(hud, object)) return resource_texture(hud, object);
    hud_resource_texture t = find_skin(hud, object, skin, dial_scale);
    // The fallback texture is cached below under the skin that was asked for, so the failed search
    // and its message are not repeated while it stays cached.
    if (!t.texture && skin != 0) {
        diagnostic(hud, "skin resource fallback to 00");
        t = find_skin(hud, object, 0, dial_scale);
    }
    if (!t.texture) {
        diagnostic(hud, "skin resource fallback to authored image");
        return resource_texture(hud, object);
    }
    // Once the cache is full, a new texture is handed to the caller through out_owned. Without
    // that pointer nobody could release it, so it is destroyed and no texture is returned.
    if (hud->skin_count < HUD_SKIN_CACHE_MAX) {
        hud->skins[hud->skin_count++] = {object, skin, dial_scale, t.texture, t.width, t.height};
    } else if (out_owned) {
        *out_owned = 1;
    } else {
        rhi_texture_destroy(t.texture);  // nobody to hand it to
        return none;
    }
    return t;
}
