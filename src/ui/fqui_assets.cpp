/*
 * Loads the front-end bundles of a data directory into one fq_assets record and answers lookups by
 * key, name or path. Opening reads a fixed list of files, and visit hands each known chunk to the
 * add function for its kind, which fills the package, face, string or texture collection. The
 * textures are then indexed, tied to the faces, and sorted orders are built for binary search. A
 * load_state shared by the whole load limits the decoded bytes and rejects duplicates, so the
 * order in which files are read decides which copy wins.
 */
#include "ui/fqui_assets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/platform_fs.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

// The position is the role number under which fq_skin_resolve stores the texture, so the order
// must match the slots.
const char* const FQ_SKIN_NAMES[FQ_SKIN_ROLES] = {
    "K9_Menu_Box",       "K9_Menu_Box_White",         "K9_Menu_RoundedCorner",  "K9_Menu_Corner_white",
    "K9_Menu_Text_Corner", "K9_Menu_Arrow",           "K9_Menu_Arrow_White",    "K9_Menu_Arrow_highlight",
    "K9_Scroller_Tab",   "K9_Scroller_Corner",        "K9_Icon_Highlight",      "K9_CarSelect_icon_backing",
    "K9_temp_sliderBG",  "K9_temp_slider_fill_corner", "K9_SliderBar_Tab",      "White16x16_pure_white",
    "UI_PC_Generic_Button", "UI_PC_Generic_Button_Glow", "K9_Save_Icon",        "PC_CURSOR",
};
// Matched by strcmp, so the case counts.
const char FQ_MAIN_FACE[] = "conduitmditc_tt21i";

namespace {

// Folds only ASCII letters and compares bytes as unsigned. The loop ends at the first difference
// or when both strings end together, which gives 0.
int ci_compare(const char* a, const char* b) {
    for (;; a++, b++) {
        int x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y || !x) return x - y;
    }
}

