/*
 * Reads game data through the platform file layer: whole files into heap buffers, read-only views,
 * and lists of names for regions, cars and circuits. The three listings share one pattern: they
 * scan a folder in the order the platform yields it, filter the entries, copy accepted names into
 * the caller's fixed-size rows and stop at max. A folder that cannot be opened gives an empty
 * list. The circuit listing goes furthest, loading each candidate file to test the shape of its
 * path.
 */
#include "data/resource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "platform/platform_fs.h"

// The caller owns the buffer and releases it with free. On failure the result is null and out_len
// keeps its old value.
uint8_t* kz_read_file(const char* path, int32_t* out_len) {
    FILE* f = pfs_fopen_read(path);
    if (!f) return nullptr;
    // Every offset into a file is a signed 32-bit value, so larger files are refused.
    long len = -1;
    if (fseek(f, 0, SEEK_END) == 0) len = ftell(f);
    if (len < 0 || len > 0x7FFFFFFF || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return nullptr;
    }
    // An empty file still gets a one-byte block, so it returns a non-null buffer with length 0 and
    // stays distinct from a failure.
    uint8_t* buf = (uint8_t*)malloc(len > 0 ? (size_t)len : 1);
    if (!buf) {
        fclose(f);
        return nullptr;
    }
    if (fread(buf, 1, (size_t)len, f) != (size_t)len) {
        free(buf);
        fclose(f);
        return nullptr;
    }
    fclose(f);
    if (out_len) *out_len = (int32_t)len;
    return buf;
}

const void* res_map_file(const char* path, int32_t* out_size) {
    int64_t size = 0;
    const void* v = pfs_map_readonly(path, &size);
    if (!v) return nullptr;
    if (out_size) *out_size = (int32_t)size;
    return v;
}

void res_unmap_file(const void* view, int32_t size) {
    pfs_unmap(view, size);
}

