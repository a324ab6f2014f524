/*
 * Finds controller button icons in PS2 and Xbox disc images, decodes them into the texture
 * library, and resolves action names to those textures. A load call opens the image, locates one
 * data file through its ISO 9660 or XDVDFS directory, and scans that file for texture packs; a
 * pack loader validates and decodes a candidate, and install publishes it. The fq_controller
 * carries the results: per-family slots holding library index + 1 (0 for no icon), loaded flags,
 * bindings and a status line. It must go through fq_controller_init first, and bindings attach to
 * the family selected at the time.
 */
#include "ui/fqui_controller.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_util.h"

// A PS2 pack is accepted only when the name in its header equals this string exactly.
const char FQ_PS2_PACK_NAME[] = "Global\\GlobalTexturesPSX2.tpk";

namespace {

// A name's position is its slot number. The texture key is the hash of the name, so changing a
// spelling changes which pack record is matched.
const char* const PS2_NAMES[FQ_PS2_ICONS] = {
    "PS2_TRIANGLE", "PS2_RIGHTANALOG", "PS2_DPADUPDOWN", "PS2_L1",    "PS2_L2",     "PS2_L3",    "PS2_R1",
    "PS2_R2",       "PS2_R3",          "PS2_LEFTANALOG", "PS2_CIRCLE", "PS2_CROSS", "PS2_DPADD", "PS2_DPADL",
    "PS2_DPADR",    "PS2_DPADU",       "PS2_START",      "PS2_SELECT", "PS2_SQUARE",
};

struct named_key {
    const char* name;
    uint32_t key;
};

// Keys are stored outright here, not hashed from the names, which serve only as labels. Position
// is the slot number, and the pack loader singles out FQ_XBOX_LEFT_TRIGGER by position, so the
// order matters.
const named_key XBOX_BASE[FQ_XBOX_BASE_ICONS] = {
    {"black button", 0x09B6DB77},
    {"direction pad up", 0x0E7B631C},
    {"start", 0x285718ED},
    {"left stick", 0x3C5C25BC},
    {"left stick left/right", 0x3FD3B7A3},
    {"white button", 0x4B47BC3B},
    {"right trigger", 0x523452D0},
    {"left trigger", 0x68FDF2FD},
    {"back", 0x85104670},
    {"direction pad", 0x85119EB8},
    {"A", 0x8522E0A0},
    {"B", 0x8522E0A1},
    {"X", 0x8522E0B7},
    {"Y", 0x8522E0B8},
    {"direction pad up/down", 0x8A3F71D3},
    {"direction pad down", 0x9AD74EEF},
    {"direction pad left", 0x9ADB8542},
    {"right stick up", 0xAD32EFD4},
    {"left stick up", 0xC3FC9001},
    {"right stick down", 0xC5A4E9A7},
    {"direction pad left/right", 0xD0BE1B1F},
    {"right stick", 0xF2C274CF},
    {"direction pad right", 0xF6BAF515},
};

// These follow the base icons in slot numbering. The pack loader looks up base icons only, so it
// leaves these slots alone, but fq_controller_bind still recognises the keys.
const named_key XBOX_LOCALIZED[FQ_XBOX_ICONS - FQ_XBOX_BASE_ICONS] = {
    {"french 1c4bc1c4", 0x1C4BC1C4},  {"french 1e9510b6", 0x1E9510B6},  {"italian 2fffeef1", 0x2FFFEEF1},
    {"swedish 3909c9a6", 0x3909C9A6}, {"italian 40496c1e", 0x40496C1E}, {"swedish 495346d3", 0x495346D3},
    {"french 7b118611", 0x7B118611},  {"french 8ba30e18", 0x8BA30E18},  {"italian 91139ff0", 0x91139FF0},
    {"french 9579b4a5", 0x9579B4A5},  {"swedish 9a1d7aa5", 0x9A1D7AA5}, {"french bcc1c032", 0xBCC1C032},
    {"italian c891eddd", 0xC891EDDD}, {"french c8ef539c", 0xC8EF539C},  {"italian cc3d4ff5", 0xCC3D4FF5},
    {"swedish d19bc892", 0xD19BC892}, {"italian d2296cc8", 0xD2296CC8}, {"swedish d5472aaa", 0xD5472AAA},
    {"swedish db33477d", 0xDB33477D}, {"italian dc86cd22", 0xDC86CD22}, {"swedish e590a7d7", 0xE590A7D7},
    {"italian eb5476c4", 0xEB5476C4}, {"swedish f45e5179", 0xF45E5179}, {"french f74d0529", 0xF74D0529},
};

const char* family_label(int family) { return family == FQ_FAMILY_XBOX ? "Xbox" : "PS2"; }

void set_status(fq_controller* c, const char* fmt, const char* a = "", const char* b = "") {
    snprintf(c->status, sizeof c->status, fmt, a, b);
}

// --- icon packs ------------------------------------------------------------------

struct icon_pack {
    // The pointers refer into the caller's pack bytes and last only as long as that buffer.
    const uint8_t* header;
    const uint8_t* keys;
    uint64_t keys_len;
    const uint8_t* records;
    uint64_t records_len;
    const uint8_t* table;
    uint64_t table_len;
    const uint8_t* pixels;
    uint64_t pixels_len;
    // Times each part was met, in the order header, keys, records, table, pixels.
    int seen[5];
};

// Walks a run of chunks, each an id, a size and a payload, and notes where the wanted parts lie.
// The two nested container ids are descended into with the same pk, so a part repeated at another
// level is caught as well; unknown ids are skipped. row is the table entry size, which differs
// between the families.
bool walk_pack(icon_pack* pk, const uint8_t* container, const uint8_t* p, uint64_t n, int depth, uint32_t row) {
    if (depth > FQ_ICONPACK_MAX_DEPTH) return false;
    while (n > 0) {
        if (n < 8) return false;
        uint32_t id = kz_rd_u32(p);
        uint64_t size = kz_rd_u32(p + 4);
        // n is at least 8 here, so the subtraction cannot wrap, and the payload is known to lie
        // inside the parent before it is used.
        if (size > n - 8) return false;
        const uint8_t* d = p + 8;
        int slot = -1;
        if (id == 0xB3310000u || id == 0xB3320000u) {
            if (!walk_pack(pk, container, d, size, depth + 1, row)) return false;
        } else if (id == FQ_ICONPACK_HEADER) {
            if (size != FQ_ICONPACK_HEADER_SIZE) return false;
            pk->header = d, slot = 0;
        } else if (id == FQ_TPK_KEYS) {
            if (size % FQ_TPK_KEY_ENTRY) return false;
            pk->keys = d, pk->keys_len = size, slot = 1;
        } else if (id == FQ_TPK_RECORDS) {
            if (size % FQ_TPK_RECORD) return false;
            pk->records = d, pk->records_len = size, slot = 2;
        } else if (id == FQ_ICONPACK_TABLE) {
            if (size % row) return false;
            pk->table = d, pk->table_len = size, slot = 3;
        } else if (id == FQ_TPK_PIXELS) {
            uint64_t start = (uint64_t)(d - container);
            // Pixel data begins at the next aligned offset counted from the start of the
            // container, not of the chunk. If the alignment were 128, a 1000-byte payload at
            // offset 200 would have its pixels at 256 and 944 bytes of them.
            uint64_t aligned = (start + FQ_TPK_PIXEL_ALIGN - 1) / FQ_TPK_PIXEL_ALIGN * FQ_TPK_PIXEL_ALIGN;
            if (aligned > start + size) return false;
            pk->pixels = container + aligned, pk->pixels_len = start + size - aligned, slot = 4;
        }
        if (slot >= 0 && pk->seen[slot]++) return false;  // each chunk at most once
        p += 8 + size;
        n -= 8 + size;
    }
    return true;
}

// Frames the pack and checks what both families share: version 5, all parts
// present with one count, and the record keys matching the key list.
bool open_pack(icon_pack* pk, const uint8_t* data, size_t len, uint32_t row, uint64_t* count) {
    // Clearing makes a missing part show up as a null pointer and starts the seen counters at
    // zero.
    memset(pk, 0, sizeof *pk);
    // The outer container must fill the buffer exactly; trailing bytes are refused.
    if (!data || len < 8 || kz_rd_u32(data) != 0xB3300000u || kz_rd_u32(data + 4) != len - 8) return false;
    if (!walk_pack(pk, data, data + 8, len - 8, 1, row)) return false;
    if (!pk->header || !pk->keys || !pk->records || !pk->table || !pk->pixels) return false;
    if (kz_rd_u32(pk->header) != FQ_ICONPACK_VERSION) return false;
    uint64_t n = pk->records_len / FQ_TPK_RECORD;
    if (pk->keys_len / FQ_TPK_KEY_ENTRY != n || pk->table_len / row != n) return false;
    // The lists are compared position by position, so the same keys in another order fail.
    for (uint64_t i = 0; i < n; i++)
        if (kz_rd_u32(pk->records + i * FQ_TPK_RECORD + FQ_TPK_REC_KEY) != kz_rd_u32(pk->keys + i * FQ_TPK_KEY_ENTRY))
            return false;
    *count = n;
    return true;
}

// The record of each icon, by its slot; false when an icon has two.
bool icon_records(const icon_pack* pk, uint64_t n, int family, const uint8_t** recs, int icons) {
    // An icon absent from the pack keeps a null entry, which the PS2 loader treats as fatal and
    // the Xbox loader skips. Records whose key belongs to no icon are ignored.
    for (int i = 0; i < icons; i++) recs[i] = nullptr;
    for (uint64_t r = 0; r < n; r++) {
        const uint8_t* rec = pk->records + r * FQ_TPK_RECORD;
        uint32_t key = kz_rd_u32(rec + FQ_TPK_REC_KEY);
        for (int i = 0; i < icons; i++) {
            if (fq_controller_family_icon_key(family, i) != key) continue;
            if (recs[i]) return false;
            recs[i] = rec;
        }
    }
    return true;
}

// The range is tested by subtraction so that a large off cannot overflow a sum. off counts from
// the aligned start of the pixel data.
bool inside(const icon_pack* pk, uint64_t off, uint64_t n) { return off <= pk->pixels_len && n <= pk->pixels_len - off; }

// Expands 4-bit palette indices to RGBA. The caller must already have checked that the pixel and
// palette ranges lie inside the pack.
void decode_ps2_icon(const uint8_t* px, const uint8_t* pal, uint8_t* out) {
    uint8_t lut[16][4];
    for (int i = 0; i < 16; i++) {
        memcpy(lut[i], pal + 4 * i, 3);
        uint8_t a = pal[4 * i + 3];
        // PS2 alpha is full at 128, so it is doubled and capped: 64 becomes 128, 127 becomes 254,
        // and 128 or more becomes 255.
        lut[i][3] = a >= 128 ? 255 : (uint8_t)(a * 2);
    }
    for (int y = 0; y < FQ_ICON_SIZE; y++)
        for (int x = 0; x < FQ_ICON_SIZE; x++) {
            int addr = fq_ps2_icon_address(x, y);
            uint8_t b = px[addr / 2];
            // addr counts nibbles: the byte is addr / 2, and an odd address takes its high half.
            int v = addr & 1 ? b >> 4 : b & 15;
            memcpy(out + (y * FQ_ICON_SIZE + x) * 4, lut[v], 4);
        }
}

struct decoded_icon {
    int slot;
    uint8_t* rgba;
    uint32_t format;
};

void free_icons(std::vector<decoded_icon>* icons) {
    for (decoded_icon& d : *icons) free(d.rgba);
    icons->clear();
}

// Appends the decoded icons to the library and points the slots at them;
// false (library unchanged, icons freed) when it cannot grow.
bool install(fq_controller* ctl, fq_texlib* lib, std::vector<decoded_icon>* icons, int family, const char* path,
             const char* file) {
    // Remembered for undoing a partial append and for numbering the slots. Loading a family again
    // appends new textures and repoints its slots; the earlier entries stay in the library.
    int32_t before = lib->count;
    for (decoded_icon& d : *icons) {
        fq_texture* t = fq_texlib_append(lib);
        if (!t) {
            // The appended entries share their buffers with the icon list, which is about to free
            // them, so the pointers are cleared before the entries are dropped from the count.
            for (int32_t i = before; i < lib->count; i++) lib->textures[i].rgba = nullptr;
            lib->count = before;
            free_icons(icons);
            return false;
        }
        t->key = fq_controller_family_icon_key(family, d.slot);
        snprintf(t->name, sizeof t->name, "%s", fq_controller_family_icon_name(family, d.slot));
        // A pack handed in directly, with no image path recorded, gets a placeholder source label.
        snprintf(t->path, sizeof t->path, "%s:%s", *path ? path : "synthetic-test", file);
        t->width = t->height = FQ_ICON_SIZE;
        t->format = d.format;
        t->byte78 = 1;
        t->rgba = d.rgba;
    }
    int32_t* slots = family == FQ_FAMILY_PS2 ? ctl->ps2_slots : ctl->xbox_slots;
    // Slots are set only after every append has succeeded, so a failure leaves the old ones
    // intact. With 10 textures before, the second icon is at index 11 and its slot holds 12.
    for (size_t i = 0; i < icons->size(); i++) slots[(*icons)[i].slot] = before + (int32_t)i + 1;
    // The library's entries now hold the pixel buffers, so the list is emptied without freeing
    // them.
    icons->clear();
    ctl->lib = lib;
    (family == FQ_FAMILY_PS2 ? ctl->ps2_loaded : ctl->xbox_loaded) = 1;
    fq_texlib_index(lib);
    // Selecting the current family again refreshes the status line, which depends on the loaded
    // flag just set.
    fq_controller_select(ctl, ctl->family);
    return true;
}

// --- disc images ------------------------------------------------------------------

bool read_at(int fd, uint64_t off, uint8_t* buf, size_t n) {
    // pread may deliver fewer bytes than asked, so the loop continues until n have arrived. An
    // interrupted call is retried; end of file or another error is a failure.
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, buf + got, n - got, (off_t)(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += (size_t)r;
    }
    return true;
}

// Both pack loaders have this shape and return nonzero once icons are installed, which lets one
// scanner serve both disc formats.
typedef int (*pack_loader)(fq_controller*, fq_texlib*, const uint8_t*, size_t);

// Scans a file's extent for a texture-pack container and tries each one.
bool scan_extent(int fd, uint64_t file_len, uint64_t start, uint64_t size, fq_controller* ctl, fq_texlib* lib,
                 pack_loader load) {
    uint64_t end = start + size;
    std::vector<uint8_t> win(FQ_SCAN_WINDOW), pack;
    for (uint64_t pos = start; pos + 8 <= end;) {
        size_t n = (size_t)(end - pos < (uint64_t)FQ_SCAN_WINDOW ? end - pos : (uint64_t)FQ_SCAN_WINDOW);
        if (!read_at(fd, pos, win.data(), n)) return false;
        // Every byte offset is tried, since no alignment of the container is assumed.
        for (size_t i = 0; i + 8 <= n; i++) {
            if (kz_rd_u32(&win[i]) != 0xB3300000u) continue;
            uint64_t csize = kz_rd_u32(&win[i + 4]), at = pos + i;
            // A chance match of the magic usually announces an impossible size; it is passed over
            // and the scan resumes at the next byte. The size is bounded before pack is resized to
            // hold it.
            if (csize > FQ_ICONPACK_MAX_SIZE || at + 8 + csize > end || at + 8 + csize > file_len) continue;
            pack.resize((size_t)(8 + csize));
            // The container may reach past the window, so it is read whole from its own offset. A
            // pack the loader refuses does not end the scan.
            if (read_at(fd, at, pack.data(), pack.size()) && load(ctl, lib, pack.data(), pack.size())) return true;
        }
        if (pos + n >= end) break;
        // Consecutive windows overlap so that an 8-byte chunk head split across an edge is seen
        // whole in the next one. The overlap must be at least 7 for that, and smaller than the
        // window or pos would stop advancing.
        pos += n - FQ_SCAN_OVERLAP;
    }
    return false;
}

bool iso_root(int fd, uint64_t len, uint64_t* extent, uint64_t* size) {
    // Steps through the volume descriptors one sector at a time: type 1 is the primary one with
    // the root directory record at byte 156, type 255 ends the list, and other types are passed
    // over.
    uint8_t d[FQ_ISO_SECTOR];
    for (uint64_t at = FQ_ISO_FIRST_DESCRIPTOR; at < FQ_ISO_DESCRIPTOR_END && at + FQ_ISO_SECTOR <= len;
         at += FQ_ISO_SECTOR) {
        if (!read_at(fd, at, d, sizeof d) || memcmp(d + 1, "CD001", 5) != 0 || d[6] != 1) return false;
        if (d[0] == 255) return false;
        if (d[0] != 1) continue;
        // Extents are converted to bytes with FQ_ISO_SECTOR, so a volume with another block size
        // would give wrong offsets and is refused.
        if (kz_rd_u16(d + 128) != FQ_ISO_SECTOR) return false;
        *extent = (uint64_t)kz_rd_u32(d + 156 + 2) * FQ_ISO_SECTOR;
        *size = kz_rd_u32(d + 156 + 10);
        return *size <= FQ_DISC_DIR_MAX;
    }
    return false;
}

// n bytes of a disc's name against a wanted name, without ASCII case.
bool same_name(const uint8_t* name, const char* want, size_t n) {
    // Reads n bytes from both names, so callers compare the lengths first. Only ASCII letters are
    // folded, independent of locale.
    for (size_t i = 0; i < n; i++) {
        int a = name[i], b = (unsigned char)want[i];
        if (a >= 'a' && a <= 'z') a -= 32;
        if (b >= 'a' && b <= 'z') b -= 32;
        if (a != b) return false;
    }
    return true;
}

// An ISO 9660 identifier, cut at its ";" version.
bool name_matches(const uint8_t* id, size_t n, const char* want) {
    // "ZZDATA1.BIN;1" is cut to 11 characters and so equals "ZZDATA1.BIN"; an identifier without a
    // version is compared whole.
    size_t k = 0;
    while (k < n && id[k] != ';') k++;
    return k == strlen(want) && same_name(id, want, k);
}

bool iso_find(int fd, uint64_t len, uint64_t dir, uint64_t dir_size, const char* name, bool want_dir, uint64_t* extent,
              uint64_t* size) {
    // The directory's range is checked against the image before its size is used for an
    // allocation.
    if (!kz_in_range((int64_t)dir, (int64_t)dir_size, (int64_t)len)) return false;
    std::vector<uint8_t> d((size_t)dir_size);
    if (dir_size && !read_at(fd, dir, d.data(), d.size())) return false;
    uint64_t at = 0;
    while (at < dir_size) {
        uint64_t rl = d[(size_t)at];
        // Records do not cross sectors, so a zero length marks padding up to the next sector. With
        // 2048-byte sectors, offset 2040 moves on to 2048.
        if (rl == 0) {
            at = (at / FQ_ISO_SECTOR + 1) * FQ_ISO_SECTOR;
            continue;
        }
        // The minimum has to be at least 33 so that the fixed fields, up to the name length at
        // byte 32, lie within the record.
        if (rl < FQ_ISO_DIR_MIN || at + rl > dir_size) return false;
        const uint8_t* r = &d[(size_t)at];
        uint64_t nl = r[32];
        if (33 + nl > rl) return false;
        bool is_dir = (r[25] & 2) != 0, multi = (r[25] & 0x80) != 0;
        // Extended attributes, interleaving or several extents would mean the data is not one
        // plain run from the extent's start, so such an entry is passed over and the search
        // continues.
        if (name_matches(r + 33, (size_t)nl, name) && is_dir == want_dir && r[1] == 0 && r[26] == 0 && r[27] == 0 &&
            !multi) {
            *extent = (uint64_t)kz_rd_u32(r + 2) * FQ_ISO_SECTOR;
            *size = kz_rd_u32(r + 10);
            return kz_in_range((int64_t)*extent, (int64_t)*size, (int64_t)len);
        }
        at += rl;
    }
    return false;
}

struct image_view {
    // Owns the descriptor and the optional mapping, and releases both on every way out of a
    // loader. munmap uses len, so len must stay unchanged while the mapping exists.
    int fd = -1;
    uint64_t len = 0;
    const uint8_t* map = nullptr;
    ~image_view() {
        if (map) munmap((void*)map, (size_t)len);
        if (fd >= 0) close(fd);
    }
    bool open_file(const char* path) {
        // O_NONBLOCK keeps open from waiting on a path that names a pipe; the regular-file test
        // then refuses it. On failure the descriptor is left for the destructor to close.
        fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        len = (uint64_t)st.st_size;
        return true;
    }
};

}  // namespace

