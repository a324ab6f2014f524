// The HUD's files in the sample data: every file there and walking as a
// clean chunk tree, every package read by the HUD's reader and by the
// toolkit and holding the objects the HUD looks for, every image, skin and
// baseline texture in a strict pack (or a slot table) and decoding to its
// art, and the event record placing the city map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"
#include "fx_city.h"
#include "fx_hud.h"
#include "fx_registry.h"
#include "hud/hud.h"
#include "hud/hud_asset.h"
#include "hud/hud_baseline.h"
#include "hud/hud_texture.h"
#include "ui/fqui_bundle.h"
#include "ui/fqui_codec.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"
#include "rhi_test_env.h"
#include "world/world.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

const char* const FILES[22] = {"GLOBAL/InGameFreeRoam.bun",         "LANGUAGES/English.bin",
                               "LANGUAGES/LanguageTextures.bin",    "GLOBAL/GLOBALA.BUN",
                               "GLOBAL/HUD_CustomTextures_ALL.bin", "GLOBAL/GLOBALB.BUN",
                               "TRACKS/TRACKMAP4000.BIN",           "GLOBAL/HUD_CustomTextures_00.bin",
                               "GLOBAL/HUD_CustomTextures_01.bin",  "GLOBAL/HUD_CustomTextures_02.bin",
                               "GLOBAL/HUD_CustomTextures_03.bin",  "GLOBAL/HUD_CustomTextures_04.bin",
                               "GLOBAL/HUD_CustomTextures_05.bin",  "GLOBAL/HUD_CustomTextures_06.bin",
                               "GLOBAL/HUD_CustomTextures_07.bin",  "GLOBAL/HUD_CustomTextures_08.bin",
                               "GLOBAL/HUD_CustomTextures_09.bin",  "GLOBAL/HUD_CustomTextures_10.bin",
                               "GLOBAL/InGameCommon.bun",           "GLOBAL/InGameRace.bun",
                               "GLOBAL/InGameDrag.bun",             "GLOBAL/InGameDrift.bun"};
// The layouts' files and the baseline's five, by index above.
const int LAYOUT_FILE[5] = {0, 19, 20, 21, 19};
const int BASELINE_FILES[5] = {18, 19, 20, 21, 4};

uint32_t name_hash(const char* s) { return fq_hash_upper(s); }

// The texture key of a resource name: the map's own name, else the name
// hash without a ".tga" or ".bmp" ending.
uint32_t texture_key(std::string name) {
    if (name == "Track4000_map.tga") return name_hash("TRACKMAP4000");
    if (name.size() > 3) {
        std::string end = name.substr(name.size() - 4);
        for (char& c : end) c = (char)tolower(c);
        if (end == ".tga" || end == ".bmp") name.resize(name.size() - 4);
    }
    return name_hash(name.c_str());
}

// Walks a chunk sequence as the HUD's metadata walk does: every chunk with
// the top bit set is a sequence again, and anything short or overrunning
// fails. visit sees every chunk.
bool walk(const uint8_t* p, uint64_t n, int depth, const std::function<void(uint32_t, const uint8_t*, uint32_t)>& visit) {
    if (depth > 64) return false;
    uint64_t at = 0;
    while (at < n) {
        if (n - at < 8) return false;
        uint32_t id = kz_rd_u32(p + at), size = kz_rd_u32(p + at + 4);
        if (size > n - at - 8) return false;
        visit(id, p + at + 8, size);
        if ((id & 0x80000000u) && !walk(p + at + 8, size, depth + 1, visit)) return false;
        at += 8 + (uint64_t)size;
    }
    return true;
}

// One record of a strict pack.
struct tex_rec {
    uint32_t key, code;
    int w, h;
    const uint8_t* pixels;
    uint32_t pixel_bytes;
    const uint8_t* palette;
    uint32_t palette_bytes;
};

