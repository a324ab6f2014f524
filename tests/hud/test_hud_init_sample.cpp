// The package HUD created on the sample data, on the recording backend:
// every file, font, texture and the city map found without a message, the
// baseline's dial placed by its arc, every layout loading with all the
// objects the drawing looks for, the skins of every number, and the audit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fx_registry.h"
#include "hud/hud.h"
#include "hud/hud_race.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// The sample files are written once, on the first call, and every HUD in this program reads the
// same directory. Tests must therefore not change what is in it.
const std::string& sample_dir() {
    static std::string dir = [] {
        std::string d = fx_temp_dir("hud_sample_init");
        EXPECT_TRUE(fx_sample_data_write(d));
        return d;
    }();
    return dir;
}

// Creates a HUD and keeps what it printed while starting. The destructor frees it even when an
// ASSERT leaves the test early.
struct sample_hud {
    hud_state* h = nullptr;
    std::string out, err;
    sample_hud() {
        // The capture spans only hud_init, and it has to be ended before another sample_hud starts
        // one, as googletest allows a single stdout capture at a time.
        testing::internal::CaptureStdout();
        err = rhi_capture_stderr([&] { h = hud_init(sample_dir().c_str()); });
        out = testing::internal::GetCapturedStdout();
    }
    ~sample_hud() { hud_free(&h); }
};

TEST(HudInitSample, NothingIsMissing) {
    sample_hud s;
    ASSERT_NE(s.h, nullptr);
    EXPECT_STREQ(hud_missing(s.h), "");
    EXPECT_EQ(s.err, "");
    // rfind with position 0 tests for a prefix; the coordinates after it are left open.
    EXPECT_EQ(s.out.rfind("player HUD: TACH_NOS_ALPHA         centre (", 0), 0u) << s.out;
    EXPECT_EQ(s.h->layout_loaded, 1);
    EXPECT_EQ(s.h->city_valid, 1);
    EXPECT_GT(s.h->city_scale, 0);
    EXPECT_NE(s.h->centre_figure_texture.texture, 0u);
    ASSERT_GE(s.h->font_count, 1u);
    for (uint64_t i = 0; i < s.h->font_count; i++) EXPECT_NE(s.h->fonts[i].places, nullptr) << "repacked";
}

TEST(HudInitSample, EveryLayoutLoadsWithItsObjects) {
    sample_hud s;
    hud_state* h = s.h;
    // One HUD loads all the layouts in turn, so this also covers replacing a loaded layout with
    // the next.
    for (int l = 0; l < HUD_LAYOUT_COUNT; l++) {
        SCOPED_TRACE(l);
        ASSERT_EQ(load_layout(h, l), 1);
        uint32_t a[HUD_AUDIT_COUNT];
        hud_audit(h, a);
        EXPECT_GT(a[HUD_AUDIT_OBJECTS], 0u);
        // Not an equality: the check leaves room for objects of other kinds.
        EXPECT_GE(a[HUD_AUDIT_OBJECTS], a[HUD_AUDIT_IMAGES] + a[HUD_AUDIT_TEXTS] + a[HUD_AUDIT_GROUPS]);
        EXPECT_GT(a[HUD_AUDIT_IMAGES], 0u);
        EXPECT_GT(a[HUD_AUDIT_TEXTS], 0u);
        EXPECT_GT(a[HUD_AUDIT_RESOURCES], 0u);
        EXPECT_EQ(a[HUD_AUDIT_FONTS], (uint32_t)h->font_count);
        EXPECT_EQ(a[HUD_AUDIT_FONT_TEXTURES], a[HUD_AUDIT_FONTS]);
        EXPECT_EQ(a[HUD_AUDIT_GAUGE_TEXTS], 1u);
        EXPECT_EQ(a[HUD_AUDIT_MAP_PARTS], 1u);
        EXPECT_EQ(a[HUD_AUDIT_CITY_VALID], 1u);
        EXPECT_EQ(a[HUD_AUDIT_FEATURES_ATTEMPTED], 0u) << "nothing drawn yet";
        // Object indices use -1 for "not found", so 0 is a valid result here and below.
        EXPECT_GE(h->tach_group, 0);
        EXPECT_EQ(h->package.objects[h->needle].has_placement, 1u);
        EXPECT_EQ(h->bank_resolved, 1);
        EXPECT_EQ(h->widget_resolved, 1);
        EXPECT_GE(h->nos_backing, 0);
        EXPECT_GE(h->nos_alpha, 0);
        EXPECT_GE(h->shift_icon, 0);
        EXPECT_GE(h->glow_object, 0);
        ASSERT_NE(h->group_centres, nullptr);
        for (uint64_t i = 0; i < h->package.resource_count; i++)
            if (h->package.resources[i].type == HA_TYPE_IMAGE) {
                EXPECT_NE(h->resource_textures[i].texture, 0u) << h->package.resources[i].name;
            }
        for (int r = 0; r < HUD_RACE_TEXT_COUNT; r++) {
            // Free roam has no race texts, and each role must say so with -1; every other layout
            // must have them all.
            if (l == HUD_LAYOUT_FREE_ROAM) {
                EXPECT_EQ(h->race_texts[r], -1);
            } else {
                EXPECT_GE(h->race_texts[r], 0) << "role " << r;
            }
        }
        EXPECT_EQ(h->package.rejected, 0u);
    }
    EXPECT_STREQ(hud_missing(h), "");
}

// Every skin number finds its own dial, fill and lines of every dial tier.
TEST(HudInitSample, SkinsOfEveryNumberResolve) {
    sample_hud s;
    hud_state* h = s.h;
    ASSERT_EQ(load_layout(h, HUD_LAYOUT_SINGLE), 1);
    // The objects whose picture depends on the skin: the needle and those under the tachometer
    // that use a skin resource.
    std::vector<int> skinned;
    for (uint64_t i = 0; i < h->package.object_count; i++) {
        const char* n = hud_resource_name(h, (int)i);
        if (hud_under(h, (int)i, h->tach_group) && ((int)i == h->needle || skin_resource(n))) skinned.push_back((int)i);
    }
    // With an empty list the loops below would pass without testing anything.
    ASSERT_FALSE(skinned.empty());
    for (int skin = 0; skin < HUD_SKIN_COUNT; skin++)
        for (int tier : {7500, 8500, 9500, 10500})
            for (int o : skinned) {
                // Set when the texture was made for this call and belongs to the caller; otherwise
                // it is not ours to destroy.
                int owned = 0;
                hud_resource_texture t = image_texture(h, o, skin, tier, &owned);
                EXPECT_NE(t.texture, 0u) << skin << " " << tier << " " << o;
                if (owned) rhi_texture_destroy(t.texture);
            }
    // The texture check alone would not notice a fallback, since a substitute is a valid texture
    // too; the list of missing items does.
    EXPECT_STREQ(hud_missing(h), "") << "no skin fell back";
}

}  // namespace