// --- public -----------------------------------------------------------------------

fq_controller* fq_controller_init(fq_controller* ctl) {
    if (!ctl) return nullptr;
    // Zeroing leaves no icons in any slot, nothing loaded, no bindings and test mode off.
    memset(ctl, 0, sizeof *ctl);
    ctl->family = FQ_FAMILY_PC;
    set_status(ctl, "PC text-only pills; original shared UI resources required");
    return ctl;
}

// Switches the family and rewrites the status line. Returns 0 when the family can be shown (PC
// always can) and 1 when its icons are not loaded or ctl is null. An unknown family is stored as
// given but reported as PS2.
int fq_controller_select(fq_controller* ctl, int family) {
    if (!ctl) return 1;
    ctl->family = family;
    int shown = family == FQ_FAMILY_XBOX ? FQ_FAMILY_XBOX : family == FQ_FAMILY_PC ? FQ_FAMILY_PC : FQ_FAMILY_PS2;
    bool loaded = shown == FQ_FAMILY_PS2 ? ctl->ps2_loaded : shown == FQ_FAMILY_XBOX ? ctl->xbox_loaded : 1;
    if (ctl->test_mode) {
        // Test mode counts only the shown family's entries, with PC counted as PS2, whereas
        // any_slot looks at all families and only picks the wording at the end.
        int counted = shown == FQ_FAMILY_XBOX ? FQ_FAMILY_XBOX : FQ_FAMILY_PS2;
        int avail = 0, all = 0;
        bool any_slot = false;
        for (int i = 0; i < ctl->test_count && i < FQ_TEST_ENTRIES; i++) {
            if (ctl->tests[i].slot) any_slot = true;
            if (ctl->tests[i].family != counted) continue;
            all++;
            if (ctl->tests[i].slot) avail++;
        }
        const char* tail = ctl->index_failure ? "; index configuration failure"
                           : any_slot         ? "; explicit demo mappings"
                                              : "; source unavailable";
        snprintf(ctl->status, sizeof ctl->status, "%s TEST-ONLY PNG folder: %d / %d available%s", family_label(counted),
                 avail, all, tail);
    } else if (shown == FQ_FAMILY_PC) {
        set_status(ctl, "PC text-only pills; original shared UI resources required");
    } else if (loaded) {
        set_status(ctl, "%s %s", family_label(shown), "original icons available; action map is demo configuration");
    } else {
        set_status(ctl, "%s %s", family_label(shown),
                   shown == FQ_FAMILY_XBOX ? "source unavailable (provide --xbox-iso)"
                                           : "source unavailable (provide --ps2-iso)");
    }
    return loaded ? 0 : 1;
}

