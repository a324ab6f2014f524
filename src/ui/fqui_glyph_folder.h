// A test-only source of the controller icons: a built-in index of the PNG
// files a folder would hold, each with two expected digests. This build does
// not read such a folder: a valid index leaves every entry in status 7.
#pragma once
#include <cstdint>

struct fq_controller;
struct fq_texlib;

enum {
    FQ_GLYPH_AVAILABLE = 0,
    FQ_GLYPH_SOURCE_ABSENT = 1,
    FQ_GLYPH_MISSING_FILE = 2,
    FQ_GLYPH_UNREADABLE = 3,
    FQ_GLYPH_CONTAINMENT = 4,
    FQ_GLYPH_HASH_MISMATCH = 5,
    FQ_GLYPH_INVALID_PNG = 6,
    FQ_GLYPH_UNSUPPORTED = 7,
    FQ_GLYPH_DIMENSIONS = 8,
    FQ_GLYPH_RGBA_INVALID = 9,
    FQ_GLYPH_LIMIT = 10,
    FQ_GLYPH_INDEX_FAILURE = 11,
    FQ_GLYPH_INDEX_ENTRIES = 66,
};

struct fq_glyph_folder_entry {
    int32_t family;  // 0 PS2, 1 Xbox
    uint32_t key;
    char kind[12];      // "base" or "localized"
    char language[16];  // "", "french", "italian", "swedish"
    char path[160];
    int32_t width;
    int32_t height;
    char digest[2][65];  // 64 lower-case hexadecimal digits
};

const fq_glyph_folder_entry* fq_glyph_folder_index(int* count);
const char* fq_glyph_folder_status(int code);
int fq_controller_load_folder_index(fq_controller* ctl, fq_texlib* lib, const char* folder,
                                    const fq_glyph_folder_entry* index, int count);
int fq_controller_load_folder(fq_controller* ctl, fq_texlib* lib, const char* folder);
