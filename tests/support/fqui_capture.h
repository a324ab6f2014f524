// Captures of a widget root for the toolkit's GPU suites: the root's canvas
// drawn through the canvas renderer over black into a PNG, which pngcheck
// must accept and in which Pillow (tests/scene_png_check.py) checks colours
// at places given in virtual units.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fqui_gl_env.h"
#include "render/render.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_root.h"

struct fqui_checks {
    int w = 640, h = 480;
    std::vector<std::string> args;
    void at(float vx, float vy, int* x, int* y) const {
        fq_view v;
        fq_view_fit(&v, w, h);
        *x = (int)std::floor(v.x0 + (vx / 640.0f + 0.5f) * v.vw);
        *y = (int)std::floor(v.y0 + (vy / 480.0f + 0.5f) * v.vh);
    }
    // An RGBA word's colour within tol.
    fqui_checks& px(float vx, float vy, uint32_t rgb, int tol) {
        return px(vx, vy, (int)(rgb & 0xFF), (int)(rgb >> 8 & 0xFF), (int)(rgb >> 16 & 0xFF), tol);
    }
    fqui_checks& px(float vx, float vy, int r, int g, int b, int tol) {
        int x, y;
        at(vx, vy, &x, &y);
        args.push_back("px:" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(r) + "," +
                       std::to_string(g) + "," + std::to_string(b) + "," + std::to_string(tol));
        return *this;
    }
    fqui_checks& box(const char* kind, float x0, float y0, float x1, float y1) {
        int a, b, c, d;
        at(x0, y0, &a, &b);
        at(x1, y1, &c, &d);
        args.push_back(std::string(kind) + ":" + std::to_string(a) + "," + std::to_string(b) + "," +
                       std::to_string(c) + "," + std::to_string(d));
        return *this;
    }
    // cmp is "red<" or "red>".
    fqui_checks& red(const char* cmp, float vx, float vy, int v) {
        int x, y;
        at(vx, vy, &x, &y);
        args.push_back(std::string(cmp) + ":" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(v));
        return *this;
    }
    // Some channel above v in the box: small or dim text.
    fqui_checks& lit(float x0, float y0, float x1, float y1, int v) {
        box("lit", x0, y0, x1, y1);
        args.back() += "," + std::to_string(v);
        return *this;
    }
    fqui_checks& ink(float x0, float y0, float x1, float y1) { return box("ink", x0, y0, x1, y1); }
    fqui_checks& dark(float x0, float y0, float x1, float y1) { return box("dark", x0, y0, x1, y1); }
};

inline int fqui_run(const std::string& cmd) {
    int r = system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Renders a drawn canvas over black and checks the PNG "<name>.png".
inline void fqui_capture_canvas(fq_canvas* cv, fq_texlib* textures, const std::string& name, const fqui_checks& checks) {
    fq_gl* gl = fq_gl_create();
    ASSERT_NE(gl, nullptr);
    fq_gl_set_texlib(gl, textures);
    const int w = checks.w, h = checks.h;
    std::vector<uint8_t> rgba;
    {
        fqui_gl_target target(w, h);
        target.clear(0, 0, 0);
        fq_gl_render(gl, cv, w, h);
        rgba = target.read();
    }
    EXPECT_EQ(fq_gl_errors(name.c_str()), 0);
    fq_gl_destroy(gl);
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < (size_t)w * h; i++) memcpy(&rgb[3 * i], &rgba[4 * i], 3);
    const std::string png = name + ".png";
    ASSERT_EQ(write_png(png.c_str(), w, h, rgb.data()), 1);
    EXPECT_EQ(fqui_run("pngcheck -q '" + png + "'"), 0) << png;
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/scene_png_check.py '" + png + "'";
    for (const std::string& a : checks.args) cmd += " '" + a + "'";
    EXPECT_EQ(fqui_run(cmd), 0) << png;
}

// Draws the root (fq_ui_draw), renders it and checks the PNG "<name>.png".
inline void fqui_capture_root(fq_ui* ui, fq_texlib* textures, const std::string& name, const fqui_checks& checks) {
    fq_ui_draw(ui);
    EXPECT_EQ(ui->canvas.visual_status, 0) << name << ": the sample's art is all there";
    EXPECT_EQ(ui->canvas.depth, 0) << name;
    fqui_capture_canvas(&ui->canvas, textures, name, checks);
}