int fq_ps2_icon_address(int x, int y) {
    // Maps a texel to its nibble index in the PS2's interleaved layout. The other terms are
    // multiples of 2, so bit 1 of y alone picks the nibble. (0,0) gives 0, (1,0) gives 4, (8,0)
    // gives 2, (0,1) gives 64 and (0,2) gives 17, which is the high half of byte 8.
    return ((x >> 2) & 2) | ((y >> 1) & 1) |
           2 * ((x & ~15) + 2 * (((((y + 2) & 4) + x) & 7) | (y >> 2) * 32 | (y & 1) * 16));
}

// All or nothing: one missing, duplicated or unexpected icon rejects the whole pack, and nothing
// reaches the library until every icon is decoded.
int fq_controller_load_pack(fq_controller* ctl, fq_texlib* lib, const uint8_t* data, size_t len) {
    if (!ctl || !lib) return 0;
    icon_pack pk;
    uint64_t n;
    if (!open_pack(&pk, data, len, FQ_ICONPACK_PS2_ROW, &n)) return 0;
    const uint8_t* name = pk.header + FQ_ICONPACK_NAME;
    size_t room = FQ_ICONPACK_HEADER_SIZE - FQ_ICONPACK_NAME;
    // The name may fill its field without a terminator, so its length is measured with a bound.
    // Comparing length as well as bytes refuses a longer name with the same beginning.
    if (strnlen((const char*)name, room) != sizeof FQ_PS2_PACK_NAME - 1 || memcmp(name, FQ_PS2_PACK_NAME, sizeof FQ_PS2_PACK_NAME - 1))
        return 0;
    const uint8_t* recs[FQ_PS2_ICONS];
    if (!icon_records(&pk, n, FQ_FAMILY_PS2, recs, FQ_PS2_ICONS)) return 0;
    // Every record is checked before the first allocation; the decode loop below relies on this
    // and indexes pixels and palette without further tests.
    for (const uint8_t* r : recs) {
        if (!r || kz_rd_u16(r + FQ_TPK_REC_WIDTH) != FQ_ICON_SIZE || kz_rd_u16(r + FQ_TPK_REC_HEIGHT) != FQ_ICON_SIZE ||
            r[FQ_TPK_REC_FORMAT] != FQ_PS2_ICON_FORMAT || r[FQ_TPK_REC_BYTE78] != 1 ||
            kz_rd_u32(r + FQ_ICON_REC_STORED) != FQ_PS2_ICON_PIXELS ||
            kz_rd_u32(r + FQ_ICON_REC_PALBYTES) != FQ_PS2_ICON_PALETTE ||
            !inside(&pk, kz_rd_u32(r + FQ_TPK_REC_PIXELS), FQ_PS2_ICON_PIXELS) ||
            !inside(&pk, kz_rd_u32(r + FQ_TPK_REC_PALETTE), FQ_PS2_ICON_PALETTE))
            return 0;
    }
    std::vector<decoded_icon> icons;
    for (int i = 0; i < FQ_PS2_ICONS; i++) {
        uint8_t* rgba = (uint8_t*)malloc(FQ_ICON_SIZE * FQ_ICON_SIZE * 4);
        if (!rgba) {
            free_icons(&icons);
            return 0;
        }
        decode_ps2_icon(pk.pixels + kz_rd_u32(recs[i] + FQ_TPK_REC_PIXELS), pk.pixels + kz_rd_u32(recs[i] + FQ_TPK_REC_PALETTE), rgba);
        icons.push_back({i, rgba, FQ_PS2_ICON_FORMAT});
    }
    return install(ctl, lib, &icons, FQ_FAMILY_PS2, ctl->ps2_path, "RKPZONES/ZZDATA1.BIN") ? 1 : 0;
}

