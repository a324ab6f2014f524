// The game's controller button icons, read from a console disc image (PS2:
// ISO 9660, Xbox: XDVDFS): the one texture pack of the game's data file that
// holds them is found, validated strictly, decoded to 32 x 32 RGBA and
// appended to a texture library. A small table binds action names to icons.
#pragma once
#include <cstddef>
#include <cstdint>

struct fq_texlib;

enum {
    FQ_FAMILY_PS2 = 0,
    FQ_FAMILY_XBOX = 1,
    FQ_FAMILY_PC = 2,
    FQ_PS2_ICONS = 19,
    FQ_XBOX_BASE_ICONS = 23,
    FQ_XBOX_ICONS = 47,  // base, then 24 localized
    FQ_XBOX_LEFT_TRIGGER = 7,
    FQ_ICON_SIZE = 32,
    FQ_BINDINGS = 32,
    FQ_ACTION_LEN = 40,
    FQ_TEST_ENTRIES = 66,
    FQ_CTL_PATH_LEN = 512,
    FQ_CTL_STATUS_LEN = 160,
    // Icon packs.
    FQ_ICONPACK_HEADER = 0x33310001,
    FQ_ICONPACK_TABLE = 0x33310005,
    FQ_ICONPACK_HEADER_SIZE = 124,
    FQ_ICONPACK_VERSION = 5,
    FQ_ICONPACK_NAME = 32,  // text in the header
    FQ_ICONPACK_PS2_ROW = 84,
    FQ_ICONPACK_XBOX_ROW = 60,
    FQ_ICONPACK_MAX_DEPTH = 8,
    FQ_ICONPACK_MAX_SIZE = 0xFFFFF8,
    FQ_ICON_REC_STORED = 56,
    FQ_ICON_REC_PALBYTES = 60,
    FQ_ICON_REC_PIXSIZE = 64,
    FQ_PS2_ICON_PIXELS = 512,
    FQ_PS2_ICON_PALETTE = 64,
    FQ_PS2_ICON_FORMAT = 4,
    FQ_SCAN_WINDOW = 65543,
    FQ_SCAN_OVERLAP = 7,
    // Disc images.
    FQ_ISO_SECTOR = 2048,
    FQ_ISO_FIRST_DESCRIPTOR = 0x8000,
    FQ_ISO_DESCRIPTOR_END = 0x80000,
    FQ_ISO_DIR_MIN = 34,
    FQ_DISC_DIR_MAX = 0x1000000,
    FQ_XDVDFS_VOLUME = 0x10000,
    FQ_XDVDFS_ENTRY = 14,
    FQ_XDVDFS_MAX_LEVELS = 64,
};
extern const char FQ_PS2_PACK_NAME[];  // "Global\GlobalTexturesPSX2.tpk"

struct fq_binding {
    char action[FQ_ACTION_LEN];
    int32_t key;
    int32_t family;
};

struct fq_test_entry {
    int32_t family;
    int32_t key;
    int32_t slot;
    int32_t status;
};

struct fq_controller {
    int32_t family;
    fq_texlib* lib;
    int32_t ps2_loaded;
    int32_t ps2_slots[FQ_PS2_ICONS];  // texture index + 1, 0 none
    fq_binding bindings[FQ_BINDINGS];
    int32_t binding_count;
    char ps2_path[FQ_CTL_PATH_LEN];
    char status[FQ_CTL_STATUS_LEN];
    int32_t xbox_loaded;
    int32_t xbox_slots[FQ_XBOX_ICONS];
    char xbox_path[FQ_CTL_PATH_LEN];
    int32_t test_mode;
    int32_t index_failure;
    int32_t test_count;
    fq_test_entry tests[FQ_TEST_ENTRIES];
    char test_folder[FQ_CTL_PATH_LEN];
};

fq_controller* fq_controller_init(fq_controller* ctl);
int fq_controller_select(fq_controller* ctl, int family);
int fq_controller_load_ps2(fq_controller* ctl, fq_texlib* lib, const char* path);
int fq_controller_load_xbox(fq_controller* ctl, fq_texlib* lib, const char* path);
int fq_controller_load_pack(fq_controller* ctl, fq_texlib* lib, const uint8_t* data, size_t len);
int fq_controller_load_xbox_pack(fq_controller* ctl, fq_texlib* lib, const uint8_t* data, size_t len);
int fq_controller_bind(fq_controller* ctl, const char* action, uint32_t key);
int fq_controller_token(const fq_controller* ctl, const char* token, int* slot);

const char* fq_controller_icon_name(int i);
uint32_t fq_controller_icon_key(int i);
int fq_controller_family_icon_count(int family);
const char* fq_controller_family_icon_name(int family, int i);
uint32_t fq_controller_family_icon_key(int family, int i);
int fq_controller_family_icon_texture(const fq_controller* ctl, int family, int i);
int fq_controller_family_available(const fq_controller* ctl, int family);

int fq_ps2_icon_address(int x, int y);
int fq_xdvdfs_find(const uint8_t* image, uint64_t len, const char* path, uint64_t* offset, uint64_t* size);