// The source needs no terminator at n. With cap 64, a 70-character name keeps 63 characters and
// the zero lands at index 63. cap must be at least 1, because cap - 1 is unsigned.
static void copy_name(char* dst, const char* src, size_t n, size_t cap) {
    if (n > cap - 1) n = cap - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

int res_list_tracks(const char* folder, char (*names)[RES_NAME_LEN], int max, const char* current, int* out_index) {
    pfs_dir* d = pfs_dir_open(folder);
    if (!d) return 0;
    int count = 0;
    while (count < max) {
        const char* e = pfs_dir_next(d);
        if (!e) break;
        const char* bun = strstr(e, ".BUN");
        // Both tests are case-sensitive. STREAMX.BUN is listed as STREAMX, and out_index is
        // written only on a match, so the caller presets it.
        if (!bun || strncmp(e, "STREAM", 6) != 0) continue;
        copy_name(names[count], e, (size_t)(bun - e), RES_NAME_LEN);
        if (current && out_index && strcmp(names[count], current) == 0) *out_index = count;
        count++;
    }
    pfs_dir_close(d);
    return count;
}

static const char* const res_excluded_cars[] = {
    "AUDIO",       "BRAKES",       "EXHAUST",        "PLATES",       "ROOF",         "WHEELS",      "SPOILER",
    "SPOILER_HATCH", "SPOILER_SUV", "MIRRORS_BODY", "MIRRORS_HUMMER", "MIRRORS_POST", "MIRRORS_SUV",
};

static bool res_car_excluded(const char* name) {
    for (const char* x : res_excluded_cars)
        if (strcmp(name, x) == 0) return true;
    return false;
}

int res_list_cars(const char* data_dir, char (*names)[RES_NAME_LEN], int max, const char* current, int* out_index) {
    if (!data_dir) return 0;
    std::string cars = std::string(data_dir) + "/CARS";
    pfs_dir* d = pfs_dir_open(cars.c_str());
    if (!d) return 0;
    int count = 0;
    while (count < max) {
        const char* e = pfs_dir_next(d);
        if (!e) break;
        if (e[0] == '.' || res_car_excluded(e)) continue;
        std::string geo = cars + "/" + e + "/GEOMETRY.BIN";
        FILE* f = pfs_fopen_read(geo.c_str());
        // A folder counts as a car only if its GEOMETRY.BIN opens; nothing is read from it here.
        if (!f) continue;
        fclose(f);
        copy_name(names[count], e, strlen(e), RES_NAME_LEN);
        if (current && out_index && strcmp(names[count], current) == 0) *out_index = count;
        count++;
    }
    pfs_dir_close(d);
    return count;
}

// A route file is a circuit when its valid path points close on themselves.
static bool res_route_is_circuit(const char* path) {
    int32_t len = 0;
    uint8_t* buf = kz_read_file(path, &len);
    if (!buf) return false;
    leaf_pair pairs[8];
    int32_t n = 0;
    leaf_query q = {0x34148, pairs, &n, 8};
    asset_chunks_walk(buf, 0, len, &q);
    bool circuit = false;
    if (n > 0) {
        // Only the first pair the walk reports is used. Integer division drops a trailing partial
        // record, so 100 bytes give 4 records.
        int32_t recs = pairs[0].length / 24;
        int kept = 0;
        float fx = 0, fy = 0, lx = 0, ly = 0;
        for (int32_t i = 0; i < recs; i++) {
            const uint8_t* r = buf + pairs[0].offset + i * 24;
            float x = kz_rd_f32(r), y = kz_rd_f32(r + 4);
            if (std::isnan(x) || std::isnan(y)) continue;
            if (!(x > -1000000.0f && x < 1000000.0f && y > -1000000.0f && y < 1000000.0f)) continue;
            if (kept == 0) fx = x, fy = y;
            lx = x, ly = y;
            kept++;
        }
        double dx = (double)lx - fx, dy = (double)ly - fy;
        // The squared limit stands for 30 units: a gap of (20, 20) gives 800 and closes, (20, 25)
        // gives 1025 and does not. Fewer than five kept points never count as a circuit.
        circuit = kept > 4 && dx * dx + dy * dy < 900.0;
    }
    free(buf);
    return circuit;
}

int res_list_circuits(const char* tracks_folder, const char* track, char (*names)[RES_CIRCUIT_LEN], int max) {
    if (!tracks_folder || !track || strcmp(track, "ALL") == 0) return 0;
    // STREAMX and X both lead to the folder ROUTESX.
    const char* stem = strncmp(track, "STREAM", 6) == 0 ? track + 6 : track;
    std::string route = std::string("ROUTES") + stem;
    std::string folder = std::string(tracks_folder) + "/" + route;
    pfs_dir* d = pfs_dir_open(folder.c_str());
    if (!d) return 0;
    int count = 0;
    while (count < max) {
        const char* e = pfs_dir_next(d);
        if (!e) break;
        if (strncmp(e, "Paths", 5) != 0) continue;
        std::string cand = route + "/" + e;
        // Cut before the duplicate test, so that cand is compared in the form in which names are
        // stored. The file itself is opened by its uncut name below.
        if (cand.size() > RES_CIRCUIT_LEN - 1) cand.resize(RES_CIRCUIT_LEN - 1);
        bool seen = false;
        for (int i = 0; i < count && !seen; i++) seen = cand == names[i];
        if (seen) continue;
        std::string path = std::string(tracks_folder) + "/" + route + "/" + e;
        if (!res_route_is_circuit(path.c_str())) continue;
        copy_name(names[count], cand.c_str(), cand.size(), RES_CIRCUIT_LEN);
        count++;
    }
    pfs_dir_close(d);
    return count;
}

// Folds ASCII letters only, whatever the locale; other bytes compare exactly.
static inline unsigned char kz_fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : c;
}

// The length n bounds text, which needs no terminator. An empty word matches even null text, while
// a null word never matches.
int kz_icontains(const char* text, int n, const char* word) {
    if (!word) return 0;
    int wl = (int)strlen(word);
    if (wl == 0) return 1;
    if (!text || wl > n) return 0;
    // The last start is n - wl, which keeps s + k below n: with n 5 and wl 3, s runs from 0 to 2.
    for (int s = 0; s <= n - wl; s++) {
        int k = 0;
        while (k < wl && kz_fold((unsigned char)text[s + k]) == kz_fold((unsigned char)word[k])) k++;
        if (k == wl) return 1;
    }
    return 0;
}
