// Texture overrides: the folder index of DDS files, the checks a file must
// pass to be indexed, and the upload of a replacement in place of a game
// texture, within a memory budget.
#include "render/tex_override.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <strings.h>

#include "data/kz_bytes.h"
#include "platform/platform_fs.h"
#include "render/render.h"

namespace {

// Scans a folder tree for DDS files named by texture key, validates their headers and keeps a
// sorted index of them. When a texture is uploaded by key, the index is searched, a pack's own
// entry is preferred to a global one, and the file is checked against the original's size and
// alpha use before its levels go to the GPU. A result of 0 means the caller uploads the original
// instead. Everything lives in file-level state, so init must run before any upload, and init
// itself begins with a shutdown.
const long long MIB = 1024ll * 1024ll;

// The bytes are the estimate made at upload time from level sizes, not a figure read back from the
// device.
struct live_texture {
    rhi_handle texture;
    int64_t bytes;
};

// Sorted by key, pack and path once init has finished; the binary search and the duplicate removal
// both depend on that order. Each entry owns its heap-allocated path.
tex_override_entry* g_index = nullptr;
int32_t g_count = 0;
int32_t g_cap = 0;
live_texture* g_live = nullptr;
int32_t g_live_n = 0;
int32_t g_live_cap = 0;
int g_enabled = 0;
int g_force_cpu = 0;
int32_t g_maxsize = TEXOVR_MAX_SIZE;
long long g_budget = TEXOVR_DEFAULT_BUDGET;
long long g_used = 0;
int32_t g_nused = 0;
int32_t g_nskip = 0;
int32_t g_nreduced = 0;

int is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
uint32_t hex_value(char c) {
    if (c <= '9') return (uint32_t)(c - '0');
    // Setting bit 0x20 folds upper case to lower, so 'A' and 'a' both give 10. The character must
    // have passed is_hex first.
    return (uint32_t)((c | 0x20) - 'a' + 10);
}
// Clearing the lowest set bit leaves nothing for a power of two: 256 & 255 is 0, while 384 & 383
// is 256. Zero is refused separately, as it would pass the bit test.
int is_pow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// ---- the folder walk ---------------------------------------------------------

// "@" or "", for the lines that name a pack only when there is one.
const char* pack_marker(const tex_override_entry* e) { return e->pack[0] ? "@" : ""; }

// Bytes of one level of w x h texels in the entry's format.
uint64_t level_bytes(uint32_t format, uint64_t w, uint64_t h) {
    // Compressed levels are stored as 4 x 4 blocks and partial blocks round up, so a 2 x 2 DXT1
    // level still takes one block of 8 bytes.
    if (format == TEXOVR_DXT1) return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    if (format == TEXOVR_DXT3 || format == TEXOVR_DXT5) return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    return w * h * 4;
}

// The pixel format of a header; null with *format set, or the refusal.
const char* dds_format(const uint8_t* h, size_t got, uint32_t* format, uint32_t* has_alpha, uint32_t* data_start) {
    uint32_t pf = kz_rd_u32(h + DDS_OFF_PF_FLAGS);
    *data_start = DDS_DATA;
    *has_alpha = 1;
    // The FourCC flag is looked at before the RGB flag, so a header with both set is judged by its
    // FourCC alone.
    if (pf & DDS_PF_FOURCC) {
        const uint8_t* cc = h + DDS_OFF_FOURCC;
        if (!memcmp(cc, "DXT1", 4)) *format = TEXOVR_DXT1;
        else if (!memcmp(cc, "DXT2", 4) || !memcmp(cc, "DXT3", 4)) *format = TEXOVR_DXT3;
        else if (!memcmp(cc, "DXT4", 4) || !memcmp(cc, "DXT5", 4)) *format = TEXOVR_DXT5;
        else if (!memcmp(cc, "DX10", 4)) {
            // The DX10 extension lies between the base header and the pixels. The caller accepts a
            // file with only the base header, so its presence has to be checked here before its
            // fields are used.
            if (got < DDS_DATA_DX10) return "truncated DX10 header";
            if (kz_rd_u32(h + DDS_OFF_DIMENSION) != DDS_DIMENSION_2D || kz_rd_u32(h + DDS_OFF_ARRAY_SIZE) > 1)
                return "DX10: not a single 2D texture";
            *data_start = DDS_DATA_DX10;
            switch (kz_rd_u32(h + DDS_OFF_DXGI_FORMAT)) {
                case 71: case 72: *format = TEXOVR_DXT1; break;
                case 74: case 75: *format = TEXOVR_DXT3; break;
                case 77: case 78: *format = TEXOVR_DXT5; break;
                case 28: case 29: *format = TEXOVR_RGBA; break;
                case 87: case 91: *format = TEXOVR_BGRA; break;
                case 88: case 93: *format = TEXOVR_BGRA, *has_alpha = 0; break;
                case 98: case 99: return "BC7 not supported yet";
                default: return "unsupported DXGI format";
            }
        } else {
            return "unsupported FourCC";
        }
        return nullptr;
    }
    if ((pf & DDS_PF_RGB) && kz_rd_u32(h + DDS_OFF_RGB_BITS) == 32) {
        uint32_t r = kz_rd_u32(h + DDS_OFF_MASK_R), g = kz_rd_u32(h + DDS_OFF_MASK_G), b = kz_rd_u32(h + DDS_OFF_MASK_B);
        // The masks apply to a little-endian word, so red at 0xFF0000 means the bytes lie in the
        // order blue, green, red, alpha.
        if (r == 0xFF0000u && g == 0xFF00u && b == 0xFFu) *format = TEXOVR_BGRA;
        else if (r == 0xFFu && g == 0xFF00u && b == 0xFF0000u) *format = TEXOVR_RGBA;
        else return "unsupported RGB channel masks";
        *has_alpha = (pf & DDS_PF_ALPHA) && kz_rd_u32(h + DDS_OFF_MASK_A) == 0xFF000000u;
        return nullptr;
    }
    return "unsupported pixel format";
}

// Fills the entry from the file's header, or gives the refusal.
const char* read_entry(const char* path, tex_override_entry* e) {
    FILE* f = pfs_fopen_read(path);
    if (!f) return "cannot open";
    uint8_t h[DDS_DATA_DX10] = {};
    size_t got = fread(h, 1, sizeof h, f);
    struct stat st;
    // A failed fstat gives size 0, which makes the base level fall outside the file and the entry
    // be refused.
    int64_t file_size = fstat(fileno(f), &st) == 0 ? (int64_t)st.st_size : 0;
    fclose(f);
    if (got < DDS_DATA) return "truncated header (shorter than 128 bytes)";
    if (kz_rd_u32(h) != DDS_MAGIC || kz_rd_u32(h + DDS_OFF_HEADER_SIZE) != DDS_HEADER_SIZE)
        return "not a DDS file (bad magic/header size)";
    uint32_t caps2 = kz_rd_u32(h + DDS_OFF_CAPS2);
    if (caps2 & DDS_CAPS2_CUBE) return "cube map";
    if (caps2 & DDS_CAPS2_VOLUME) return "volume texture";
    uint32_t data_start = 0;
    if (const char* why = dds_format(h, got, &e->format, &e->has_alpha, &data_start)) return why;
    uint32_t w = kz_rd_u32(h + DDS_OFF_WIDTH), hh = kz_rd_u32(h + DDS_OFF_HEIGHT);
    if (!is_pow2(w) || !is_pow2(hh)) return "not power of two";
    // Besides the device limit, this bound keeps both sizes small enough for the int32_t fields
    // and the shifts made at upload.
    if (w > (uint32_t)g_maxsize || hh > (uint32_t)g_maxsize) return "larger than the device texture limit/4096";
    e->width = (int32_t)w;
    e->height = (int32_t)hh;
    uint32_t n = (kz_rd_u32(h + DDS_OFF_FLAGS) & DDS_FLAG_MIPMAP_COUNT) ? kz_rd_u32(h + DDS_OFF_MIP_COUNT) : 1;
    if (n == 0) n = 1;
    // The count comes from the file, so it is cut to the number of levels the entry has room for.
    if (n > TEXOVR_MAX_LEVELS) n = TEXOVR_MAX_LEVELS;
    int64_t offset = data_start;
    e->level_count = 0;
    // Levels follow one another without gaps. A 256 x 128 DXT1 file has 16384 bytes at level 0,
    // then 4096 for 128 x 64, and a side that reaches 1 stays at 1.
    for (uint32_t i = 0; i < n; i++) {
        uint64_t lw = std::max<uint64_t>(1, w >> i), lh = std::max<uint64_t>(1, hh >> i);
        int64_t size = (int64_t)level_bytes(e->format, lw, lh);
        // A missing base level refuses the file, but a missing smaller level only ends the chain.
        // An accepted entry therefore has at least one level, which read_levels relies on.
        if (!kz_in_range(offset, size, file_size)) {
            if (i == 0) return "file shorter than its base level";
            break;
        }
        e->level_offset[i] = (uint32_t)offset;
        e->level_size[i] = (uint32_t)size;
        e->level_count = (int32_t)i + 1;
        offset += size;
        // Nothing follows 1 x 1, even if the header claims more levels.
        if (lw == 1 && lh == 1) break;
    }
    return nullptr;
}

// Appends an entry; 0 when the index cannot grow.
int index_append(const tex_override_entry* e) {
    if (g_count >= g_cap) {
        // Stops the doubling before the capacity could overflow int32_t.
        if (g_cap > 0x3FFFFFFF / 2) return 0;
        int32_t cap = g_cap > 0 ? g_cap * 2 : TEXOVR_START_CAPACITY;
        // The result goes to a separate pointer, so when realloc fails the old index is still held
        // and usable.
        auto* grown = (tex_override_entry*)realloc(g_index, (size_t)cap * sizeof(tex_override_entry));
        if (!grown) return 0;
        g_index = grown;
        g_cap = cap;
    }
    g_index[g_count++] = *e;
    return 1;
}

// Folders already walked, by device and inode, with the shallowest depth they
// were walked at: links that loop or fan out over the same folders would
// otherwise multiply the walk at every level. A folder met again nearer the
// top is walked again, so what the depth limit lets in does not depend on the
// order of the listing.
std::map<std::pair<uint64_t, uint64_t>, int>* g_walked = nullptr;

int first_walk_at(const char* folder, int depth) {
    struct stat st;
    if (!g_walked || stat(folder, &st) != 0) return 1;
    auto at = g_walked->find({(uint64_t)st.st_dev, (uint64_t)st.st_ino});
    // A folder first met at depth 3 is walked again if a link reaches it at depth 1. Its files can
    // then be indexed twice under different paths, and drop_duplicates thins them out.
    if (at != g_walked->end() && at->second <= depth) return 0;
    (*g_walked)[{(uint64_t)st.st_dev, (uint64_t)st.st_ino}] = depth;
    return 1;
}

void scan_dir(const char* folder, int depth) {
    if (depth >= TEXOVR_SCAN_DEPTH || !first_walk_at(folder, depth)) return;
    pfs_dir* d = pfs_dir_open(folder);
    if (!d) return;
    while (const char* name = pfs_dir_next(d)) {
        // Leaves out "." and "..", which would send the walk back on itself, along with hidden
        // files and folders.
        if (name[0] == '.') continue;
        size_t len = strlen(folder) + 1 + strlen(name) + 1;
        char* path = (char*)malloc(len);
        if (!path) break;
        snprintf(path, len, "%s/%s", folder, name);
        struct stat st;
        // stat follows symbolic links, so linked folders are walked and linked files are indexed
        // like ordinary ones.
        if (stat(path, &st) != 0) {
            free(path);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            scan_dir(path, depth + 1);
            free(path);
            continue;
        }
        tex_override_entry e{};
        if (!S_ISREG(st.st_mode) || !tex_override_parse_name(name, &e.key, e.pack)) {
            free(path);
            continue;
        }
        if (const char* why = read_entry(path, &e)) {
            printf("TEXOVR skip %s: %s\n", path, why);
            free(path);
            continue;
        }
        // From here the entry carries the path; once appended, the index owns it and shutdown or
        // drop_duplicates frees it. Only a failed append leaves it to be freed here.
        e.path = path;
        if (!index_append(&e)) {
            free(path);
            break;
        }
    }
    pfs_dir_close(d);
}

// The path breaks ties, so which of two duplicates wins does not depend on the order of the folder
// listing. An empty pack sorts ahead of named ones.
bool ovr_cmp(const tex_override_entry& a, const tex_override_entry& b) {
    if (a.key != b.key) return a.key < b.key;
    int c = strcmp(a.pack, b.pack);
    if (c) return c < 0;
    return strcmp(a.path, b.path) < 0;
}

void drop_duplicates() {
    int32_t kept = 0;
    for (int32_t i = 0; i < g_count; i++) {
        tex_override_entry* e = &g_index[i];
        // Comparing with the last kept entry is enough because equal key and pack pairs are
        // neighbours after the sort. The first path in strcmp order is kept.
        if (kept > 0 && g_index[kept - 1].key == e->key && !strcmp(g_index[kept - 1].pack, e->pack)) {
            printf("TEXOVR duplicate %08X%s%s ignored: %s\n", e->key, pack_marker(e), e->pack, e->path);
            free(e->path);
            continue;
        }
        g_index[kept++] = *e;
    }
    g_count = kept;
}

// ---- uploads -----------------------------------------------------------------

// Sum of the live list, dropping textures their owners destroyed.
long long live_bytes() {
    long long sum = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < g_live_n; i++) {
        // The budget is regained this way: nothing reports a destroyed texture to this code, so
        // dead handles are dropped whenever the sum is taken.
        if (!rhi_texture_is_live(g_live[i].texture)) continue;
        sum += g_live[i].bytes;
        g_live[kept++] = g_live[i];
    }
    g_live_n = kept;
    return sum;
}