// The records of the strict packs of a file; a malformed pack fails the test.
std::multimap<uint32_t, tex_rec> strict_packs(const fx_bytes& file) {
    std::multimap<uint32_t, tex_rec> out;
    const uint8_t* base = file.data();
    walk(base, file.size(), 0, [&](uint32_t id, const uint8_t* pay, uint32_t size) {
        if (id != 0xB3300000u) return;
        const uint8_t *recs = nullptr, *rows = nullptr, *data = nullptr;
        uint32_t nrec = 0, nrow = 0, ndata = 0;
        EXPECT_TRUE(walk(pay, size, 1, [&](uint32_t leaf, const uint8_t* q, uint32_t m) {
            if (leaf == KZ_TPK_RECORDS) {
                EXPECT_EQ(recs, nullptr);
                recs = q, nrec = m;
            }
            if (leaf == KZ_TPK_FORMATS) {
                EXPECT_EQ(rows, nullptr);
                rows = q, nrow = m;
            }
            if (leaf == KZ_TPK_DATA) {
                EXPECT_EQ(data, nullptr);
                data = q, ndata = m;
            }
        }));
        if (!recs) return;  // a slot-form pack
        ASSERT_NE(rows, nullptr);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(nrec % KZ_TPK_RECORD_SIZE, 0u);
        ASSERT_EQ(nrow % 32, 0u);
        ASSERT_EQ(nrec / KZ_TPK_RECORD_SIZE, nrow / 32);
        // The pixel base: a 128-byte file offset reached over 0x11 filler
        // alone, so that the byte scans and the strict reader agree on it.
        uint64_t start = (uint64_t)(data - base), px = (start + 127) / 128 * 128;
        ASSERT_LE(px, start + ndata);
        for (uint64_t k = start; k < px; k++) ASSERT_EQ(base[k], 0x11);
        ASSERT_NE(base[px], 0x11);
        uint64_t avail = start + ndata - px;
        for (uint32_t i = 0; i < nrec / KZ_TPK_RECORD_SIZE; i++) {
            const uint8_t* r = recs + (size_t)i * KZ_TPK_RECORD_SIZE;
            tex_rec t;
            t.key = kz_rd_u32(r + 36);
            t.code = kz_rd_u32(rows + (size_t)i * 32 + 20);
            t.w = r[68] | r[69] << 8;
            t.h = r[70] | r[71] << 8;
            uint32_t off = kz_rd_u32(r + 48), pal = kz_rd_u32(r + 52), stored = kz_rd_u32(r + 56);
            t.palette_bytes = kz_rd_u32(r + 60);
            t.pixel_bytes = kz_rd_u32(r + 64);
            EXPECT_GE(stored, t.pixel_bytes);
            EXPECT_TRUE(kz_in_range(off, stored, (int64_t)avail));
            EXPECT_TRUE(kz_in_range(pal, t.palette_bytes, (int64_t)avail));
            t.pixels = base + px + off;
            t.palette = base + px + pal;
            // The record's own format byte names the same form.
            uint8_t f = r[74];
            EXPECT_TRUE((t.code == 41 && f == KZ_TEX_FMT_P8 && t.palette_bytes >= 1024) ||
                        (t.code == 0x31545844u && f == KZ_TEX_FMT_DXT1 && t.palette_bytes < 1024) ||
                        (t.code == 0x33545844u && f == KZ_TEX_FMT_DXT3 && t.palette_bytes < 1024))
                << std::hex << t.key;
            EXPECT_TRUE((r[12] >= 'A' && r[12] <= 'Z') || (r[12] >= '0' && r[12] <= '9')) << std::hex << t.key;
            out.insert({t.key, t});
        }
    });
    return out;
}

// RGBA of a record.
fx_bytes decode(const tex_rec& t) {
    size_t n = (size_t)t.w * t.h;
    fx_bytes rgba(n * 4);
    if (t.code == 41) {
        EXPECT_EQ(t.pixel_bytes, n);
        for (size_t i = 0; i < n; i++) memcpy(&rgba[i * 4], t.palette + 4 * t.pixels[i], 4);
        return rgba;
    }
    std::vector<uint8_t> rgb(n * 3), a(n);
    size_t blocks = (size_t)((t.w + 3) / 4) * ((t.h + 3) / 4);
    EXPECT_GE(t.pixel_bytes, blocks * (t.code == 0x31545844u ? 8 : 16));
    if (t.code == 0x31545844u) kz_dxt1(t.pixels, t.w, t.h, rgb.data(), a.data());
    else kz_dxt3(t.pixels, t.w, t.h, rgb.data(), a.data());
    for (size_t i = 0; i < n; i++) {
        memcpy(&rgba[i * 4], &rgb[i * 3], 3);
        rgba[i * 4 + 3] = a[i];
    }
    return rgba;
}