// Unlike the PS2 loader, this keeps whatever icons are usable: an absent or unfit one is skipped,
// and only a pack yielding none is refused. Two records for the same base icon still reject the
// pack.
int fq_controller_load_xbox_pack(fq_controller* ctl, fq_texlib* lib, const uint8_t* data, size_t len) {
    if (!ctl || !lib) return 0;
    icon_pack pk;
    uint64_t n;
    if (!open_pack(&pk, data, len, FQ_ICONPACK_XBOX_ROW, &n)) return 0;
    const uint8_t* recs[FQ_XBOX_BASE_ICONS];
    if (!icon_records(&pk, n, FQ_FAMILY_XBOX, recs, FQ_XBOX_BASE_ICONS)) return 0;
    std::vector<decoded_icon> icons;
    for (int i = 0; i < FQ_XBOX_BASE_ICONS; i++) {
        const uint8_t* r = recs[i];
        if (!r) continue;
        uint32_t format = i == FQ_XBOX_LEFT_TRIGGER ? FQ_TEX_DXT1 : FQ_TEX_DXT3;
        // Either size is 64 blocks of 4x4 texels: 8 bytes a block in DXT1 make 512, 16 in DXT3
        // make 1024.
        uint32_t bytes = i == FQ_XBOX_LEFT_TRIGGER ? 512 : 1024;
        uint32_t off = kz_rd_u32(r + FQ_TPK_REC_PIXELS);
        if (r[FQ_TPK_REC_FORMAT] != format || kz_rd_u16(r + FQ_TPK_REC_WIDTH) != FQ_ICON_SIZE ||
            kz_rd_u16(r + FQ_TPK_REC_HEIGHT) != FQ_ICON_SIZE || r[FQ_TPK_REC_BYTE78] != 1 || r[FQ_TPK_REC_BYTE77] != 0 ||
            kz_rd_u32(r + FQ_ICON_REC_STORED) != bytes || kz_rd_u32(r + FQ_ICON_REC_PIXSIZE) != bytes ||
            kz_rd_u32(r + FQ_ICON_REC_PALBYTES) != 0 || off % FQ_TPK_PIXEL_ALIGN || !inside(&pk, off, bytes))
            continue;
        uint8_t* rgba = (uint8_t*)malloc(FQ_ICON_SIZE * FQ_ICON_SIZE * 4);
        if (!rgba || !fq_tex_decode(format, FQ_ICON_SIZE, FQ_ICON_SIZE, pk.pixels + off, bytes, nullptr, rgba)) {
            free(rgba);
            continue;
        }
        icons.push_back({i, rgba, format});
    }
    if (icons.empty()) return 0;
    return install(ctl, lib, &icons, FQ_FAMILY_XBOX, ctl->xbox_path, "RKPZONES/ZZDATA5.BIN") ? 1 : 0;
}

