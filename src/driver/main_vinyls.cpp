/*
 * Turns a car's design pack into a numbered list and the chosen design into a texture. The pack
 * stays in memory after listing, because a selection looks its slot up again by key and decodes
 * the pixels from there. Keys and names share one index, and a design number is that index plus
 * one, leaving 0 for no vinyl. Requests, selection and status pass through g_dbg. While its loaded
 * flag is set, the start-up option and the frame requests skip loading, so clear_car_vinyl must
 * come before they can read another car's pack.
 */
#include "driver/main_vinyls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_compress.h"
#include "data/kz_texture.h"
#include "data/resource.h"
#include "driver/main_debug.h"
#include "render/render.h"
#include "render/tex_override.h"

uint8_t* g_vinyl_data = nullptr;
int32_t g_vinyl_len = 0;
uint32_t g_vinyl_keys[VINYL_MAX];
char g_vinyl_names[VINYL_MAX][VINYL_NAME_LEN];
rhi_handle g_car_vinyl_tex = 0;

static const char k_no_designs[] = "No vinyl designs are available for this car.";
static const char k_not_loaded[] = "Could not load this vinyl. The current design was kept.";

static void set_status(const char* text) { snprintf(g_dbg.vinyl_status, sizeof g_dbg.vinyl_status, "%s", text); }

// Returns the first row holding the key, or null. A partial row at the end is not read: a table of
// two and a half rows is searched as two.
static const uint8_t* slot_row(const uint8_t* slots, int32_t size, uint32_t key) {
    for (int64_t r = 0; (r + 1) * KZ_TPK_SLOT_SIZE <= size; r++)
        if (kz_rd_u32(slots + r * KZ_TPK_SLOT_SIZE + KZ_SLOT_KEY) == key) return slots + r * KZ_TPK_SLOT_SIZE;
    return nullptr;
}

// A design is listed only when its payload unpacks exactly and its trailer
// names it under its own key; out gets the name (may come out empty).
static int design_name(const uint8_t* row, uint32_t key, char out[VINYL_NAME_LEN]) {
    // Offset and packed size are read as signed, so a negative packed size fails the minimum below
    // instead of becoming a huge length.
    int64_t offset = kz_rd_i32(row + KZ_SLOT_OFFSET), packed = kz_rd_i32(row + KZ_SLOT_PACKED);
    int64_t unpacked = kz_rd_u32(row + KZ_SLOT_UNPACKED);
    // The trailer must fit in what unpacks, and what unpacks must fit the
    // decoder that will read it again.
    if (unpacked < VINYL_TRAILER || unpacked > KZ_SLOT_PAYLOAD_MAX || packed < VINYL_MIN_PACKED) return 0;
    if (!kz_in_range(offset, packed, g_vinyl_len)) return 0;
    const uint8_t* payload = g_vinyl_data + offset;
    // The minimum packed size checked above guarantees that these four bytes and the whole blob
    // header lie inside the payload.
    if (memcmp(payload, "HUFF", 4) != 0) return 0;
    uint8_t* buf = (uint8_t*)malloc((size_t)unpacked);
    if (!buf) return 0;
    int ok = kz_huff(payload + VINYL_HUFF_HEADER, (int32_t)(packed - VINYL_HUFF_HEADER), buf, (int32_t)unpacked) ==
             unpacked;
    // The trailer is the last 156 bytes: with 1000 bytes unpacked it starts at 844 and its key is
    // read at 880. It is read only after a full unpack, since the buffer is otherwise not
    // completely filled.
    const uint8_t* trailer = buf + unpacked - VINYL_TRAILER;
    if (ok) ok = kz_rd_u32(trailer + VINYL_TRAILER_KEY) == key;
    if (ok) {
        const uint8_t* name = trailer + VINYL_TRAILER_NAME;
        // The name ends at the first byte outside printable ASCII or after 24 bytes, so the
        // terminator always fits in the 32-byte output.
        int n = 0;
        while (n < VINYL_TRAILER_NAME_LEN && name[n] >= 32 && name[n] <= 126) n++;
        memcpy(out, name, (size_t)n);
        out[n] = 0;
    }
    free(buf);
    return ok;
}

void clear_car_vinyl(void) {
    rhi_texture_destroy(g_car_vinyl_tex);
    g_car_vinyl_tex = 0;
    free(g_vinyl_data);
    g_vinyl_data = nullptr;
    g_vinyl_len = 0;
    g_dbg.vinyl_count = 0;
    g_dbg.vinyl_selected = 0;
    g_dbg.vinyl_request = -1;
    g_dbg.vinyl_catalogue_request = 0;
    g_dbg.vinyl_catalogue_loaded = 0;
    g_dbg.vinyl_status[0] = 0;
    g_dbg.vinyl_names = g_vinyl_names;
}

void load_vinyl_catalog(const char* data_dir, const char* car) {
    uint8_t* data = nullptr;
    int32_t len = 0;
    if (data_dir && car) {
        char path[4096];
        snprintf(path, sizeof path, "%s/CARS/%s/VINYLS.BIN", data_dir, car);
        data = kz_read_file(path, &len);
    }
    // A failed read arrives here as null and still marks the catalogue loaded with no designs, so
    // the file is not tried again on every frame.
    vinyl_catalog_take(data, len);
}