// The share of neighbouring texels whose colours agree in their top five bits.
double calm_share(const fx_bytes& rgba, int w, int h) {
    if (w < 2) return 1.0;
    uint64_t same = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x + 1 < w; x++) {
            const uint8_t *a = &rgba[((size_t)y * w + x) * 4], *b = a + 4;
            same += (a[0] >> 3) == (b[0] >> 3) && (a[1] >> 3) == (b[1] >> 3) && (a[2] >> 3) == (b[2] >> 3);
        }
    return (double)same / ((double)h * (w - 1));
}

struct arc_fit {
    bool ok = false;
    double cx = 0, cy = 0, r = 0, gap = 0;
};

// A least-squares circle through the texels of alpha above 159 (in units
// of the width, y up) and the widest empty run of one-degree bins.
arc_fit fit_arc(const fx_bytes& rgba, int w, int h) {
    double m[3][4] = {};
    int count = 0;
    std::vector<std::pair<double, double>> pts;
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            if (rgba[((size_t)row * w + col) * 4 + 3] <= 159) continue;
            double x = (col + 0.5) / w, y = (h - 0.5 - row) / w, v[3] = {x, y, 1}, rhs = -(x * x + y * y);
            for (int i = 0; i < 3; i++) {
                for (int j = 0; j < 3; j++) m[i][j] += v[i] * v[j];
                m[i][3] += v[i] * rhs;
            }
            pts.push_back({x, y});
            count++;
        }
    arc_fit f;
    if (count < 64) return f;
    for (int c = 0; c < 3; c++) {
        int p = c;
        for (int r = c + 1; r < 3; r++)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        if (std::fabs(m[p][c]) < 1e-12) return f;
        std::swap(m[c], m[p]);
        for (int r = 0; r < 3; r++) {
            if (r == c) continue;
            double k = m[r][c] / m[c][c];
            for (int j = c; j < 4; j++) m[r][j] -= k * m[c][j];
        }
    }
    double d = m[0][3] / m[0][0], e = m[1][3] / m[1][1], ff = m[2][3] / m[2][2];
    f.cx = -d / 2, f.cy = -e / 2;
    double r2 = f.cx * f.cx + f.cy * f.cy - ff;
    if (r2 <= 1e-9) return f;
    f.r = std::sqrt(r2);
    bool bins[360] = {};
    for (auto& p : pts) {
        double a = std::atan2(p.second - f.cy, p.first - f.cx) * 180.0 / M_PI;
        if (a < 0) a += 360.0;
        bins[(int)a % 360] = true;
    }
    int run = 0, best = 0;
    for (int i = 0; i < 720; i++) {
        run = bins[i % 360] ? 0 : std::min(run + 1, 360);
        best = std::max(best, run);
    }
    f.gap = best;
    f.ok = f.r >= 0.05 && f.r <= 4 && best >= 20 && best <= 340;
    return f;
}

struct HudSample : ::testing::Test {
    static std::string dir;
    static std::vector<fx_bytes> files;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("hud_sample");
        ASSERT_TRUE(fx_sample_data_write(dir));
        for (const char* f : FILES) files.push_back(fx_read_file(dir + "/" + f));
    }
    static void TearDownTestSuite() { fx_remove_tree(dir); }

    // The first decodable record of a key in the files given, or null.
    static bool find(uint32_t key, const std::vector<int>& in, tex_rec* out) {
        for (int i : in) {
            auto packs = strict_packs(files[(size_t)i]);
            auto it = packs.find(key);
            if (it != packs.end()) {
                *out = it->second;
                // The HUD's own reader finds and decodes it too.
                hud_image img = {};
                EXPECT_EQ(ha_texture_find(files[(size_t)i].data(), files[(size_t)i].size(), key, &img), 1)
                    << std::hex << key;
                EXPECT_EQ(img.width, (uint32_t)out->w);
                free(img.pixels);
                return true;
            }
        }
        return false;
    }
};
std::string HudSample::dir;
std::vector<fx_bytes> HudSample::files;

