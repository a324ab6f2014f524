// The renderer stubs of the Vulkan build: no renderer is made, the other
// operations accept anything and do nothing, no error is ever reported, and
// neither the archive nor a program linked with it needs OpenGL.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/fqui_canvas.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_tex.h"

namespace {

// Reads the pipe until fread returns 0 and hands back whatever the command wrote to standard
// output. A pipe that cannot be opened gives an empty string, and the exit status is dropped, so
// callers judge by the text alone.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Looks for substrings, so a versioned name such as libGL.so.1 matches as well.
bool names_gl(const std::string& text) {
    for (const char* lib : {"libGL", "libOpenGL", "libGLEW", "libGLX", "libEGL", "libvulkan"})
        if (text.find(lib) != std::string::npos) return true;
    return false;
}

TEST(VkUiStubs, NoRendererAndNoOps) {
    EXPECT_EQ(fq_gl_create(), nullptr);
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_cv_flat_rect(&cv, {0, 0, 10, 10}, 0xFFFFFFFFu);
    // Taken with one rectangle already queued, so the comparison after the calls notices a stub
    // that empties the canvas as well as one that adds to it.
    int before = cv.count;
    fq_texlib lib;
    fq_texlib_init(&lib);
    fq_gl_set_texlib(nullptr, &lib);
    fq_gl_render(nullptr, &cv, 640, 480);
    fq_gl_render_overlay(nullptr, &cv, 1920, 1080);
    fq_gl_render_overlay(nullptr, nullptr, -1, 0);
    fq_gl_destroy(nullptr);
    EXPECT_EQ(cv.count, before);
    fq_texlib_free(&lib);
    fq_cv_free(&cv);

    // Standard error is captured around both calls because a stub must be silent as well as return
    // 0, with a label and with null.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fq_gl_errors("pause-shot"), 0);
    EXPECT_EQ(fq_gl_errors(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VkUiStubs, LinksNoGraphicsLibrary) {
    // nm puts a space before each symbol name, so " gl" matches names that begin with gl and
    // passes over the gl inside fq_gl_create.
    std::string undefined = run(std::string("nm -u ") + STUBS_ARCHIVE);
    EXPECT_EQ(undefined.find(" gl"), std::string::npos) << undefined;
    EXPECT_EQ(undefined.find("glew"), std::string::npos) << undefined;
    EXPECT_EQ(undefined.find("gls"), std::string::npos) << undefined;
    std::string defined = run(std::string("nm --defined-only ") + STUBS_ARCHIVE);
    for (const char* op : {"fq_gl_create", "fq_gl_destroy", "fq_gl_set_texlib", "fq_gl_render", "fq_gl_render_overlay",
                           "fq_gl_errors"})
        EXPECT_NE(defined.find(op), std::string::npos) << op;
    std::string needed = run("readelf -d /proc/self/exe");
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    EXPECT_FALSE(names_gl(needed)) << needed;
}

}  // namespace
