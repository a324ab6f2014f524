// The world debug shader on llvmpipe: the draw cases of world_mesh_cases.h,
// and a copy of a shader file in the working directory taking precedence
// over the built-in text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "render/render.h"
#include "rhi_test_env.h"
#include "world/world_mesh.h"
#include "world_mesh_cases.h"

void world_mesh_after_case() {}

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

using namespace world_mesh_cases;

// A fragment file in the working directory is compiled instead of the
// built-in text (only the missing vertex file is reported); a file that does
// not compile gives no shader.
TEST(WorldDebugGl, WorkingDirectoryCopyTakesPrecedence) {
    std::string dir = fx_temp_dir("world-debug-gl");
    char buf[4096];
    std::string old = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(system("mkdir -p src"), 0);
    const std::string frag = "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";
    fx_write_file("src/world_debug_120.frag", frag.data(), frag.size());
    rhi_handle sh = 0;
    std::string err = rhi_capture_stderr(
        [&] { sh = world_debug_shader_load(WORLD_DEBUG_VERTEX_FILE, WORLD_DEBUG_FRAGMENT_FILE); });
    EXPECT_EQ(err, "world_debug: src/world_debug_120.vert not found, using embedded vertex shader\n");
    ASSERT_NE(sh, 0u);
    const float n[3] = {0, 0, 1};
    const uint8_t c[4] = {10, 200, 10, 255};
    {
        Quad q(-1, -1, 1, 1, 0, n, c);
        expect_rgb(at(draw(sh, &q.b, 1, 0), W / 2, H / 2), 255, 0, 255, "the working directory's fragment stage");
    }
    rhi_shader_destroy(sh);

    const std::string broken = "void main() { gl_FragColor = nonsense; }\n";
    fx_write_file("src/world_debug_120.frag", broken.data(), broken.size());
    err = rhi_capture_stderr([&] { sh = world_debug_shader_load(WORLD_DEBUG_VERTEX_FILE, WORLD_DEBUG_FRAGMENT_FILE); });
    EXPECT_EQ(sh, 0u);
    ASSERT_EQ(chdir(old.c_str()), 0);
    fx_remove_tree(dir);
}

}  // namespace