TEST_F(HudSample, EveryFileThereAndTheFirstSevenWalkClean) {
    for (size_t i = 0; i < 22; i++) EXPECT_FALSE(files[i].empty()) << FILES[i];
    int fonts = 0, tracks = 0;
    for (size_t i = 0; i <= 6; i++) {
        const fx_bytes& f = files[i];
        EXPECT_TRUE(walk(f.data(), f.size(), 0, [&](uint32_t id, const uint8_t* p, uint32_t n) {
            if (id == 0x00030201u) {
                fonts++;
                // The fixed layout the HUD's font reader takes.
                ASSERT_GE(n, 640u);
                ASSERT_NE(memchr(p, 0, 256), nullptr);
                ASSERT_NE(memchr(p + 256, 0, 256), nullptr);
                EXPECT_STREQ((const char*)p, FX_HUD_FACE);
                EXPECT_STREQ((const char*)p + 256, FX_HUD_FACE);
                const uint8_t* b = p + 512;
                ASSERT_EQ(memcmp(b, "FNTF", 4), 0);
                uint32_t count = b[10] | b[11] << 8;
                EXPECT_LE(count, n / 16 - 40);
                EXPECT_EQ(kz_rd_u32(b + 24), (count + 8) * 16);
                EXPECT_EQ(kz_rd_u32(b + 28), n - 512);
                float sx, sy;
                memcpy(&sx, b + 64, 4);
                memcpy(&sy, b + 68, 4);
                EXPECT_TRUE(std::isfinite(sx) && sx > 0 && std::isfinite(sy) && sy > 0);
                hud_font hf;
                EXPECT_EQ(ha_font(p, n, &hf), 1);
                EXPECT_GT(hf.glyph_count, 60u);
                free(hf.glyphs);
                // The toolkit reads the same chunk.
                fq_face face;
                char err[128];
                ASSERT_TRUE(fq_face_parse(&face, p, n, err, sizeof err)) << err;
                EXPECT_NE(fq_face_glyph(&face, '?'), nullptr);
                EXPECT_NE(fq_face_glyph(&face, 'g'), nullptr);
                fq_face_free(&face);
                // Its atlas in files 0 to 6, under the hash of its texture name.
                tex_rec atlas;
                EXPECT_TRUE(find(name_hash((const char*)p + 256), {0, 1, 2, 3, 4, 5, 6}, &atlas));
            }
            if (id == WORLD_CHUNK_EVENT_INFO) {
                tracks++;
                ASSERT_EQ(n % WORLD_EVENT_INFO_SIZE, 0u);
                int found = 0;
                for (uint32_t k = 0; k < n / WORLD_EVENT_INFO_SIZE; k++) {
                    const uint8_t* r = p + (size_t)k * WORLD_EVENT_INFO_SIZE;
                    if (kz_rd_u32(r + WORLD_EVENT_INFO_ID) != 4000) continue;
                    found++;
                    float x = kz_rd_f32(r + WORLD_EVENT_INFO_MAP_X), y = kz_rd_f32(r + WORLD_EVENT_INFO_MAP_Y),
                          s = kz_rd_f32(r + WORLD_EVENT_INFO_MAP_SCALE);
                    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(s) && s > 0);
                    EXPECT_EQ(x, FX_CITY_MAP_X);
                    EXPECT_EQ(y, FX_CITY_MAP_Y);
                    EXPECT_EQ(s, FX_CITY_MAP_SCALE);
                }
                EXPECT_EQ(found, 1);
            }
        })) << FILES[i];
    }
    EXPECT_EQ(fonts, 1);
    EXPECT_EQ(tracks, 1);
}

// The map fields sit beside what the world reads of the event records, which
// it reads as before.
TEST_F(HudSample, TheWorldReadsTheEventRecordsAsBefore) {
    const fx_bytes& g = files[5];
    for (const fx_event_info& e : fx_sample_event_infos()) {
        event_info info;
        ASSERT_EQ(kz_event_info(g.data(), (int32_t)g.size(), (int32_t)e.id, &info), 1) << e.id;
        EXPECT_EQ(std::string(info.name), e.name);
        EXPECT_EQ(info.flags, e.flags);
        EXPECT_EQ(info.value, e.value);
    }
}

// A key object the HUD looks for: by name hash, type, root or parent, and
// resource name.
struct want {
    uint32_t hash, type;
    int64_t parent;  // -1 root, -2 anywhere, else the parent's name hash
    const char* resource;
};