int fq_controller_load_ps2(fq_controller* ctl, fq_texlib* lib, const char* path) {
    if (!ctl) return 0;
    image_view img;
    if (!img.open_file(path)) {
        set_status(ctl, "PS2 ISO unavailable: cannot open supplied path");
        return 0;
    }
    uint64_t root, root_size, dir, dir_size, file, file_size;
    // Each step needs the previous one's output, and the directory size is capped before iso_find
    // allocates that much.
    if (lib && iso_root(img.fd, img.len, &root, &root_size) &&
        iso_find(img.fd, img.len, root, root_size, "RKPZONES", true, &dir, &dir_size) &&
        dir_size <= FQ_DISC_DIR_MAX &&
        iso_find(img.fd, img.len, dir, dir_size, "ZZDATA1.BIN", false, &file, &file_size)) {
        // Stored before the scan because the pack loader passes this path to install, which writes
        // it into each texture. On success the status line has already been set there too.
        snprintf(ctl->ps2_path, sizeof ctl->ps2_path, "%s", path);
        if (scan_extent(img.fd, img.len, file, file_size, ctl, lib, fq_controller_load_pack)) return 1;
    }
    set_status(ctl, "PS2 ISO unavailable: no validated original controller pack in RKPZONES/ZZDATA1.BIN");
    return 0;
}

