// Screen packages (vrn): a tree of chunks and two-letter tags describing one
// screen's objects, their scripts and message programs, and the resources
// they name. The parser turns a package's bytes into an fq_package that owns
// copies of everything, so the input may be freed afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

// Chunk ids are four bytes read as a little-endian u32; tag ids two letters
// read as a little-endian u16 (so "OP" is 0x504F).
constexpr uint32_t fq_fourcc(char a, char b, char c, char d) {
    return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 | (uint32_t)(uint8_t)d << 24;
}
constexpr uint16_t fq_tag(const char (&s)[3]) { return (uint16_t)((uint8_t)s[0] | (uint8_t)s[1] << 8); }

enum : uint32_t {
    FQ_VRN_PACKAGE_CHUNK = 0x00030203u,
    FQ_VRN_HASHED_CHUNK = 0x00030210u,  // a u32 not read, then a package stream
    FQ_VRN_ROOT = fq_fourcc('V', 'r', 'n', '\xE7'),
    FQ_VRN_PKHD = fq_fourcc('P', 'k', 'H', 'd'),
    FQ_VRN_TYPS = fq_fourcc('T', 'y', 'p', 'S'),
    FQ_VRN_RES = fq_fourcc('R', 'e', 's', '\xCC'),
    FQ_VRN_RSNM = fq_fourcc('R', 's', 'N', 'm'),
    FQ_VRN_RSRQ = fq_fourcc('R', 's', 'R', 'q'),
    FQ_VRN_PKGR = fq_fourcc('P', 'k', 'g', 'R'),
    FQ_VRN_TARG = fq_fourcc('T', 'a', 'r', 'g'),
    FQ_VRN_OBJ = fq_fourcc('O', 'b', 'j', '\xCC'),
    FQ_VRN_BUTN = fq_fourcc('B', 'u', 't', 'n'),
    FQ_VRN_FOB = fq_fourcc('F', 'O', 'b', '\xEA'),
    FQ_VRN_OBJD = fq_fourcc('O', 'b', 'j', 'D'),
    FQ_VRN_SCRP = fq_fourcc('S', 'c', 'r', 'p'),
    FQ_VRN_MSGR = fq_fourcc('M', 's', 'g', 'R'),
};

enum {
    FQ_VRN_CHUNK_HEADER = 8,
    FQ_VRN_TAG_HEADER = 4,
    FQ_VRN_PKHD_MIN = 24,        // six words, then the two names
    FQ_VRN_PKHD_NAME_LEN = 16,   // offset of the package name's length
    FQ_VRN_PKHD_FILE_LEN = 20,
    FQ_VRN_TYPE_ENTRY = 8,
    FQ_VRN_RSRQ_ROW = 24,
    FQ_VRN_EVENT = 12,
    FQ_VRN_MAX_NESTED_DEPTH = 3, // package chunks are entered in streams of depth 0..3
    FQ_VRN_MAX_DECODED = 64 << 20, // compressed package chunks inside one package decode to at most this, in all
    FQ_VRN_PROPS = 40,           // words of a node's property block
    FQ_VRN_EXTRA = 15,
    // Attribute block ("SA") lengths that enable each group of words.
    FQ_VRN_SA_COLOUR = 16,
    FQ_VRN_SA_TRANSFORM = 68,
    FQ_VRN_SA_TEXRECT = 84,
    FQ_VRN_SA_EXTRA = 144,       // type 12
    FQ_VRN_SA_CORNERS = 148,     // type 9
};
// Most bytes of resource names one package may copy (memory guard).
constexpr uint64_t FQ_VRN_MAX_NAME_BYTES = 64ull << 20;

// Object types.
enum {
    FQ_OBJ_IMAGE = 1,
    FQ_OBJ_TEXT = 2,
    FQ_OBJ_GROUP = 5,
    FQ_OBJ_MOVIE = 7,
    FQ_OBJ_GRADIENT = 9,
    FQ_OBJ_IMAGE2 = 11,
    FQ_OBJ_EXTRA = 12,
};

// Property index of a script's n-th track when no "To" tag names one.
extern const uint32_t POSITIONAL_PROP[7];

struct fq_key {
    int32_t time;  // ms
    float value[4];
};

struct fq_track {
    uint8_t value_type;  // 0..6
    uint8_t value_size;  // bytes of one key's value
    uint8_t interp;
    uint8_t flags;       // bit 0 loops
    uint32_t length;     // 24 bits, ms
    uint32_t prop;       // first property word written
    int32_t has_base;
    fq_key base;
    fq_key* keys;
    int32_t key_count;
};

struct fq_script_event {
    uint32_t message;
    uint32_t target;
    uint32_t time;
};

struct fq_script {
    uint32_t id;
    uint32_t length;
    uint32_t flags;  // bit 0 loops
    uint32_t chained_id;
    int32_t chained;
    fq_track* tracks;
    int32_t track_count;
    fq_script_event* events;
    int32_t event_count;
};

struct fq_command {
    uint32_t code;
    uint32_t value;
    uint32_t target;
    char* text;  // or null
};

struct fq_response {
    uint32_t message;
    fq_command* commands;
    int32_t command_count;
};

struct fq_target {
    uint32_t key;
    uint32_t* words;  // always allocated
    uint32_t word_count;
};

struct fq_resource {
    uint32_t id;
    uint32_t name_offset;
    uint32_t type;  // 2 font, other non-zero a texture
    char* name;     // never null
};

struct fq_object {
    uint32_t type;
    uint32_t guid;
    uint32_t name_hash;
    uint32_t flags;
    uint32_t parent_guid;
    int32_t resource;
    int32_t has_parent;
    uint8_t color[4];  // R, G, B, A
    float pivot[3], position[3], rotation[4], size[3];
    float texrect[4];  // left, top, right, bottom
    int32_t has_texrect;
    uint8_t corners[4][4];
    int32_t has_corners;
    uint32_t extra[FQ_VRN_EXTRA];
    int32_t extra_count;
    int32_t has_text;
    char* text;  // UTF-8, or null
    uint32_t sb;
    uint32_t justify;  // bit 0 centre x, 1 right, 2 centre y, 3 bottom
    uint32_t wrap;
    uint32_t string_key;
    int32_t leading;
    int32_t has_string_key;
    uint32_t if_value;
    fq_script* scripts;
    int32_t script_count;
    fq_response* responses;
    int32_t response_count;
};

struct fq_package {
    uint32_t header[6];
    char* name;
    char* file_name;
    uint32_t type_count;
    uint8_t* types;  // type_count entries of 8 bytes
    fq_resource* resources;
    uint32_t resource_count;
    uint32_t button;
    int32_t has_button;
    fq_object* objects;
    int32_t object_count;
    fq_response* responses;
    int32_t response_count;
    uint32_t tc;
    int32_t has_tc;
    fq_target* targets;
    int32_t target_count;
};

// 1 on success; 0 with the first error's message and the record cleared.
int fq_vrn_parse(const uint8_t* data, size_t len, fq_package* package, char* err, size_t err_size);
void fq_vrn_free(fq_package* package);
// The package name of the first root's header, without parsing; free() it.
char* fq_vrn_peek_name(const uint8_t* data, size_t len);
fq_object* fq_vrn_find_guid(fq_package* package, uint32_t guid);