void live_add(rhi_handle texture, int64_t bytes) {
    if (g_live_n >= g_live_cap) {
        if (g_live_cap > 0x3FFFFFFF / 2) return;
        int32_t cap = g_live_cap > 0 ? g_live_cap * 2 : TEXOVR_START_CAPACITY;
        auto* grown = (live_texture*)realloc(g_live, (size_t)cap * sizeof(live_texture));
        if (!grown) return;  // not counted: the budget is an estimate
        g_live = grown;
        g_live_cap = cap;
    }
    g_live[g_live_n++] = {texture, bytes};
}

// The upload "skip" line; the entry is not tried again.
rhi_handle refuse(tex_override_entry* e, const char* why) {
    printf("TEXOVR skip %08X%s%s (%s): %s\n", e->key, pack_marker(e), e->pack, e->path, why);
    g_nskip++;
    // choose passes over skipped entries, so once a pack's own file is refused, a later request
    // for the key can fall back to the global one.
    e->state = TEXOVR_STATE_SKIPPED;
    return 0;
}

// The entry to use for a request: the pack's own, else the global one.
tex_override_entry* choose(int32_t first, uint32_t key, const char* pack) {
    tex_override_entry *global = nullptr, *own = nullptr;
    // Entries with the same key are adjacent, so first must be the lowest index holding the key,
    // as lower_bound_key returns it.
    for (int32_t i = first; i < g_count && g_index[i].key == key; i++) {
        tex_override_entry* e = &g_index[i];
        if (e->state == TEXOVR_STATE_SKIPPED) continue;
        if (!e->pack[0]) {
            if (!global) global = e;
        } else if (pack && !strcasecmp(pack, e->pack)) {
            if (!own) own = e;
        } else if (!(e->said & TEXOVR_SAID_NOT_APPLIED)) {
            printf("TEXOVR not applied %08X@%s (%s): texture requested from pack %s\n", e->key, e->pack, e->path,
                   pack ? pack : "(unknown/global)");
            // Remembered per entry, so a texture requested again and again prints this line once.
            e->said |= TEXOVR_SAID_NOT_APPLIED;
        }
    }
    return own ? own : global;
}