int fq_controller_load_xbox(fq_controller* ctl, fq_texlib* lib, const char* path) {
    if (!ctl) return 0;
    image_view img;
    if (!img.open_file(path)) {
        set_status(ctl, "Xbox ISO unavailable: cannot open supplied path");
        return 0;
    }
    uint64_t off, size;
    if (lib && img.len > 0) {
        // The XDVDFS lookup works on memory, so the image is mapped for it, while the scan reads
        // through the descriptor. A failed mapping leaves map null and ends in the status below.
        void* m = mmap(nullptr, (size_t)img.len, PROT_READ, MAP_PRIVATE, img.fd, 0);
        if (m != MAP_FAILED) img.map = (const uint8_t*)m;
    }
    if (img.map && fq_xdvdfs_find(img.map, img.len, "/RKPZONES/ZZDATA5.BIN", &off, &size)) {
        snprintf(ctl->xbox_path, sizeof ctl->xbox_path, "%s", path);
        if (scan_extent(img.fd, img.len, off, size, ctl, lib, fq_controller_load_xbox_pack)) return 1;
    }
    set_status(ctl, "Xbox ISO unavailable: no validated controller pack in RKPZONES/ZZDATA5.BIN");
    return 0;
}

namespace {

struct xdvd_dir {
    const uint8_t* d;
    uint64_t size;
};

// Every entry reachable from offset 0, each once; the one entry matching
// the component, or failure on none, two, or data outside the image.
bool xdvd_match(const uint8_t* image, uint64_t len, xdvd_dir dir, const char* comp, size_t clen, bool want_dir,
                uint64_t* sector, uint64_t* size) {
    // One mark per 4-byte position, the unit in which entries point to each other. The marks stop
    // a malformed tree with cycles from looping forever.
    std::vector<uint8_t> seen((size_t)(dir.size / 4 + 1), 0);
    std::vector<uint32_t> todo = {0};
    bool found = false;
    while (!todo.empty()) {
        uint64_t at = (uint64_t)todo.back() * 4;
        todo.pop_back();
        if (seen[(size_t)(at / 4)]) continue;
        seen[(size_t)(at / 4)] = 1;
        // The fixed fields must fit here: children are tested before being queued, and the caller
        // guarantees it for the first entry by requiring at least FQ_XDVDFS_ENTRY bytes.
        const uint8_t* e = dir.d + at;
        uint64_t nl = e[13];
        if (at + FQ_XDVDFS_ENTRY + nl > dir.size) continue;  // its name does not fit: no entry
        // Child links count 4-byte units, so 5 means byte 20, and 0 means no child. Both sides are
        // visited whatever the name order, so a badly sorted directory is still searched in full.
        for (uint32_t child : {(uint32_t)kz_rd_u16(e), (uint32_t)kz_rd_u16(e + 2)})
            if (child && (uint64_t)child * 4 + FQ_XDVDFS_ENTRY <= dir.size) todo.push_back(child);
        bool is_dir = (e[12] & 0x10) != 0;
        if (nl != clen || is_dir != want_dir) continue;
        if (!same_name(e + 14, comp, clen)) continue;
        if (found) return false;
        found = true;
        *sector = kz_rd_u32(e + 4);
        *size = kz_rd_u32(e + 8);
        if (!kz_in_range((int64_t)(*sector * FQ_ISO_SECTOR), (int64_t)*size, (int64_t)len)) return false;
    }
    return found;
}

}  // namespace

