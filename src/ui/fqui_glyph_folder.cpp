/*
 * Derives a table of icon entries from a list of path names and checks such tables before they
 * reach a controller record. fq_controller_load_folder fetches the built-in table and passes it to
 * fq_controller_load_folder_index, which clears the record, tests each entry against the ones
 * before it and then marks them all unsupported. No file is opened on that path, so both loaders
 * return 0 and the outcome has to be read from the record's fields.
 */
#include "ui/fqui_glyph_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/fqui_controller.h"
#include "ui/fqui_util.h"

namespace {

// make_entry reads its data out of these names: the directory gives the family, a language word
// before the double underscore marks a localized icon, and the hexadecimal digits after it are the
// key. Each name therefore needs a double underscore, and no two may share a family and key, or
// entry_ok turns the index down.
const char* const PATHS[FQ_GLYPH_INDEX_ENTRIES] = {
    "ps2/ps2_triangle__1ac94ca9.png", "ps2/ps2_rightanalog__59efa983.png", "ps2/ps2_dpadupdown__5e800209.png",
    "ps2/ps2_l1__739d7070.png", "ps2/ps2_l2__739d7071.png", "ps2/ps2_l3__739d7072.png", "ps2/ps2_r1__739d7136.png",
    "ps2/ps2_r2__739d7137.png", "ps2/ps2_r3__739d7138.png", "ps2/ps2_leftanalog__bb9b93f0.png",
    "ps2/ps2_circle__d9a22505.png", "ps2/ps2_cross__e795717d.png", "ps2/ps2_dpadd__e7a633b0.png",
    "ps2/ps2_dpadl__e7a633b8.png", "ps2/ps2_dpadr__e7a633be.png", "ps2/ps2_dpadu__e7a633c1.png",
    "ps2/ps2_start__e8b7d6a1.png", "ps2/ps2_select__fea90a33.png", "ps2/ps2_square__ff871084.png",
    "xbox/xbox_black_button__09b6db77.png", "xbox/xbox_dpad_up__0e7b631c.png",
    "xbox/xbox_rightanalog_french__1c4bc1c4.png", "xbox/xbox_leftanalogup_french__1e9510b6.png",
    "xbox/xbox_start__285718ed.png", "xbox/xbox_right_trigger_italian__2fffeef1.png",
    "xbox/xbox_right_trigger_swedish__3909c9a6.png", "xbox/xbox_leftanalog__3c5c25bc.png",
    "xbox/xbox_leftanalog_left_right__3fd3b7a3.png", "xbox/xbox_left_trigger_italian__40496c1e.png",
    "xbox/xbox_left_trigger_swedish__495346d3.png", "xbox/xbox_white_button__4b47bc3b.png",
    "xbox/xbox_right_trigger__523452d0.png", "xbox/xbox_left_trigger__68fdf2fd.png",
    "xbox/xbox_leftanalog_french__7b118611.png", "xbox/xbox_back__85104670.png", "xbox/xbox_dpad__85119eb8.png",
    "xbox/xbox_a__8522e0a0.png", "xbox/xbox_b__8522e0a1.png", "xbox/xbox_x__8522e0b7.png",
    "xbox/xbox_y__8522e0b8.png", "xbox/xbox_dpad_up_down__8a3f71d3.png",
    "xbox/xbox_leftanalog_left_right_french__8ba30e18.png", "xbox/xbox_rightanalog_italian__91139ff0.png",
    "xbox/xbox_right_trigger_french__9579b4a5.png", "xbox/xbox_rightanalog_swedish__9a1d7aa5.png",
    "xbox/xbox_dpad_down__9ad74eef.png", "xbox/xbox_dpad_left__9adb8542.png",
    "xbox/xbox_rightanalogup__ad32efd4.png", "xbox/xbox_left_trigger_french__bcc1c032.png",
    "xbox/xbox_leftanalogup__c3fc9001.png", "xbox/xbox_rightanalogdown__c5a4e9a7.png",
    "xbox/xbox_leftanalog_italian__c891eddd.png", "xbox/xbox_rightanalogdown_french__c8ef539c.png",
    "xbox/xbox_rightanalogup_italian__cc3d4ff5.png", "xbox/xbox_dpad_left_right__d0be1b1f.png",
    "xbox/xbox_leftanalog_swedish__d19bc892.png", "xbox/xbox_rightanalogdown_italian__d2296cc8.png",
    "xbox/xbox_rightanalogup_swedish__d5472aaa.png", "xbox/xbox_rightanalogdown_swedish__db33477d.png",
    "xbox/xbox_leftanalogup_italian__dc86cd22.png", "xbox/xbox_leftanalogup_swedish__e590a7d7.png",
    "xbox/xbox_leftanalog_left_right_italian__eb5476c4.png", "xbox/xbox_rightanalog__f2c274cf.png",
    "xbox/xbox_leftanalog_left_right_swedish__f45e5179.png", "xbox/xbox_dpad_right__f6baf515.png",
    "xbox/xbox_rightanalogup_french__f74d0529.png",
};

// entry_ok spells out the same three words, so a language added here has to be added there too.
const char* const LANGUAGES[] = {"french", "italian", "swedish"};

// Nothing in this build compares a file with the digests, so they are
// derived from each path: 64 lower-case digits, distinct per entry.
void fill_digest(char out[65], const char* path, int which) {
    // With which 0 the path hash is used as it is; with 1 it is mixed with a constant, giving the
    // two digests of an entry different starting values.
    uint32_t h = fq_hash(path) ^ (uint32_t)(which * 0x9E3779B9u);
    for (int i = 0; i < 8; i++) {
        h = h * 33u + (uint32_t)i + 0x5A5A5A5Au;
        // Each round writes eight digits and a terminator that the next round overwrites; the last
        // terminator lands at out[64], where digest_ok looks for it.
        snprintf(out + 8 * i, 9, "%08x", h);
    }
}

fq_glyph_folder_entry make_entry(const char* path) {
    fq_glyph_folder_entry e = {};
    e.family = strncmp(path, "xbox/", 5) == 0 ? 1 : 0;
    // strtoul stops at the dot, so ps2_l1__739d7070.png gives the key 0x739d7070.
    const char* keyhex = strstr(path, "__") + 2;
    e.key = (uint32_t)strtoul(keyhex, nullptr, 16);
    strcpy(e.kind, "base");
    for (const char* lang : LANGUAGES) {
        char tag[24];
        snprintf(tag, sizeof tag, "_%s__", lang);
        if (strstr(path, tag)) {
            strcpy(e.kind, "localized");
            strcpy(e.language, lang);
        }
    }
    snprintf(e.path, sizeof e.path, "%s", path);
    e.width = e.height = 32;
    fill_digest(e.digest[0], path, 0);
    fill_digest(e.digest[1], path, 1);
    return e;
}

struct built_index {
    fq_glyph_folder_entry e[FQ_GLYPH_INDEX_ENTRIES];
    built_index() {
        for (int i = 0; i < FQ_GLYPH_INDEX_ENTRIES; i++) e[i] = make_entry(PATHS[i]);
    }
};

// The search is bounded: it finds out whether the field holds a terminator without reading past
// its end, so string functions may run on it afterwards.
bool terminated(const char* s, size_t field) { return memchr(s, 0, field) != nullptr; }

bool digest_ok(const char* d) {
    for (int i = 0; i < 64; i++)
        if (!((d[i] >= '0' && d[i] <= '9') || (d[i] >= 'a' && d[i] <= 'f'))) return false;
    return d[64] == 0;
}

// Accepts a relative path with forward slashes whose parts are neither empty nor a dot or two
// dots. In xbox/../a.png the second part has length 2 and is refused; a doubled or trailing slash
// gives length 0.
bool path_ok(const char* p) {
    if (!terminated(p, 160) || !*p || *p == '/' || strchr(p, '\\')) return false;
    for (const char* c = p;;) {
        const char* e = strchr(c, '/');
        size_t n = e ? (size_t)(e - c) : strlen(c);
        if (n == 0 || (n == 1 && c[0] == '.') || (n == 2 && c[0] == '.' && c[1] == '.')) return false;
        if (!e) return true;
        c = e + 1;
    }
}

// earlier holds the n entries before this one, already accepted, so their strings can be compared
// directly. Checking each entry this way makes family-and-key pairs and paths unique across the
// index; the same key in both families is allowed.
bool entry_ok(const fq_glyph_folder_entry* e, const fq_glyph_folder_entry* earlier, int n) {
    if ((e->family != 0 && e->family != 1) || e->key == 0 || e->width != 32 || e->height != 32) return false;
    if (!path_ok(e->path) || !digest_ok(e->digest[0]) || !digest_ok(e->digest[1])) return false;
    if (!terminated(e->kind, sizeof e->kind) || !terminated(e->language, sizeof e->language)) return false;
    bool base = strcmp(e->kind, "base") == 0 && e->language[0] == 0;
    bool localized = strcmp(e->kind, "localized") == 0 && e->family == 1 &&
                     (strcmp(e->language, "french") == 0 || strcmp(e->language, "italian") == 0 ||
                      strcmp(e->language, "swedish") == 0);
    if (!base && !localized) return false;
    for (int i = 0; i < n; i++) {
        if (earlier[i].family == e->family && earlier[i].key == e->key) return false;
        if (strcmp(earlier[i].path, e->path) == 0) return false;
    }
    return true;
}

}  // namespace