// A string shorter than the prefix fails at its terminator, and an empty prefix matches
// everything.
bool ci_prefix(const char* s, const char* prefix) {
    for (; *prefix; s++, prefix++) {
        int x = (unsigned char)*s, y = (unsigned char)*prefix;
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

void log_line(fq_assets* a, const char* fmt, const char* s1, const char* s2 = nullptr) {
    char line[FQ_ASSETS_LOG_LEN];
    // Both strings are passed even when the format uses one; printf ignores surplus arguments.
    int n = snprintf(line, sizeof line, fmt, s1, s2);
    size_t have = strlen(a->log);
    if (n < 0 || have + (size_t)n >= sizeof a->log) return;  // no room: the line is dropped whole
    memcpy(a->log + have, line, (size_t)n + 1);
}

// Makes room for one more element, starting at first and doubling from there. The array is moved
// by realloc, so T must be movable as plain bytes.
template <class T>
bool grow(T** arr, int32_t count, int32_t* cap, int32_t first) {
    if (count < *cap) return true;
    // Doubling past this point would overflow the 32-bit capacity.
    if (*cap > INT32_MAX / 2) return false;
    int32_t n = *cap ? *cap * 2 : first;
    void* p = realloc(*arr, (size_t)n * sizeof(T));
    // On failure the old block is still valid and still in *arr, so the entries gathered so far
    // are kept.
    if (!p) return false;
    *arr = (T*)p;
    *cap = n;
    return true;
}

// One load: its decoded bytes against FQ_ASSETS_MAX_DECODED (once past it
// nothing more is read and the whole set is dropped), and the names kept so
// far, so the first of each wins without a scan.
struct load_state {
    // Bytes of the bundles kept plus those of every package decoded from them.
    uint64_t used = 0;
    bool past = false;
    char where[FQ_ASSETS_BUNDLE_NAME_LEN] = "";  // the file being read when it was passed
    std::unordered_set<std::string> face_names;
    std::unordered_set<uint32_t> package_keys;
};

void budget_passed(load_state* b, const char* file) {
    b->past = true;
    snprintf(b->where, sizeof b->where, "%s", file);
}

// The subtraction is unsigned, so used must not exceed the limit, or the allowance would wrap to a
// huge number. Passing this value as the bound of the next decode, before its size is added to
// used, is what keeps that so.
uint64_t budget_left(const load_state* b) { return FQ_ASSETS_MAX_DECODED - b->used; }

// What visit needs to know about the bundle being walked; it lives on the stack of keep_bundle for
// the length of one walk.
struct walk_ctx {
    fq_assets* a;
    int32_t bundle;
    bool frontend;
    load_state* load;
};

// An unreadable font costs a log line and the load goes on.
void add_face(walk_ctx* w, const fq_chunk_info* info) {
    fq_assets* a = w->a;
    char err[128] = "";
    fq_face f;
    if (!fq_face_parse(&f, info->payload, info->size, err, sizeof err)) {
        log_line(a, "warning: font: %s\n", err);
        return;
    }
    // The name is tested first, so a duplicate does not enlarge the array. A face that is not
    // stored must be freed here; a stored one is owned by the array through a plain struct copy.
    if (w->load->face_names.count(f.name) ||
        !grow(&a->faces, a->face_count, &a->face_capacity, FQ_ASSETS_FIRST_FACES)) {
        fq_face_free(&f);
        return;
    }
    w->load->face_names.insert(f.name);
    a->faces[a->face_count++] = f;
}

void add_package(walk_ctx* w, const fq_chunk_info* info) {
    fq_assets* a = w->a;
    char err[128] = "";
    fq_package_entry e;
    // Has three outcomes: past the limit, which ends the whole load; unreadable, which skips this
    // package; or decoded.
    int got = fq_package_from_chunk_within(info, budget_left(w->load), &e, err, sizeof err);
    if (got == FQ_BUNDLE_PAST_LIMIT) {
        budget_passed(w->load, a->bundle_names[w->bundle]);
        return;
    }
    if (!got) {
        log_line(a, "warning: unreadable package chunk: %s\n", err);
        return;
    }
    // Dropped duplicates count too: their decoding is work all the same.
    w->load->used += e.len;
    // Ties the package to the bundle it came from, by index into the record's bundle list.
    e.bundle = w->bundle;
    if (w->load->package_keys.count(e.hash) ||
        !grow(&a->packages, a->package_count, &a->package_capacity, FQ_ASSETS_FIRST_PACKAGES)) {
        fq_package_free(&e);
        return;
    }
    w->load->package_keys.insert(e.hash);
    a->packages[a->package_count++] = e;
}

void add_strings(walk_ctx* w, const fq_chunk_info* info) {
    fq_assets* a = w->a;
    // The first table that loads is kept. One that fails leaves the flag clear, so a later bundle
    // can still supply the strings.
    if (a->strings_loaded) return;
    char err[128] = "";
    // The table is read from its chunk header on, so the 8 header bytes are added to the payload
    // size.
    if (fq_strtab_load(&a->strings, info->header, (size_t)info->size + 8, err, sizeof err)) a->strings_loaded = 1;
    else log_line(a, "warning: string table: %s\n", err);
}

void add_textures(walk_ctx* w, const fq_chunk_info* info) {
    fq_assets* a = w->a;
    char err[128] = "";
    int32_t before = a->textures.count;
    if (!fq_texpack_parse(&a->textures, info, err, sizeof err)) log_line(a, "warning: texture pack: %s\n", err);
    // Runs after a failed parse as well, so textures added before the failure also get their
    // source path and are counted.
    for (int32_t i = before; i < a->textures.count; i++)
        snprintf(a->textures.textures[i].path, sizeof a->textures.textures[i].path, "%s/%s", a->dir,
                 a->bundle_names[w->bundle]);
    (w->frontend ? a->textures_frontend : a->textures_other) += a->textures.count - before;
}

// Returns 1 for a chunk dealt with here, even if its content was rejected, and 0 for a kind this
// loader does not handle.
int visit(void* user, const fq_chunk_info* info) {
    walk_ctx* w = (walk_ctx*)user;
    if (w->load->past) return 1;  // consumed unread: the set is dropped anyway
    switch (info->id) {
    case FQ_CHUNK_FONT: add_face(w, info); return 1;
    case FQ_VRN_PACKAGE_CHUNK:
    case FQ_VRN_HASHED_CHUNK: add_package(w, info); return 1;
    case FQ_CHUNK_STRTAB: add_strings(w, info); return 1;
    case FQ_CHUNK_TEXPACK: add_textures(w, info); return 1;
    default: return 0;
    }
}

// Takes over the buffer: it is either freed here or stored in the record until fq_assets_close, so
// the caller must not free it.
void keep_bundle(fq_assets* a, fq_buf* buf, const char* name, load_state* load) {
    if (a->bundle_count >= FQ_ASSETS_MAX_BUNDLES) {
        fq_buf_free(buf);
        return;
    }
    load->used += buf->len;
    // The slot and its name are filled before the walk because the add functions read bundle_names
    // through this index.
    int32_t i = a->bundle_count++;
    a->bundles[i] = *buf;
    snprintf(a->bundle_names[i], sizeof a->bundle_names[i], "%s", name);
    walk_ctx w = {a, i, strstr(name, "ront") != nullptr, load};
    char err[160] = "";
    if (!fq_chunks_walk(buf->bytes, buf->len, visit, &w, err, sizeof err))
        log_line(a, "warning: bundle walk stopped early: %s\n", err);
}

// One row of the file table: the first candidate that resolves and reads.
void load_step(fq_assets* a, const std::vector<std::string>& candidates, const char* note, load_state* load) {
    if (load->past) return;
    for (const std::string& c : candidates) {
        char path[FQ_PATH_MAX];
        if (!resolve_ci(a->dir, c.c_str(), path, sizeof path)) continue;
        fq_buf buf = {};
        char err[160] = "";
        int got = fq_bundle_read_within(path, budget_left(load), &buf, err, sizeof err);
        // No smaller candidate is tried after this: the flag makes the remaining steps return at
        // once, and open_set drops the set.
        if (got == FQ_BUNDLE_PAST_LIMIT) {
            budget_passed(load, c.c_str());
            return;
        }
        if (got) {
            keep_bundle(a, &buf, c.c_str(), load);
            return;
        }
        log_line(a, "warning: %s: %s\n", c.c_str(), err);
    }
    log_line(a, "note: %s not found\n", note);
}

// Needs the textures of all bundles, since a font's texture may come from a different file than
// the font.
void attach_faces(fq_assets* a) {
    for (int32_t i = 0; i < a->face_count; i++) {
        fq_face* f = &a->faces[i];
        int t = fq_texlib_find(&a->textures, fq_hash_upper(f->texture_name));
        // Stored one higher than the index, so 0 means no texture: a miss of -1 becomes 0 and
        // index 0 becomes 1.
        f->texture = t + 1;
        // A face without its own texture size takes it from the texture, once that has decoded.
        if (t >= 0 && (f->tex_width <= 0 || f->tex_height <= 0) && fq_texlib_pixels(&a->textures, t)) {
            f->tex_width = a->textures.textures[t].width;
            f->tex_height = a->textures.textures[t].height;
        }
        if (a->main_face < 0 && strcmp(f->name, FQ_MAIN_FACE) == 0) a->main_face = i;
    }
}

// Null for an empty set as well as for failed memory; the lookups then fall back to a linear scan.
int32_t* order_of(int32_t n) { return n > 0 ? (int32_t*)malloc((size_t)n * sizeof(int32_t)) : nullptr; }

// Keys and names are unique once loaded (the first wins), so a binary
// search finds the one entry a scan would.
void build_orders(fq_assets* a) {
    // Sorts indices, not the entries, so packages can stay in name order while being searched by
    // hash. The indices are positions, so the arrays must not be rearranged afterwards.
    if ((a->package_order = order_of(a->package_count))) {
        for (int32_t i = 0; i < a->package_count; i++) a->package_order[i] = i;
        const fq_package_entry* p = a->packages;
        std::sort(a->package_order, a->package_order + a->package_count,
                  [p](int32_t x, int32_t y) { return p[x].hash < p[y].hash; });
    }
    if ((a->face_order = order_of(a->face_count))) {
        for (int32_t i = 0; i < a->face_count; i++) a->face_order[i] = i;
        const fq_face* f = a->faces;
        std::sort(a->face_order, a->face_order + a->face_count,
                  [f](int32_t x, int32_t y) { return strcmp(f[x].name, f[y].name) < 0; });
    }
}

// Clears without freeing, so it suits only a record that owns nothing.
void clear_set(fq_assets* a, const char* dir, const char* language) {
    memset(a, 0, sizeof *a);
    // Zero would name the first face, so "none" has to be -1.
    a->main_face = -1;
    fq_texlib_init(&a->textures);
    fq_strtab_init(&a->strings);
    snprintf(a->dir, sizeof a->dir, "%s", dir);
    snprintf(a->language, sizeof a->language, "%s", language);
}

// Past the limit the set keeps nothing: an empty record and one log line.
int drop_set(fq_assets* a, const load_state* load, char* err, size_t err_size) {
    // Copied out first because fq_assets_close wipes the record that holds them.
    char dir[FQ_ASSETS_DIR_LEN], language[FQ_ASSETS_LANG_LEN];
    memcpy(dir, a->dir, sizeof dir);
    memcpy(language, a->language, sizeof language);
    fq_assets_close(a);
    clear_set(a, dir, language);
    char msg[256];
    snprintf(msg, sizeof msg, "%s: the front end decodes to more than %llu bytes; nothing kept", load->where,
             (unsigned long long)FQ_ASSETS_MAX_DECODED);
    log_line(a, "error: %s\n", msg);
    fq_err_set(err, err_size, "%s", msg);
    return 0;
}

// Overwrites the record without freeing it, so a set that is already open must be closed first. A
// missing directory means the current one and a missing language means English.
int open_set(fq_assets* a, const char* dir, const char* language, bool ingame, char* err, size_t err_size) {
    if (!a) return 0;
    clear_set(a, dir && *dir ? dir : ".", language && *language ? language : "English");

    load_state load;
    // The front-end bundle comes first, so its packages and faces win over duplicates in the
    // global and language files read after it.
    load_step(a, {"FRONTEND/FRONTB.LZC.bacc", "FRONTEND/FrontB.lzc"}, "FRONTEND/FrontB.lzc", &load);
    load_step(a, {"GLOBAL/GLOBALB.LZC.bacc", "GLOBAL/GlobalB.lzc", "GLOBAL/GLOBALB.BUN"}, "GLOBAL/GlobalB.lzc", &load);
    load_step(a, {"GLOBAL/GLOBALA.BUN.bacc", "GLOBAL/GLOBALA.BUN"}, "GLOBAL/GLOBALA.BUN", &load);
    // The language names one file inside LANGUAGES, never a path elsewhere.
    std::string lang = std::string("LANGUAGES/") + a->language + ".bin";
    bool plain_name = strpbrk(a->language, "/\\") == nullptr && strcmp(a->language, "..") != 0;
    // For English this tries LANGUAGES/English.bin.bacc and then LANGUAGES/English.bin.
    if (plain_name) load_step(a, {lang + ".bacc", lang}, lang.c_str(), &load);
    else log_line(a, "note: %s not found\n", lang.c_str());
    load_step(a, {"LANGUAGES/LanguageTextures.bin"}, "LANGUAGES/LanguageTextures.bin", &load);
    if (ingame) load_step(a, {"GLOBAL/InGameCommon.lzc", "GLOBAL/InGameCommon.bun"}, "GLOBAL/InGameCommon", &load);
    if (load.past) return drop_set(a, &load, err, err_size);

    // The index comes before attach_faces, which looks textures up, and the package sort before
    // build_orders, which records positions.
    fq_texlib_index(&a->textures);
    attach_faces(a);
    std::stable_sort(a->packages, a->packages + a->package_count,
                     [](const fq_package_entry& x, const fq_package_entry& y) { return ci_compare(x.name, y.name) < 0; });
    build_orders(a);

    char summary[256];
    snprintf(summary, sizeof summary, "%d screens, %d textures, %d fonts, %d strings (%s)", a->package_count,
             a->textures.count, a->face_count, a->strings.count, a->language);
    // A set without screens counts as failure but keeps whatever was loaded, so it still has to be
    // closed. On success err receives the summary, so a filled err alone does not mean an error.
    if (a->package_count > 0) {
        fq_err_set(err, err_size, "%s", summary);
        return 1;
    }
    fq_err_set(err, err_size, "no screen packages found under %s (%s)", a->dir, summary);
    return 0;
}

}  // namespace

int fq_assets_open(fq_assets* a, const char* dir, const char* language, char* err, size_t err_size) {
    return open_set(a, dir, language, false, err, err_size);
}

int fq_assets_open_ingame(fq_assets* a, const char* dir, const char* language, char* err, size_t err_size) {
    return open_set(a, dir, language, true, err, err_size);
}

// The bundle buffers go last, after everything that was built from them. The final clear sets
// every count to zero, so the lookups on a closed record find nothing.
void fq_assets_close(fq_assets* a) {
    if (!a) return;
    for (int32_t i = 0; i < a->package_count; i++) fq_package_free(&a->packages[i]);
    free(a->packages);
    for (int32_t i = 0; i < a->face_count; i++) fq_face_free(&a->faces[i]);
    free(a->faces);
    free(a->package_order);
    free(a->face_order);
    fq_texlib_free(&a->textures);
    fq_strtab_free(&a->strings);
    for (int32_t i = 0; i < a->bundle_count; i++) fq_buf_free(&a->bundles[i]);
    memset(a, 0, sizeof *a);
}

fq_package_entry* fq_assets_package_by_key(fq_assets* a, uint32_t hash) {
    if (!a) return nullptr;
    // No order exists when the set is empty or its memory could not be had; the scan gives the
    // same answer, only slower.
    if (!a->package_order) {
        for (int32_t i = 0; i < a->package_count; i++)
            if (a->packages[i].hash == hash) return &a->packages[i];
        return nullptr;
    }
    const fq_package_entry* p = a->packages;
    int32_t* end = a->package_order + a->package_count;
    int32_t* at = std::lower_bound(a->package_order, end, hash, [p](int32_t i, uint32_t h) { return p[i].hash < h; });
    // lower_bound stops at the first hash not below the one wanted, so equality must still be
    // checked. With hashes 5, 9 and 12, a search for 10 stops at 12 and returns null.
    return at != end && p[*at].hash == hash ? &a->packages[*at] : nullptr;
}

fq_package_entry* fq_assets_package(fq_assets* a, const char* name) {
    return name ? fq_assets_package_by_key(a, fq_hash_upper(name)) : nullptr;
}

int fq_assets_package_count(const fq_assets* a) { return a ? a->package_count : 0; }

// After opening, the index follows the package names in order without case, so a list built from
// it is already sorted.
fq_package_entry* fq_assets_package_at(fq_assets* a, int i) {
    return a && i >= 0 && i < a->package_count ? &a->packages[i] : nullptr;
}

fq_face* fq_assets_main_face(fq_assets* a) {
    // The count is checked as well because a cleared record has main_face 0 and no faces.
    return a && a->main_face >= 0 && a->main_face < a->face_count ? &a->faces[a->main_face] : nullptr;
}

// Reduces a path to the bare lower-case name that faces are searched by: directories go at either
// kind of slash, and the rest ends at the first dot or after 63 characters.
// "Fonts\ConduitMDITC_TT21i.ffn" becomes "conduitmditc_tt21i".
fq_face* fq_assets_face(fq_assets* a, const char* path) {
    if (!a || !path) return nullptr;
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    char name[64];
    int n = 0;
    while (n < 63 && base[n] && base[n] != '.') {
        char c = base[n];
        name[n++] = c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
    }
    name[n] = 0;
    if (!a->face_order) {
        for (int32_t i = 0; i < a->face_count; i++)
            if (a->faces[i].texture && strcmp(a->faces[i].name, name) == 0) return &a->faces[i];
        return nullptr;
    }
    const fq_face* f = a->faces;
    int32_t* end = a->face_order + a->face_count;
    int32_t* at =
        std::lower_bound(a->face_order, end, name, [f](int32_t i, const char* s) { return strcmp(f[i].name, s) < 0; });
    // A face whose texture was not found is treated as absent, since its glyphs could not be
    // drawn.
    return at != end && a->faces[*at].texture && strcmp(a->faces[*at].name, name) == 0 ? &a->faces[*at] : nullptr;
}

// Being listed is not enough: the pixels must be obtainable too, so callers do not get a texture
// they cannot show. The result is the plain index, with -1 for none.
static int texture_if_decodes(fq_assets* a, uint32_t key) {
    int t = fq_texlib_find(&a->textures, key);
    return t >= 0 && fq_texlib_pixels(&a->textures, t) ? t : -1;
}

int fq_assets_texture_for(fq_assets* a, const char* path) {
    return a && path ? texture_if_decodes(a, fq_texture_key(path)) : -1;
}

int fq_assets_texture_by_name(fq_assets* a, const char* name) {
    return a && name ? texture_if_decodes(a, fq_hash_upper(name)) : -1;
}

// Distance of the alpha mass above the texture's middle, as a fraction of
// its height.
static float slider_centroid(const fq_texture* t, const uint8_t* rgba) {
    double total = 0, moment = 0;
    for (int32_t y = 0; y < t->height; y++) {
        double s = 0;
        // The fourth byte of each pixel is its alpha. The index is widened to size_t before
        // multiplying so that large textures do not overflow an int.
        for (int32_t x = 0; x < t->width; x++) s += rgba[((size_t)y * t->width + x) * 4 + 3];
        total += s;
        // Rows are weighted at their centres. With height 4 and alpha only in the top row, c is
        // 0.5 and the result (2 - 0.5) / 4 = 0.375; a positive value means above the middle.
        moment += s * (y + 0.5);
    }
    // A fully transparent texture has no centre of mass and counts as centred.
    if (total <= 0) return 0.0f;
    double c = moment / total;
    return (float)((0.5 * t->height - c) / t->height);
}

// Fills a slot for each role whose texture decodes and returns how many did. Slots hold the index
// plus one, so the cleared value 0 means missing.
int fq_skin_resolve(fq_skin* skin, fq_assets* a) {
    if (!skin) return 0;
    memset(skin, 0, sizeof *skin);
    if (!a) return 0;
    int found = 0;
    for (int i = 0; i < FQ_SKIN_ROLES; i++) {
        int t = fq_assets_texture_by_name(a, FQ_SKIN_NAMES[i]);
        if (t < 0) continue;
        skin->slots[i] = t + 1;
        found++;
    }
    // Undoes the offset of one; a missing slider background gives -1, and its centroid stays 0.
    int s = skin->slots[FQ_SKIN_SLIDER_BG] - 1;
    if (s >= 0) {
        const uint8_t* px = fq_texlib_pixels(&a->textures, s);
        const fq_texture* t = &a->textures.textures[s];
        if (px && t->width > 0 && t->height > 0) skin->slider_centroid = slider_centroid(t, px);
    }
    return found;
}

// Writes indices plus one, as in the skin slots, and unlike the lookups by name does not check
// that the textures decode.
int fq_assets_textures_with_prefix(fq_assets* a, const char* prefix, int* out, int max) {
    if (!a || !prefix || !out || max <= 0) return 0;
    std::vector<int> hits;
    for (int32_t i = 0; i < a->textures.count; i++)
        if (ci_prefix(a->textures.textures[i].name, prefix)) hits.push_back(i);
    const fq_texture* t = a->textures.textures;
    std::stable_sort(hits.begin(), hits.end(), [t](int x, int y) { return ci_compare(t[x].name, t[y].name) < 0; });
    // Cut to max only after sorting, so a short buffer receives the first names in order, not the
    // first ones loaded.
    int n = (int)std::min<size_t>(hits.size(), (size_t)max);
    for (int i = 0; i < n; i++) out[i] = hits[i] + 1;
    return n;
}

// Walks the path one component at a time, replacing each with its spelling on disk before going
// deeper: "frontend/frontb.lzc" under "data" may become "data/FRONTEND" and then
// "data/FRONTEND/FrontB.lzc". It fails as soon as one component is not found.
int resolve_ci(const char* dir, const char* relpath, char* out, size_t out_size) {
    if (!relpath) return 0;
    std::string cur = dir && *dir ? dir : ".";
    if (cur.size() >= FQ_PATH_MAX) return 0;
    for (const char* p = relpath; *p;) {
        const char* q = p;
        while (*q && *q != '/') q++;
        std::string comp(p, q);
        p = *q ? q + 1 : q;
        // Leading, doubled or trailing slashes produce empty components, which are skipped; an
        // empty relpath therefore resolves to the directory itself.
        if (comp.empty()) continue;
        if (comp.size() > FQ_PATH_COMPONENT_MAX) return 0;
        // Exact spelling first, else the first entry equal without case in
        // byte order (a stable stand-in for the platform's listing order).
        std::string want = cur + "/" + comp;
        char real[FQ_PATH_MAX + 8];
        if (want.size() >= FQ_PATH_MAX || !pfs_resolve_ci(want.c_str(), real, sizeof real)) return 0;
        if (strlen(real) >= FQ_PATH_MAX) return 0;
        cur = real;
    }
    // The output is optional, so a call can serve as a plain test for existence.
    if (out && out_size) snprintf(out, out_size, "%s", cur.c_str());
    return 1;
}

// Tries the argument, then the two environment variables, then the current directory, and returns
// the first that looks like a data directory. An unsuitable argument is not an error; the search
// simply moves on.
char* fq_assets_find_dir(const char* arg, char* out, size_t out_size) {
    if (!out || out_size == 0) return nullptr;
    // Room for the most there can be: the argument, two variables and ".".
    const char* candidates[4];
    int n = 0;
    if (arg && *arg) candidates[n++] = arg;
    for (const char* var : {"FQUI_DATA", "RKPZ9_DATA"}) {
        const char* v = getenv(var);
        if (v && *v) candidates[n++] = v;
    }
    candidates[n++] = ".";
    for (int i = 0; i < n; i++) {
        struct stat st;
        if (stat(candidates[i], &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        char tmp[FQ_PATH_MAX];
        // Either folder is enough, in whatever case it is spelled.
        if (!resolve_ci(candidates[i], "FRONTEND", tmp, sizeof tmp) && !resolve_ci(candidates[i], "GLOBAL", tmp, sizeof tmp))
            continue;
        // A path that does not fit with its terminator is passed over instead of being cut short.
        if (strlen(candidates[i]) + 1 > out_size) continue;
        strcpy(out, candidates[i]);
        return out;
    }
    return nullptr;
}