int fq_xdvdfs_find(const uint8_t* image, uint64_t len, const char* path, uint64_t* offset, uint64_t* size) {
    if (!image || !path || !offset || !size) return 0;
    if (!kz_in_range(FQ_XDVDFS_VOLUME, FQ_ISO_SECTOR, (int64_t)len)) return 0;
    const uint8_t* vd = image + FQ_XDVDFS_VOLUME;
    // The volume descriptor gives the root directory's sector and byte size; from here on the pair
    // describes the directory being searched.
    uint64_t sector = kz_rd_u32(vd + 20), dsize = kz_rd_u32(vd + 24);
    std::vector<uint64_t> path_dirs;  // sectors of the directories on the path
    const char* p = path;
    while (*p == '/') p++;
    int levels = 0;
    while (*p) {
        const char* q = p;
        while (*q && *q != '/') q++;
        size_t clen = (size_t)(q - p);
        const char* next = q;
        while (*next == '/') next++;
        // Trailing slashes do not count as another component. For "/RKPZONES/ZZDATA5.BIN" the
        // first round wants a directory and the second a file, so a path that ends at a directory
        // fails.
        bool last = *next == 0;
        if (clen > 255 || ++levels > FQ_XDVDFS_MAX_LEVELS) return 0;
        if (dsize < FQ_XDVDFS_ENTRY || dsize > FQ_DISC_DIR_MAX ||
            !kz_in_range((int64_t)(sector * FQ_ISO_SECTOR), (int64_t)dsize, (int64_t)len))
            return 0;
        for (uint64_t s : path_dirs)
            if (s == sector) return 0;  // a directory entered twice: a loop
        path_dirs.push_back(sector);
        uint64_t s2, z2;
        if (!xdvd_match(image, len, {image + sector * FQ_ISO_SECTOR, dsize}, p, clen, !last, &s2, &z2)) return 0;
        if (last) {
            *offset = s2 * FQ_ISO_SECTOR;
            *size = z2;
            return 1;
        }
        sector = s2;
        dsize = z2;
        p = next;
    }
    return 0;
}

// --- bindings ----------------------------------------------------------------------

static const char* action_name(const char* a) {
    // Used for both binding and lookup so that different spellings meet: "JOY_EVENT_VORN_SELECT",
    // "SELECT" and "ACCEPT" all become "ACCEPT". The result points into the argument or to a
    // literal and is not to be freed.
    static const char prefix[] = "JOY_EVENT_VORN_";
    if (strncmp(a, prefix, sizeof prefix - 1) == 0) a += sizeof prefix - 1;
    return strcmp(a, "SELECT") == 0 ? "ACCEPT" : a;
}