int32_t lower_bound_key(uint32_t key) {
    // The answer lies in lo..hi, with hi one past the end. If every key is smaller the result is
    // g_count, so the caller must check the range before reading the entry, and then the key.
    int32_t lo = 0, hi = g_count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (g_index[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

int device_has_bc(uint32_t format) {
    const rhi_device_caps* caps = rhi_caps();
    if (!caps) return 0;
    // The last branch takes whatever is neither DXT1 nor DXT3, so the answer only has meaning for
    // a compressed format.
    return format == TEXOVR_DXT1 ? caps->bc1 : format == TEXOVR_DXT3 ? caps->bc2 : caps->bc3;
}

// One level as RGBA8 rows; keep_alpha 0 writes 255.
void level_rgba(const tex_override_entry* e, const uint8_t* src, int32_t w, int32_t h, int keep_alpha,
                uint8_t* rgb_scratch, uint8_t* alpha_scratch, uint8_t* out) {
    size_t texels = (size_t)w * (size_t)h;
    if (e->format == TEXOVR_BGRA || e->format == TEXOVR_RGBA) {
        int swap = e->format == TEXOVR_BGRA;
        for (size_t i = 0; i < texels; i++) {
            const uint8_t* s = src + 4 * i;
            // BGRA sources have red and blue exchanged on the way to RGBA; green and alpha keep
            // their places.
            out[4 * i] = s[swap ? 2 : 0];
            out[4 * i + 1] = s[1];
            out[4 * i + 2] = s[swap ? 0 : 2];
            out[4 * i + 3] = keep_alpha ? s[3] : 255;
        }
        return;
    }
    if (e->format == TEXOVR_DXT1) kz_dxt1(src, w, h, rgb_scratch, alpha_scratch);
    else if (e->format == TEXOVR_DXT3) kz_dxt3(src, w, h, rgb_scratch, alpha_scratch);
    else kz_dxt5(src, w, h, rgb_scratch, alpha_scratch);
    // The decoders fill colour and alpha as separate planes, which are interleaved here into four
    // bytes per texel.
    for (size_t i = 0; i < texels; i++) {
        out[4 * i] = rgb_scratch[3 * i];
        out[4 * i + 1] = rgb_scratch[3 * i + 1];
        out[4 * i + 2] = rgb_scratch[3 * i + 2];
        out[4 * i + 3] = keep_alpha ? alpha_scratch[i] : 255;
    }
}

// Uploads levels start..last of the file bytes; the reason on failure (the
// texture is then destroyed by the caller).
const char* upload_levels(const tex_override_entry* e, const uint8_t* file, rhi_handle tex, int32_t start,
                          int32_t last, int s3tc, int keep_alpha) {
    // Compressed blocks go up as stored in the file, so keep_alpha matters only to the decoded
    // path below.
    if (s3tc) {
        for (int32_t i = start; i <= last; i++)
            if (rhi_texture_upload(tex, 0, (uint32_t)(i - start), file + e->level_offset[i], e->level_size[i]) !=
                RHI_OK)
                return "GL upload error";
        return nullptr;
    }
    // The first level uploaded is the largest, so buffers sized for it are reused for every later
    // one.
    size_t w0 = (size_t)std::max(1, e->width >> start), h0 = (size_t)std::max(1, e->height >> start);
    uint8_t* out = (uint8_t*)malloc(w0 * h0 * 4);
    int dxt = e->format != TEXOVR_BGRA && e->format != TEXOVR_RGBA;
    uint8_t* rgb = dxt ? (uint8_t*)malloc(w0 * h0 * 3) : nullptr;
    uint8_t* alpha = dxt ? (uint8_t*)malloc(w0 * h0) : nullptr;
    const char* why = nullptr;
    if (!out || (dxt && (!rgb || !alpha))) why = "out of memory";
    // A reason already set, such as a failed allocation, keeps the loop from running, and an
    // upload error ends it. All three buffers are freed below in every case.
    for (int32_t i = start; !why && i <= last; i++) {
        int32_t w = std::max(1, e->width >> i), h = std::max(1, e->height >> i);
        level_rgba(e, file + e->level_offset[i], w, h, keep_alpha, rgb, alpha, out);
        // Texture levels count from 0 whatever the start: with start 1, file level 1 becomes
        // texture level 0.
        if (rhi_texture_upload(tex, 0, (uint32_t)(i - start), out, (uint64_t)w * (uint64_t)h * 4) != RHI_OK)
            why = "GL upload error";
    }
    free(out);
    free(rgb);
    free(alpha);
    return why;
}

// The file from its start to the end of its last level; null with the reason.
uint8_t* read_levels(const tex_override_entry* e, const char** why) {
    FILE* f = pfs_fopen_read(e->path);
    if (!f) {
        *why = "cannot open";
        return nullptr;
    }
    int32_t last = e->level_count - 1;
    // Levels are stored in ascending order, so the end of the last one covers them all. Reading
    // from the start of the file lets level_offset index the buffer directly.
    size_t end = (size_t)e->level_offset[last] + e->level_size[last];
    uint8_t* data = (uint8_t*)malloc(end);
    if (!data || fread(data, 1, end, f) != end) {
        free(data);
        data = nullptr;
        *why = "short read";
    }
    fclose(f);
    return data;
}

}  // namespace

int tex_override_parse_name(const char* name, uint32_t* key_out, char pack_out[TEXOVR_PACK_MAX + 1]) {
    if (!name) return 0;
    size_t n = strlen(name);
    // Eight hex digits and ".dds" are the shortest possible name, which also makes the fixed reads
    // below stay inside the string.
    if (n < 12 || strcasecmp(name + n - 4, ".dds") != 0) return 0;
    uint32_t key = 0;
    for (int i = 0; i < 8; i++) {
        if (!is_hex(name[i])) return 0;
        key = key << 4 | hex_value(name[i]);
    }
    const char* p = name + 8;
    char pack[TEXOVR_PACK_MAX + 1] = {};
    if (*p == '@') {
        size_t k = 0;
        for (p++; *p && *p != '.' && *p != '_'; p++) {
            if (k >= TEXOVR_PACK_MAX) return 0;
            char c = *p;
            pack[k++] = c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
        }
        if (k == 0) return 0;
    }
    // Then "_" and any text up to the extension, or the extension itself.
    if (*p == '.' ? p != name + n - 4 : *p != '_') return 0;
    *key_out = key;
    // The outputs are written only after the whole name has been accepted.
    memcpy(pack_out, pack, sizeof pack);
    return 1;
}

int tex_override_init(const char* folder, int32_t budget_mib) {
    // Runs before the early returns, so an empty folder name or the disabling variable also clears
    // an earlier index.
    tex_override_shutdown();
    if (!folder || !folder[0]) return 0;
    const char* env = getenv("TARVEX_TEX_OVERRIDES");
    if (env && !strcmp(env, "0")) {
        printf("TEXOVR disabled by TARVEX_TEX_OVERRIDES=0\n");
        return 0;
    }
    const char* cpu = getenv("TARVEX_TEX_OVERRIDES_CPU");
    g_force_cpu = cpu && !strcmp(cpu, "1");
    const rhi_device_caps* caps = rhi_caps();
    int32_t limit = caps ? caps->max_texture_size : 0;
    // Must be settled before the scan, since read_entry refuses files by it. Without device caps,
    // the built-in maximum applies.
    g_maxsize = limit >= 1 && limit < TEXOVR_MAX_SIZE ? limit : TEXOVR_MAX_SIZE;
    g_budget = budget_mib > 0 ? (long long)budget_mib * MIB : TEXOVR_DEFAULT_BUDGET;
    std::map<std::pair<uint64_t, uint64_t>, int> walked;
    // The map is a local of this call, so the pointer is cleared as soon as the scan ends.
    g_walked = &walked;
    scan_dir(folder, 0);
    g_walked = nullptr;
    if (g_count > 1) std::sort(g_index, g_index + g_count, ovr_cmp);
    drop_duplicates();
    g_enabled = g_count > 0;
    printf("TEXOVR %d override(s) indexed from %s (%s upload, budget %lld MiB, max %d)\n", g_count, folder,
           !g_tex_s3tc || g_force_cpu ? "CPU-decoded" : "S3TC", g_budget / MIB, g_maxsize);
    return g_count;
}

rhi_handle tex_override_upload(uint32_t key, const char* pack, const decoded_texture* t) {
    if (!g_enabled || !t) return 0;
    int32_t first = lower_bound_key(key);
    if (first >= g_count || g_index[first].key != key) return 0;
    tex_override_entry* e = choose(first, key, pack);
    if (!e) return 0;
    int64_t gw = t->width, gh = t->height;
    // The bounds leave room for the shifts by up to 2 in 64 bits and for the casts to int in the
    // messages.
    if (gw <= 0 || gh <= 0 || gw > 0x7FFFFFFF || gh > 0x7FFFFFFF) return 0;

    // Both sides must grow by the same factor of 1, 2 or 4. For a 256 x 128 original, 1024 x 512
    // gives k = 2, while 1024 x 256 matches no k and is refused.
    int k = 0;
    while (k <= 2 && !(e->width == gw << k && e->height == gh << k)) k++;
    if (k > 2) {
        char why[96];
        snprintf(why, sizeof why, "size %dx%d is not 1x/2x/4x of original %dx%d", e->width, e->height, (int)gw,
                 (int)gh);
        return refuse(e, why);
    }

    int blended = t->draw_blend != 0 || t->draw_usage >= 2;
    int cutout = !blended && (t->draw_usage == 1 || t->alpha);
    if ((blended || cutout) && !e->has_alpha) return refuse(e, "original has alpha, override format has none");
    // DXT1 can mark a texel as fully transparent but has no gradual alpha, so it will do for a
    // cutout and not for blending.
    if (blended && e->format == TEXOVR_DXT1) return refuse(e, "blended original needs DXT3/DXT5/RGBA, not DXT1");
    int keep_alpha = blended || cutout;

    int dxt = e->format == TEXOVR_DXT1 || e->format == TEXOVR_DXT3 || e->format == TEXOVR_DXT5;
    int s3tc = dxt && g_tex_s3tc && !g_force_cpu && device_has_bc(e->format);
    // Decoding to RGBA8 enlarges the data: a 4 x 4 block becomes 64 bytes, from 8 in DXT1 or 16 in
    // the others. A 256 x 256 DXT1 base level of 32768 bytes is thus counted as 262144.
    int64_t factor = s3tc || !dxt ? 1 : e->format == TEXOVR_DXT1 ? 8 : 4;

    // Summed afresh for each request, so textures destroyed since the last one no longer count
    // against the budget.
    long long counted = live_bytes();
    g_used = counted;
    int64_t need = 0;
    for (int32_t i = 0; i < e->level_count; i++) need += factor * e->level_size[i];
    int32_t start = 0;
    if (counted + need > g_budget) {
        int64_t reduced = 0;
        for (int32_t i = k; i < e->level_count; i++) reduced += factor * e->level_size[i];
        // Leaving out the first k levels brings the replacement down to the original's own size.
        // This needs a file that has level k and a k above 0; otherwise the original is used.
        if (k > 0 && e->level_count > k && counted + reduced <= g_budget) {
            start = k;
            need = reduced;
            g_nreduced++;
        } else {
            if (!(e->said & TEXOVR_SAID_BUDGET)) {
                printf("TEXOVR skip %08X%s%s (%s): over memory budget (%.1f of %lld MiB resident), using original\n",
                       e->key, pack_marker(e), e->pack, e->path, (double)counted / (double)MIB, g_budget / MIB);
                // The entry is not marked as skipped, so it is tried again on later requests when
                // memory may have been released; only the message and the count happen once.
                e->said |= TEXOVR_SAID_BUDGET;
                g_nskip++;
            }
            return 0;
        }
    }

    const char* why = nullptr;
    uint8_t* file = read_levels(e, &why);
    if (!file) return refuse(e, why);
    // Indexed by the entry's format. It is consulted only for a compressed upload, so the zero
    // slots are not reached.
    static const rhi_format bc[6] = {rhi_format(0), RHI_FORMAT_BC1, rhi_format(0), RHI_FORMAT_BC2, rhi_format(0),
                                     RHI_FORMAT_BC3};
    rhi_texture_desc desc = {RHI_TEXTURE_2D, s3tc ? bc[e->format] : RHI_FORMAT_RGBA8,
                             std::max(1, e->width >> start), std::max(1, e->height >> start), RHI_USAGE_SAMPLED};
    rhi_handle tex = rhi_texture_create(&desc);
    if (!tex) {
        free(file);
        return refuse(e, "GL upload error");
    }
    int32_t last = e->level_count - 1;
    // The stored chain is used only if it runs down to 1 x 1. Otherwise just the start level is
    // uploaded, and decoded textures have the rest generated.
    int complete = std::max(1, e->width >> last) == 1 && std::max(1, e->height >> last) == 1;
    if (!complete) last = start;
    why = upload_levels(e, file, tex, start, last, s3tc, keep_alpha);
    free(file);
    if (!why && !s3tc && !complete && rhi_texture_generate_mips(tex) != RHI_OK) why = "GL upload error";
    if (why) {
        // A texture with a failed level or failed mip generation is destroyed here, before its
        // handle reaches the caller or the live list.
        rhi_texture_destroy(tex);
        return refuse(e, why);
    }
    // The second argument is 0 only for a compressed texture with an incomplete chain, which holds
    // a single level.
    render_tex_finish(tex, !s3tc || complete);
    // The live list only tracks the handle for the budget; the texture belongs to the caller, who
    // destroys it.
    live_add(tex, need);
    g_used += need;
    if (e->state == TEXOVR_STATE_UNUSED) {
        printf("TEXOVR use %08X%s%s %dx%d (orig %dx%d, x%d%s) %s\n", e->key, pack ? " pack " : "", pack ? pack : "",
               e->width, e->height, (int)gw, (int)gh, 1 << k, start ? ", budget-reduced" : "", e->path);
        g_nused++;
        // Later uploads of this entry print nothing and leave the used count alone, so that count
        // is of entries and not of textures.
        e->state = TEXOVR_STATE_USED;
    }
    return tex;
}

void tex_override_stats(void) {
    if (g_count <= 0) return;
    printf("TEXOVR stats: %d indexed, %d used, %d skipped, %d budget-reduced, %.1f MiB resident\n", g_count, g_nused,
           g_nskip, g_nreduced, (double)live_bytes() / (double)MIB);
}

void tex_override_shutdown(void) {
    // Paths go first, while the index that holds them still exists. Textures already handed out
    // are not destroyed, but they drop out of the budget once the live list is gone.
    for (int32_t i = 0; i < g_count; i++) free(g_index[i].path);
    free(g_index);
    free(g_live);
    g_index = nullptr;
    g_count = g_cap = 0;
    g_live = nullptr;
    g_live_n = g_live_cap = 0;
    g_enabled = 0;
    g_force_cpu = 0;
    g_maxsize = TEXOVR_MAX_SIZE;
    g_budget = TEXOVR_DEFAULT_BUDGET;
    g_used = 0;
    g_nused = g_nskip = g_nreduced = 0;
}

rhi_handle upload_tex_keyed(uint32_t key, const char* pack, const decoded_texture* texture) {
    // Covers a missing, refused or over-budget override alike: each gives 0 and leads to the
    // original upload below.
    if (rhi_handle tex = tex_override_upload(key, pack, texture)) return tex;
    return upload_tex(texture);
}

rhi_handle upload_tpk_keyed(uint32_t key, const char* pack, const decoded_texture* texture) {
    if (rhi_handle tex = tex_override_upload(key, pack, texture)) return tex;
    return upload_tpk_texture_to_gpu(texture);
}

int32_t tex_override_count(void) { return g_count; }
// The pointer is null before anything is indexed, and stops being valid at the next init or
// shutdown.
const tex_override_entry* tex_override_entries(void) { return g_index; }
