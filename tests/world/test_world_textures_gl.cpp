// The sample city's textures bound once on OpenGL (llvmpipe): every key the
// city names gets a texture whose level 0 the driver holds as the decode of
// its pack, with a mip chain.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "fx_world.h"
#include "rhi/rhi_gl.h"
#include "rhi_test_env.h"
#include "world/world.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Reads one mip level back from the driver. A level that does not exist reports a width and height
// of 0, so the vector is empty and no image is fetched. With four bytes a pixel the rows need no
// padding under GL's default pack alignment of 4.
std::vector<uint8_t> level_rgba(GLuint name, GLint level, GLint* w, GLint* h) {
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    std::vector<uint8_t> v((size_t)*w * *h * 4);
    if (!v.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    // The earlier binding is put back, so code that relies on the bound texture is not upset by
    // the read.
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    return v;
}

TEST(WorldTexturesGl, SampleCityTexturesReachTheDriver) {
    std::string dir = fx_temp_dir("texgl");
    ASSERT_TRUE(fx_sample_data_write(dir));
    world* w = (world*)std::calloc(1, sizeof(world));
    testing::internal::CaptureStdout();
    ASSERT_GT(world_neighborhood_load(w, (dir + "/TRACKS").c_str(), "STREAML4RA", nullptr), 0);
    testing::internal::GetCapturedStdout();
    // The packs' decodes, taken before binding releases the bundles.
    const world_region& g = w->neighborhood.rgn[0];
    // Covers the pack of the first region, which is why the number bound must exceed this map by
    // at least three.
    std::map<uint32_t, std::vector<uint8_t>> want;
    for (const std::string& n : fx_sample_city_texture_names()) {
        decoded_texture t;
        ASSERT_EQ(kz_tpk_decode(g.data, g.size, g.tpk.entries, g.tpk.count, fx_tex_key(n.c_str()), &t), 1) << n;
        std::vector<uint8_t> rgba((size_t)t.width * t.height * 4);
        // The decoder gives colour and alpha as separate planes, and the loop joins them into
        // RGBA. Texel 2 takes colour bytes 6 to 8 into 8 to 10 and its alpha into 11. Without an
        // alpha plane the value is 255, which GL also returns for a texture without alpha.
        for (size_t i = 0; i < (size_t)t.width * t.height; i++) {
            std::memcpy(&rgba[4 * i], t.rgb + 3 * i, 3);
            rgba[4 * i + 3] = t.alpha ? t.alpha[i] : 255;
        }
        want[fx_tex_key(n.c_str())] = rgba;
        fx_tex_free(&t);
    }
    std::vector<uint32_t> keys(256), handles(256);
    std::vector<uint8_t> classes(256);
    testing::internal::CaptureStdout();
    int32_t bound = world_bind_textures(&w->neighborhood, keys.data(), handles.data(), classes.data(), 256);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(bound, (int32_t)want.size() + 3);  // and the dynamic, common and light sprite textures
    int compared = 0;
    for (int32_t i = 0; i < bound; i++) {
        GLuint name = rhi_gl_texture_name(handles[i]);
        ASSERT_NE(name, 0u);
        GLint tw = 0, th = 0;
        std::vector<uint8_t> got = level_rgba(name, 0, &tw, &th);
        EXPECT_GT(tw, 0);
        GLint mw = 0, mh = 0;
        // The pixels of level 1 are dropped and its width alone matters: a missing level would
        // give 0, while the expected width is at least 1.
        level_rgba(name, 1, &mw, &mh);
        EXPECT_EQ(mw, std::max(1, tw / 2)) << std::hex << keys[i];  // mipmapped
        auto it = want.find(keys[i]);
        // Textures from other sources have been checked for their size and second level; there is
        // no decode to compare their pixels with.
        if (it == want.end()) continue;
        EXPECT_EQ(got, it->second) << std::hex << keys[i];
        compared++;
    }
    // Guards the loop above, which would pass over a key that was never bound without failing.
    EXPECT_EQ(compared, (int)want.size());
    // There is no fixture to do this here, so the cached textures are destroyed inside the test,
    // while the device still exists.
    world_texture_cache_clear();
    world_neighborhood_free(w);
    std::free(w);
    fx_remove_tree(dir);
}

}  // namespace
