// Checks that every answer of the OpenGL state cache equals the driver's.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rhi/rhi_gl_state.h"

namespace {

// Puts the same questions to the state record and to the driver and reports each difference as a
// non-fatal failure, so one run lists all mismatches under the caller's label. The names here each
// yield a single integer and share one loop; values with several components, capabilities, texture
// units and vertex attributes are compared separately after it. GL_TEXTURE_BINDING_2D covers just
// the active unit here.
inline const GLenum INT_NAMES[] = {GL_DEPTH_FUNC,
                            GL_BLEND_SRC_RGB,
                            GL_BLEND_DST_RGB,
                            GL_BLEND_SRC_ALPHA,
                            GL_BLEND_DST_ALPHA,
                            GL_BLEND_SRC,
                            GL_BLEND_DST,
                            GL_BLEND_EQUATION,
                            GL_BLEND_EQUATION_ALPHA,
                            GL_ACTIVE_TEXTURE,
                            GL_TEXTURE_BINDING_2D,
                            GL_ARRAY_BUFFER_BINDING,
                            GL_ELEMENT_ARRAY_BUFFER_BINDING,
                            GL_CURRENT_PROGRAM,
                            GL_FRAMEBUFFER_BINDING,
                            GL_RENDERBUFFER_BINDING};

// Compares every answer of the record with the driver's; no query may miss.
inline void expect_matches_driver(const std::string& when) {
    // Taken before the first query and compared at the end: an answer fetched from the driver
    // would match the driver trivially and prove nothing about the record.
    uint32_t misses = gls_fallback_queries();
    for (GLenum n : INT_NAMES) {
        // The start values differ so that a name neither side writes fails as -1 against -2
        // instead of passing.
        GLint mine = -1, theirs = -2;
        gls_get_integerv(n, &mine);
        glGetIntegerv(n, &theirs);
        EXPECT_EQ(mine, theirs) << when << ": 0x" << std::hex << n;
    }
    GLint vm[4], vd[4];
    gls_get_integerv(GL_VIEWPORT, vm);
    glGetIntegerv(GL_VIEWPORT, vd);
    EXPECT_EQ(0, memcmp(vm, vd, sizeof(vm))) << when << ": viewport";
    for (GLenum cap : GLS_CAPS) EXPECT_EQ(gls_is_enabled(cap), glIsEnabled(cap) ? 1 : 0) << when << ": cap " << cap;
    GLboolean bm[4], bd[4];
    gls_get_booleanv(GL_COLOR_WRITEMASK, bm);
    glGetBooleanv(GL_COLOR_WRITEMASK, bd);
    EXPECT_EQ(0, memcmp(bm, bd, 4)) << when << ": colour mask";
    gls_get_booleanv(GL_DEPTH_WRITEMASK, bm);
    glGetBooleanv(GL_DEPTH_WRITEMASK, bd);
    // A scalar query fills just the first element, so the rest of the reused array still holds the
    // colour mask and must not be compared.
    EXPECT_EQ(bm[0], bd[0]) << when << ": depth mask";
    GLfloat fm[4], fd[4];
    gls_get_floatv(GL_COLOR_CLEAR_VALUE, fm);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, fd);
    // Compares bits, not values: 0.0 and -0.0 would count as different.
    EXPECT_EQ(0, memcmp(fm, fd, sizeof(fm))) << when << ": clear colour";
    gls_get_floatv(GL_DEPTH_CLEAR_VALUE, fm);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, fd);
    EXPECT_EQ(fm[0], fd[0]) << when << ": clear depth";
    gls_get_floatv(GL_LINE_WIDTH, fm);
    glGetFloatv(GL_LINE_WIDTH, fd);
    EXPECT_EQ(fm[0], fd[0]) << when << ": line width";
    // Each unit's 2D binding, asked of the driver by switching units behind the
    // cache and back.
    GLint active = 0;
    // Read from the driver itself, so the restore below does not depend on the record being right.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (uint32_t u = 0; u < GLS_UNITS; u++) {
        glActiveTexture(GL_TEXTURE0 + u);
        GLint t = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
        EXPECT_EQ(gls_texture_2d(u), (uint32_t)t) << when << ": unit " << u;
    }
    // The record did not see the switches, so without this the driver would stay on unit GLS_UNITS
    // - 1 and later texture binds would land there.
    glActiveTexture((GLenum)active);
    for (uint32_t i = 0; i < GLS_ATTRIBS; i++) {
        GLint on = 0, size = 0, type = 0, stride = 0, buf = 0, norm = 0;
        void* ptr = nullptr;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buf);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &norm);
        // With a buffer bound this is a byte offset rather than an address, hence the comparison
        // as an integer below.
        glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &ptr);
        gls_attrib a;
        gls_attrib_pointer(i, &a);
        EXPECT_EQ(gls_attrib_enabled(i), on ? 1 : 0) << when << ": attrib " << i;
        EXPECT_EQ(a.size, size) << when << ": attrib " << i;
        EXPECT_EQ(a.type, (uint32_t)type) << when << ": attrib " << i;
        EXPECT_EQ(a.stride, stride) << when << ": attrib " << i;
        EXPECT_EQ(a.buffer, (uint32_t)buf) << when << ": attrib " << i;
        EXPECT_EQ(a.normalized, norm ? 1u : 0u) << when << ": attrib " << i;
        EXPECT_EQ(a.pointer, (uint64_t)(uintptr_t)ptr) << when << ": attrib " << i;
    }
    EXPECT_EQ(gls_fallback_queries(), misses) << when << ": every answer came from the record";
    // OpenGL keeps an error until it is asked for, so one raised before this call also fails here.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << when;
}

}  // namespace