const fq_glyph_folder_entry* fq_glyph_folder_index(int* count) {
    // Built on the first call and kept until the program ends, so callers may hold the pointer.
    static const built_index index;
    if (count) *count = FQ_GLYPH_INDEX_ENTRIES;
    return index.e;
}

const char* fq_glyph_folder_status(int code) {
    static const char* const texts[] = {
        "available",
        "source absent/unreadable",
        "missing file",
        "unreadable file",
        "path containment rejected",
        "PNG identity/hash mismatch",
        "invalid PNG",
        "folder source unsupported on Windows",
        "wrong dimensions",
        "decoded RGBA validation failed",
        "input/allocation limit",
        "index configuration failure",
    };
    // The table follows the numeric order of the status codes; a code added after the last needs a
    // text here and a new upper bound.
    return code >= 0 && code <= FQ_GLYPH_INDEX_FAILURE ? texts[code] : "unknown";
}

int fq_controller_load_folder_index(fq_controller* ctl, fq_texlib* lib, const char* folder,
                                    const fq_glyph_folder_entry* index, int count) {
    if (!ctl || !lib) return 0;
    // Clearing comes before the check, so a refused index leaves no slots or tests of an earlier
    // load behind.
    ctl->ps2_loaded = ctl->xbox_loaded = 0;
    memset(ctl->ps2_slots, 0, sizeof ctl->ps2_slots);
    memset(ctl->xbox_slots, 0, sizeof ctl->xbox_slots);
    memset(ctl->tests, 0, sizeof ctl->tests);
    ctl->test_count = 0;
    ctl->test_mode = 1;
    ctl->index_failure = 0;
    snprintf(ctl->test_folder, sizeof ctl->test_folder, "%s", folder ? folder : "");
    ctl->lib = lib;
    bool ok = index && count >= 1 && count <= FQ_GLYPH_INDEX_ENTRIES;
    for (int i = 0; ok && i < count; i++) ok = entry_ok(&index[i], index, i);
    if (!ok) {
        ctl->index_failure = 1;
        snprintf(ctl->status, sizeof ctl->status, "TEST-ONLY PNG folder: index configuration failure");
        return 0;
    }
    // Keys with the top bit set, such as 0xe7a633b0, become negative here but keep their bits.
    for (int i = 0; i < count; i++) ctl->tests[i] = {index[i].family, (int32_t)index[i].key, 0, FQ_GLYPH_UNSUPPORTED};
    ctl->test_count = count;
    snprintf(ctl->status, sizeof ctl->status, "TEST-ONLY PNG folder: unsupported on Windows");
    return 0;
}

int fq_controller_load_folder(fq_controller* ctl, fq_texlib* lib, const char* folder) {
    int n = 0;
    const fq_glyph_folder_entry* index = fq_glyph_folder_index(&n);
    return fq_controller_load_folder_index(ctl, lib, folder, index, n);
}