TEST_F(HudSample, PackagesHoldEveryObjectTheHudLooksFor) {
    const uint32_t tach = 0x5164D4EAu, bank = 0x3F8644CAu, show = 0x30D59B88u, widget = 0x3345911Du;
    const uint32_t race_keys[13] = {0x9C183BF8u, 0x44F24239u, 0x3BBD6268u, 0x8B7E6EA1u, 0x57F0E3A5u,
                                    0xF2685238u, 0x05092833u, 0x30D9802Eu, 0xA7806DDBu, 0x6A4BEEF0u,
                                    0x39DFBEBDu, 0x576E3EEDu, 0xB5C6103Bu};
    int hashed = 0, jdlz = 0, huff = 0;
    for (int layout = 0; layout < FX_HUD_LAYOUTS; layout++) {
        SCOPED_TRACE(fx_hud_package_name(layout));
        bool drag = layout == FX_HUD_DRAG;
        const fx_bytes& f = files[(size_t)LAYOUT_FILE[layout]];
        // Exactly one package of the name in the layout's file.
        struct ctx {
            const char* name;
            std::vector<fq_package_entry> found;
            int *hashed, *jdlz, *huff;
        } c = {fx_hud_package_name(layout), {}, &hashed, &jdlz, &huff};
        char err[160];
        ASSERT_TRUE(fq_chunks_walk(
            f.data(), f.size(),
            [](void* u, const fq_chunk_info* info) -> int {
                ctx* c = (ctx*)u;
                if (info->id != 0x00030203u && info->id != 0x00030210u) return 0;
                fq_package_entry e;
                char err[160];
                EXPECT_TRUE(fq_package_from_chunk(info, &e, err, sizeof err)) << err;
                if (e.name && strcmp(e.name, c->name) == 0) {
                    c->found.push_back(e);
                    if (info->id == 0x00030210u) {
                        (*c->hashed)++;
                        int codec = fq_codec_detect(info->payload + 4, info->size - 4);
                        *c->jdlz += codec == FQ_CODEC_JDLZ;
                        *c->huff += codec == FQ_CODEC_HUFF;
                        if (codec) {
                            EXPECT_LE(kz_rd_u32(info->payload + 4 + 8), 0x400000u);
                        }
                    }
                } else {
                    fq_package_free(&e);
                }
                return 1;
            },
            &c, err, sizeof err))
            << err;
        ASSERT_EQ(c.found.size(), 1u);
        // The HUD's reader on the unpacked package behind a plain chunk header.
        fx_bytes plain;
        fx_chunk(&plain, HA_CHUNK_PACKAGE, c.found[0].bytes, c.found[0].len);
        hud_package hp = {};
        ASSERT_EQ(ha_package_select(plain.data(), plain.size(), c.name, &hp), 1);
        EXPECT_EQ(hp.rejected, 0u);
        fq_package p;
        ASSERT_TRUE(fq_vrn_parse(c.found[0].bytes, c.found[0].len, &p, err, sizeof err)) << err;
        fq_package_free(&c.found[0]);
        EXPECT_EQ(hp.object_count, (uint64_t)p.object_count);

        auto hash_of = [&](int32_t i) { return p.objects[i].name_hash; };
        auto parent_of = [&](int32_t i) -> int32_t {
            if (!p.objects[i].has_parent) return -1;
            for (int32_t j = 0; j < p.object_count; j++)
                if (p.objects[j].guid == p.objects[i].parent_guid) return j;
            return -2;
        };
        auto res_name = [&](int32_t i) -> const char* {
            int32_t r = p.objects[i].resource;
            return r >= 0 && (uint32_t)r < p.resource_count ? p.resources[r].name : nullptr;
        };
        // Guids unique, every parent there.
        for (int32_t i = 0; i < p.object_count; i++) {
            EXPECT_NE(parent_of(i), -2) << i;
            for (int32_t j = 0; j < i; j++) EXPECT_NE(p.objects[i].guid, p.objects[j].guid);
        }
        std::vector<want> wants = {
            {name_hash("3rdPersonSpeed"), 2, -2, nullptr},
            {name_hash("3rdPersonGear"), 2, -2, nullptr},
            {name_hash("3rdPersonNeedle"), 1, tach, nullptr},
            {0xC3383B63u, 2, -2, nullptr},
            {tach, 5, -1, nullptr},
            {name_hash("TrackMapTargetRing"), 1, -2, nullptr},
            {name_hash("PLAYERCARINDICATOR_1"), 1, -2, nullptr},
            {bank, 5, -1, nullptr},
            {show, 5, -1, nullptr},
            {0x1930B057u, 2, bank, nullptr},
            {0x31B0D166u, 2, bank, nullptr},
            {name_hash("Show_case_backing"), 1, show, "Show_case_backing.tga"},
            {widget, 5, -1, nullptr},
            {name_hash("Engage_Backing"), 1, widget, "Engage_Backing.tga"},
            {name_hash("Engage_DPAD_Backing"), 1, widget, "Engage_DPAD_Backing.tga"},
            {0xA206A0B4u, 1, widget, "Engage_DPAD_Highlight.tga"},
            {0x50910822u, 1, widget, nullptr},
            {name_hash("Engage_SMS_mail"), 1, -1, "Engage_SMS_mail.tga"},
            {name_hash("Tach_NOS_Gamebreaker"), 1, -1, "Tach_NOS_Gamebreaker.tga"},
        };
        if (drag) {
            wants.push_back({0x11495CD6u, 1, -2, nullptr});
            wants.push_back({0x25CF2F74u, 1, -2, nullptr});
        } else {
            wants.push_back({0x11461255u, 1, tach, "Tach_NOS_Backing.tga"});
            wants.push_back({0x11495CD6u, 1, tach, "Tach_NOS_Alpha.tga"});
            wants.push_back({0x25CF2F74u, 1, tach, "Shift_Up_Icon.tga"});
        }
        if (layout != FX_HUD_FREE_ROAM)
            for (int r = 0; r < 13; r++) wants.push_back({drag && r == 7 ? 0x657CB989u : race_keys[r], 2, -2, nullptr});
        for (const want& w : wants) {
            int32_t at = -1, n = 0;
            for (int32_t i = 0; i < p.object_count; i++)
                if (hash_of(i) == w.hash) at = i, n++;
            ASSERT_EQ(n, 1) << std::hex << w.hash;
            EXPECT_EQ(p.objects[at].type, w.type) << std::hex << w.hash;
            int32_t par = parent_of(at);
            if (w.parent == -1) {
                EXPECT_EQ(par, -1) << std::hex << w.hash;
            }
            if (w.parent >= 0) {
                EXPECT_TRUE(par >= 0 && hash_of(par) == (uint32_t)w.parent) << std::hex << w.hash;
            }
            if (w.resource) {
                EXPECT_STREQ(res_name(at), w.resource) << std::hex << w.hash;
            }
            if (w.parent != -2) {
                hud_query q = {w.hash, w.type, w.parent == -1 ? 1u : 0u, w.parent >= 0 ? (uint32_t)w.parent : 0u,
                               w.resource};
                EXPECT_EQ(ha_lookup(&hp, &q), at) << std::hex << w.hash;
            }
        }
        // The objects found by their image alone.
        std::vector<const char*> by_image = {"Track4000_map.tga", "Minimap_Mask.tga", "Minimap_North_indicator.tga"};
        if (drag) by_image.push_back("Drag_NOS_Backing.tga");
        for (const char* name : by_image) {
            int n = 0;
            for (int32_t i = 0; i < p.object_count; i++) n += res_name(i) && strcmp(res_name(i), name) == 0;
            EXPECT_GE(n, 1) << name;
        }
        // Every image resolves in the layout's file, files 0 to 6 or the
        // in-game common bundle; every text asks for the HUD face.
        for (uint32_t r = 0; r < p.resource_count; r++) {
            const fq_resource& res = p.resources[r];
            if (res.type == 2) {
                EXPECT_STREQ(res.name, FX_HUD_FACE_RESOURCE);
                continue;
            }
            tex_rec t;
            EXPECT_TRUE(find(texture_key(res.name), {LAYOUT_FILE[layout], 0, 1, 2, 3, 4, 5, 6, 18}, &t)) << res.name;
        }
        for (int32_t i = 0; i < p.object_count; i++)
            if (p.objects[i].type == 2) {
                ASSERT_NE(res_name(i), nullptr);
                EXPECT_EQ(p.resources[p.objects[i].resource].type, 2u);
            }
        // The needle outside drag turns about the screen axis only; the drag
        // one stands turned.
        for (int32_t i = 0; i < p.object_count; i++)
            if (hash_of(i) == name_hash("3rdPersonNeedle")) {
                EXPECT_EQ(p.objects[i].rotation[0], 0.0f);
                EXPECT_EQ(p.objects[i].rotation[1], 0.0f);
                if (drag) {
                    EXPECT_NEAR(2 * std::atan2(p.objects[i].rotation[2], p.objects[i].rotation[3]), M_PI / 3, 1e-5);
                }
            }
        // Every image's key as the HUD computes it.
        for (uint32_t r = 0; r < p.resource_count; r++) EXPECT_EQ(ha_texture_hash(p.resources[r].name), texture_key(p.resources[r].name));
        fq_vrn_free(&p);
        ha_free(&hp);
    }
    // Packed and prefixed forms both occur.
    EXPECT_GE(hashed, 3);
    EXPECT_GE(jdlz, 1);
    EXPECT_GE(huff, 1);
    // The widget's centre figure in free roam's own file.
    tex_rec fig;
    EXPECT_TRUE(find(0xEA570722u, {0}, &fig));
}