int fq_controller_bind(fq_controller* ctl, const char* action, uint32_t key) {
    // Returns 2 when nothing was stored, 1 when the binding was stored but the family has no icon
    // with that key, and 0 when it has one.
    if (!ctl || !action || !*action) return 2;
    const char* name = action_name(action);
    if (!*name || strlen(name) >= FQ_ACTION_LEN) return 2;
    // With PC or an unknown family selected, the binding is filed under PS2.
    int family = ctl->family == FQ_FAMILY_XBOX ? FQ_FAMILY_XBOX : FQ_FAMILY_PS2;
    int known = 1;
    for (int i = 0; i < fq_controller_family_icon_count(family); i++)
        if (fq_controller_family_icon_key(family, i) == key) known = 0;
    // Rebinding an action in the same family replaces its key, so a name has at most one entry per
    // family and a full table still accepts changes.
    for (int i = 0; i < ctl->binding_count; i++) {
        fq_binding* b = &ctl->bindings[i];
        if (b->family == family && strcmp(b->action, name) == 0) {
            b->key = (int32_t)key;
            return known;
        }
    }
    if (ctl->binding_count >= FQ_BINDINGS) return 2;
    fq_binding* b = &ctl->bindings[ctl->binding_count++];
    snprintf(b->action, sizeof b->action, "%s", name);
    // Keys above 0x7FFFFFFF turn negative in this signed field; fq_controller_token casts back
    // before comparing.
    b->key = (int32_t)key;
    b->family = family;
    return known;
}

// Returns 2 when no family binds the action, 1 when it is bound but the current family has no icon
// to show, and 0 with the library index + 1 in slot.
int fq_controller_token(const fq_controller* ctl, const char* token, int* slot) {
    if (slot) *slot = 0;
    if (!ctl || !token) return 2;
    const char* name = action_name(token);
    const fq_binding* bound = nullptr;
    bool any = false;
    for (int i = 0; i < ctl->binding_count; i++) {
        if (strcmp(ctl->bindings[i].action, name) != 0) continue;
        any = true;
        if (ctl->bindings[i].family == ctl->family) bound = &ctl->bindings[i];
    }
    if (!any) return 2;
    // PC counts as available yet has no icons, so it is excluded explicitly.
    if (!bound || !fq_controller_family_available(ctl, ctl->family) || ctl->family == FQ_FAMILY_PC) return 1;
    for (int i = 0; i < fq_controller_family_icon_count(ctl->family); i++) {
        int t = fq_controller_family_icon_texture(ctl, ctl->family, i);
        if (t && fq_controller_family_icon_key(ctl->family, i) == (uint32_t)bound->key) {
            if (slot) *slot = t;
            return 0;
        }
    }
    return 1;
}

// --- tables --------------------------------------------------------------------------

const char* fq_controller_icon_name(int i) { return i >= 0 && i < FQ_PS2_ICONS ? PS2_NAMES[i] : nullptr; }
// The hash is recomputed on each call; an index out of range gives 0.
uint32_t fq_controller_icon_key(int i) { return i >= 0 && i < FQ_PS2_ICONS ? fq_hash_upper(PS2_NAMES[i]) : 0; }

// PC and unknown families have no icons, so loops over this count do nothing for them.
int fq_controller_family_icon_count(int family) {
    return family == FQ_FAMILY_PS2 ? FQ_PS2_ICONS : family == FQ_FAMILY_XBOX ? FQ_XBOX_ICONS : 0;
}

const char* fq_controller_family_icon_name(int family, int i) {
    if (family == FQ_FAMILY_PS2) return fq_controller_icon_name(i);
    if (family != FQ_FAMILY_XBOX || i < 0 || i >= FQ_XBOX_ICONS) return nullptr;
    return i < FQ_XBOX_BASE_ICONS ? XBOX_BASE[i].name : XBOX_LOCALIZED[i - FQ_XBOX_BASE_ICONS].name;
}

uint32_t fq_controller_family_icon_key(int family, int i) {
    if (family == FQ_FAMILY_PS2) return fq_controller_icon_key(i);
    if (family != FQ_FAMILY_XBOX || i < 0 || i >= FQ_XBOX_ICONS) return 0;
    return i < FQ_XBOX_BASE_ICONS ? XBOX_BASE[i].key : XBOX_LOCALIZED[i - FQ_XBOX_BASE_ICONS].key;
}

int fq_controller_family_icon_texture(const fq_controller* ctl, int family, int i) {
    // The count is 0 for anything but PS2 and Xbox, so the fallback to xbox_slots below is reached
    // for Xbox alone.
    if (!ctl || i < 0 || i >= fq_controller_family_icon_count(family)) return 0;
    return family == FQ_FAMILY_PS2 ? ctl->ps2_slots[i] : ctl->xbox_slots[i];
}

int fq_controller_family_available(const fq_controller* ctl, int family) {
    if (!ctl) return 0;
    if (family == FQ_FAMILY_PS2) return ctl->ps2_loaded;
    if (family == FQ_FAMILY_XBOX) return ctl->xbox_loaded;
    return family == FQ_FAMILY_PC ? 1 : 0;
}