// Replaces the pack and rebuilds the list, but leaves the current texture and selection alone.
void vinyl_catalog_take(uint8_t* data, int32_t len) {
    free(g_vinyl_data);
    g_vinyl_data = data;
    g_vinyl_len = data ? len : 0;
    int32_t count = 0;
    int32_t table = 0;
    const uint8_t* slots = g_vinyl_data ? kz_tpk_slots(g_vinyl_data, g_vinyl_len, &table) : nullptr;
    if (slots && table > KZ_TPK_SLOT_SIZE - 1) {
        int32_t rows = table / KZ_TPK_SLOT_SIZE;
        if (rows > VINYL_MAX) rows = VINYL_MAX;
        // The keys of all rows are copied first, then the list is packed down in place. The write
        // index never passes the read index: if row 1 of three is rejected, row 2's key moves to
        // index 1 after it has been read.
        for (int32_t r = 0; r < rows; r++) g_vinyl_keys[r] = kz_rd_u32(slots + (int64_t)r * KZ_TPK_SLOT_SIZE);
        for (int32_t r = 0; r < rows; r++) {
            uint32_t key = g_vinyl_keys[r];
            const uint8_t* row = slot_row(slots, table, key);
            char name[VINYL_NAME_LEN];
            // An empty name is dropped here, since design_name accepts it.
            if (!row || !design_name(row, key, name) || !name[0]) continue;
            g_vinyl_keys[count] = key;
            memcpy(g_vinyl_names[count], name, sizeof name);
            count++;
        }
    }
    g_dbg.vinyl_count = count;
    g_dbg.vinyl_names = g_vinyl_names;
    g_dbg.vinyl_catalogue_loaded = 1;
    g_dbg.vinyl_catalogue_request = 0;
    if (count == 0) set_status(k_no_designs);
}

int select_car_vinyl(int32_t n) {
    if (n == 0) {
        rhi_texture_destroy(g_car_vinyl_tex);
        g_car_vinyl_tex = 0;
        g_dbg.vinyl_selected = 0;
        g_dbg.vinyl_status[0] = 0;
        return 1;
    }
    // Valid numbers are 1 to the count, so with five designs 5 reads key index 4 and 6 is refused.
    if (n < 0 || n > g_dbg.vinyl_count) return 0;
    uint32_t key = g_vinyl_keys[n - 1];
    int32_t table = 0;
    const uint8_t* slots = g_vinyl_data ? kz_tpk_slots(g_vinyl_data, g_vinyl_len, &table) : nullptr;
    decoded_texture image;
    rhi_handle texture = 0;
    if (slots && kz_load_car_tex_from_slots(g_vinyl_data, g_vinyl_len, slots, table, key, &image)) {
        texture = upload_tex_keyed(key, "VINYLS", &image);
        // The decoded pixels are released whether or not the upload gave a texture.
        kz_tex_free(&image);
    }
    if (!texture) {
        set_status(k_not_loaded);
        return 0;
    }
    render_texture_clamp(texture);
    // The old texture goes only once the new one exists, which is what lets a failed load keep the
    // current design.
    rhi_texture_destroy(g_car_vinyl_tex);
    g_car_vinyl_tex = texture;
    g_dbg.vinyl_selected = n;
    g_dbg.vinyl_status[0] = 0;
    return 1;
}

int vinyl_startup(const char* data_dir, const char* car, const char* operand) {
    if (!operand) return 0;
    if (!g_dbg.vinyl_catalogue_loaded) load_vinyl_catalog(data_dir, car);
    if (strcmp(operand, "list") == 0) {
        printf("vinyl catalogue for %s (%d entries):\n", car, g_dbg.vinyl_count);
        for (int32_t i = 0; i < g_dbg.vinyl_count; i++) printf("  %08x  %s\n", g_vinyl_keys[i], g_vinyl_names[i]);
        // Listing ends the run, so the pack is given back here.
        clear_car_vinyl();
        return 1;
    }
    // Holds a design number, not an index, so 0 can mean no match and the loop stops at the first
    // hit.
    int32_t pick = 0;
    for (int32_t i = 0; i < g_dbg.vinyl_count && !pick; i++)
        if (kz_icontains(g_vinyl_names[i], (int)strlen(g_vinyl_names[i]), operand)) pick = i + 1;
    if (pick && select_car_vinyl(pick))
        printf("vinyl: %s over the paint\n", g_vinyl_names[pick - 1]);
    else
        fprintf(stderr, "vinyl: could not load \"%s\" (try --vinyl list)\n", operand);
    return 0;
}

void vinyl_requests(const char* data_dir, const char* car) {
    // The catalogue comes before the design request, so both can be served in the same frame.
    if (g_dbg.vinyl_catalogue_request && !g_dbg.vinyl_catalogue_loaded) load_vinyl_catalog(data_dir, car);
    if (g_dbg.vinyl_request >= 0) {
        int32_t n = g_dbg.vinyl_request;
        // Reset to -1 before selecting, so a design that fails to load is tried once and not every
        // frame. 0 is a real request, to remove the vinyl.
        g_dbg.vinyl_request = -1;
        select_car_vinyl(n);
    }
}