// Every picture of the HUD art decodes to its colour at its probe texel.
void expect_art(const fx_hud_art& a, const tex_rec& t) {
    ASSERT_EQ(t.w, a.w) << a.name;
    ASSERT_EQ(t.h, a.h) << a.name;
    fx_bytes rgba = decode(t);
    int x, y;
    fx_hud_art_probe(a, &x, &y);
    uint8_t c[3];
    fx_hud_art_colour(a, c);
    const uint8_t* px = &rgba[((size_t)y * a.w + x) * 4];
    EXPECT_EQ(px[0], c[0]) << a.name;
    EXPECT_EQ(px[1], c[1]) << a.name;
    EXPECT_EQ(px[2], c[2]) << a.name;
    EXPECT_EQ(px[3], 255) << a.name;
}

TEST_F(HudSample, BaselineTexturesAreCalmAndTheDialFitsAnArc) {
    std::vector<fx_hud_art> art = fx_hud_baseline_art();
    ASSERT_EQ(art.size(), 30u);
    std::vector<int> in(BASELINE_FILES, BASELINE_FILES + 5);
    for (const fx_hud_art& a : art) {
        tex_rec t;
        ASSERT_TRUE(find(a.key, in, &t)) << a.name;
        expect_art(a, t);
        fx_bytes rgba = decode(t);
        EXPECT_GE(calm_share(rgba, t.w, t.h), 0.5) << a.name;
    }
    // The dial face: a ring over the top, centred low in the picture.
    tex_rec dial;
    ASSERT_TRUE(find(0x04575433u, in, &dial));
    arc_fit f = fit_arc(decode(dial), dial.w, dial.h);
    ASSERT_TRUE(f.ok) << f.cx << " " << f.cy << " " << f.r << " " << f.gap;
    EXPECT_NEAR(f.cx, 0.5, 0.01);
    EXPECT_NEAR(f.cy, 0.1, 0.02);
    EXPECT_NEAR(f.r, 0.34, 0.02);
    EXPECT_NEAR(f.gap, 160, 4);
    // The drag scales fit arcs of their own.
    for (uint32_t key : {0x0764B24Bu, 0x0B6F436Cu, 0x0F79D48Du, 0xDE634915u}) {
        tex_rec t;
        ASSERT_TRUE(find(key, in, &t));
        EXPECT_TRUE(fit_arc(decode(t), t.w, t.h).ok) << std::hex << key;
    }
}

TEST_F(HudSample, LayoutArtAndTheMapDecodeToTheirColours) {
    for (int layout = 0; layout < FX_HUD_LAYOUTS; layout++)
        for (const fx_hud_art& a : fx_hud_layout_art(layout)) {
            tex_rec t;
            ASSERT_TRUE(find(fx_hud_art_key(a), {LAYOUT_FILE[layout]}, &t)) << a.name;
            expect_art(a, t);
        }
    for (const fx_hud_art& a : fx_hud_shared_art()) {
        tex_rec t;
        ASSERT_TRUE(find(fx_hud_art_key(a), {3}, &t)) << a.name;
        expect_art(a, t);
    }
    // The map: roads where the sample streets are, ground between them.
    tex_rec map;
    ASSERT_TRUE(find(texture_key("Track4000_map.tga"), {6}, &map));
    ASSERT_EQ(map.w, FX_HUD_MAP_SIZE);
    fx_bytes rgba = decode(map);
    auto at = [&](float x, float y) {
        int px = (int)((x - FX_CITY_MAP_X) / FX_CITY_MAP_SCALE * map.w);
        int py = (int)((FX_CITY_MAP_Y - y) / FX_CITY_MAP_SCALE * map.h);
        return &rgba[((size_t)py * map.w + px) * 4];
    };
    const struct {
        float x, y;
        const uint8_t* rgb;
    } probes[] = {{200, 200, FX_HUD_MAP_ROAD}, {600, 0, FX_HUD_MAP_ROAD},  {1000, 300, FX_HUD_MAP_ROAD},
                  {100, 100, FX_HUD_MAP_GROUND}, {500, 300, FX_HUD_MAP_GROUND}, {-50, 600, FX_HUD_MAP_GROUND}};
    for (const auto& pr : probes) {
        const uint8_t* px = at(pr.x, pr.y);
        EXPECT_EQ(memcmp(px, pr.rgb, 3), 0) << pr.x << "," << pr.y;
    }
}

TEST_F(HudSample, SkinTexturesResolveInTheirFiles) {
    int from_slots = 0;
    for (int s = 0; s <= 10; s++)
        for (const fx_hud_art& a : fx_hud_skin_art(s)) {
            uint32_t key = name_hash(a.name.c_str());
            tex_rec t;
            if (find(key, {4, 7 + s}, &t)) {
                expect_art(a, t);
                continue;
            }
            const fx_bytes& f = files[(size_t)(7 + s)];
            int32_t n = 0;
            const uint8_t* slots = kz_tpk_slots(f.data(), (int32_t)f.size(), &n);
            ASSERT_NE(slots, nullptr) << a.name;
            decoded_texture d = {};
            ASSERT_TRUE(kz_load_car_tex_from_slots(f.data(), (int32_t)f.size(), slots, n, key, &d)) << a.name;
            EXPECT_EQ(d.width, (uint32_t)a.w);
            int x, y;
            fx_hud_art_probe(a, &x, &y);
            uint8_t c[3];
            fx_hud_art_colour(a, c);
            EXPECT_EQ(memcmp(d.rgb + ((size_t)y * a.w + x) * 3, c, 3), 0) << a.name;
            kz_tex_free(&d);
            from_slots++;
        }
    EXPECT_GT(from_slots, 0);
}

// The HUD itself on the sample, on the recorder: nothing missing, the dial's
// arc where it is drawn, the map where the record puts it (the layouts'
// loading on the sample is the HUD's own sample suite's).
TEST_F(HudSample, HudLoadsWholeFromTheSample) {
    hud_state* h = nullptr;
    ::testing::internal::CaptureStdout();
    std::string err = rhi_capture_stderr([&] { h = hud_init(dir.c_str()); });
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(hud_missing(h), "");
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find("player HUD: TACH_NOS_ALPHA"), std::string::npos) << out;
    size_t line = out.find("player HUD: ");
    if (line == std::string::npos) line = out.size();
    float cx = 0, cy = 0, r = 0;
    int from = 0, to = 0;
    EXPECT_EQ(sscanf(out.c_str() + line, "player HUD: TACH_NOS_ALPHA centre (%f, %f)w r %fw sweep %d..%d deg", &cx, &cy,
                     &r, &from, &to),
              5)
        << out;
    EXPECT_NEAR(cx, 0.5, 0.01);
    EXPECT_NEAR(cy, 0.1, 0.02);
    EXPECT_NEAR(r, 0.34, 0.02);
    // The arc over the top, from its left end at about 190 degrees round to
    // its right end at about 350, the gap below.
    EXPECT_NEAR(from, 550, 4);
    EXPECT_NEAR(to, 350, 4);
    EXPECT_EQ(out.find("no usable arc fit"), std::string::npos);
    EXPECT_STREQ(hud_baseline_missing(h->baseline), "");
    // The map placed as event 4000's record has it.
    EXPECT_EQ(h->city_valid, 1);
    EXPECT_EQ(h->city_origin_x, FX_CITY_MAP_X);
    EXPECT_EQ(h->city_origin_y, FX_CITY_MAP_Y);
    EXPECT_EQ(h->city_scale, FX_CITY_MAP_SCALE);

    EXPECT_NE(h->centre_figure_texture.texture, 0u);
    EXPECT_STREQ(hud_missing(h), "");
    hud_free(&h);
}

}  // namespace
