// Groups 1 to 6: the first frame's clear and read-back, buffers, textures,
// samplers, texture negatives and the frontend shader, checked without
// drawing.
#include <cstdlib>
#include <cstring>

#include "glasswake/glasswake.h"
#include "rhi/rhi_vk.h"

void gw_judge_clear_corner(gw_run* run, const uint8_t* px16) {
    int want[4];
    for (int c = 0; c < 4; c++) want[c] = gw_chan(GW_CLEAR[c]);
    gw_say(run, "expected RGBA ~= %d,%d,%d,%d", want[0], want[1], want[2], want[3]);
    for (int i = 0; i < 16; i++) {
        const uint8_t* p = px16 + 4 * i;
        if (!gw_near8(p[0], want[0]) || !gw_near8(p[1], want[1]) || !gw_near8(p[2], want[2]) ||
            !gw_near8(p[3], want[3]))
            gw_fail(run, "FAIL: pixel %d = %u,%u,%u,%u", i, p[0], p[1], p[2], p[3]);
    }
    gw_say(run, "corner pixel RGBA = %u,%u,%u,%u", px16[0], px16[1], px16[2], px16[3]);
}

void gw_group_clear(gw_run* run) {
    rhi_frame_info info = {};
    if (rhi_frame_begin(&info) != RHI_OK) gw_fail(run, "FAIL: rhi_frame_begin");
    if (info.width != GW_W || info.height != GW_H) gw_fail(run, "FAIL: frame info %dx%d", info.width, info.height);
    if (info.frame_index != 0)
        gw_fail(run, "FAIL: first frame_index should be 0, got %llu", (unsigned long long)info.frame_index);
    gw_check(run, rhi_cmd_clear_main(GW_CLEAR, 1.0f) == RHI_OK, "FAIL: rhi_cmd_clear_main");
    uint8_t px[64] = {};
    if (rhi_read_pixels(0, 0, 4, 4, 2, px, 0) != RHI_OK) gw_fail(run, "FAIL: read_pixels RGBA8 corner");
    gw_judge_clear_corner(run, px);
    uint8_t c[4] = {};
    if (rhi_read_pixels(128, 96, 1, 1, 2, c, 0) != RHI_OK) gw_fail(run, "FAIL: read_pixels RGBA8 centre");
    if (!gw_near8(c[0], gw_chan(GW_CLEAR[0])) || !gw_near8(c[1], gw_chan(GW_CLEAR[1])) ||
        !gw_near8(c[2], gw_chan(GW_CLEAR[2])) || !gw_near8(c[3], gw_chan(GW_CLEAR[3])))
        gw_fail(run, "FAIL: centre pixel = %u,%u,%u,%u", c[0], c[1], c[2], c[3]);
    uint8_t rgb[3] = {};
    if (rhi_read_pixels(0, 0, 1, 1, 1, rgb, 0) != RHI_OK) gw_fail(run, "FAIL: read_pixels RGB8");
    if (!gw_near8(rgb[0], gw_chan(GW_CLEAR[0])) || !gw_near8(rgb[1], gw_chan(GW_CLEAR[1])) ||
        !gw_near8(rgb[2], gw_chan(GW_CLEAR[2])))
        gw_fail(run, "FAIL: RGB8 pixel = %u,%u,%u", rgb[0], rgb[1], rgb[2]);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: rhi_frame_end");
}

static int read_equals(rhi_handle b, uint64_t n, const uint8_t* want, gw_run* run, const char* read_fail,
                       const char* mismatch) {
    uint8_t got[128] = {};
    if (!rhi_vk_buffer_readback(b, 0, n, got)) {
        gw_fail(run, "%s", read_fail);
        return 0;
    }
    return gw_check(run, memcmp(got, want, n) == 0, mismatch);
}

void gw_group_buffers(gw_run* run) {
    uint8_t a[64], b[16], z[128], ab[64];
    for (int i = 0; i < 64; i++) a[i] = (uint8_t)i;
    for (int i = 0; i < 16; i++) b[i] = (uint8_t)(0xA0 + i);
    for (int i = 0; i < 128; i++) z[i] = (uint8_t)(255 - i);
    memcpy(ab, a, 64);
    memcpy(ab + 16, b, 16);

    rhi_buffer_desc sd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 64, a};
    rhi_handle st = rhi_buffer_create(&sd);
    if (!st) gw_fail(run, "FAIL: static buffer_create");
    read_equals(st, 64, a, run, "FAIL: static readback", "FAIL: static initial contents mismatch");
    gw_check(run, rhi_buffer_update(st, 16, 16, b) == RHI_OK, "FAIL: static buffer_update");
    read_equals(st, 64, ab, run, "FAIL: static readback after update", "FAIL: static contents after sub-range update");
    gw_check(run, rhi_buffer_update(st, 60, 8, a) == RHI_ERR_INVALID, "FAIL: static update past end rejected");
    gw_check(run, rhi_buffer_replace(st, 128, z) == RHI_OK, "FAIL: static buffer_replace");
    read_equals(st, 128, z, run, "FAIL: static readback after replace", "FAIL: static contents after replace");
    gw_say(run, "static buffer: create/update/replace verified (%zu -> %zu bytes)", (size_t)64, (size_t)128);

    rhi_buffer_desc id = {RHI_BUFFER_INDEX, RHI_BUFFER_STREAM, 0, nullptr};
    rhi_handle sb = rhi_buffer_create(&id);
    if (!sb) gw_fail(run, "FAIL: stream buffer_create (size 0)");
    gw_check(run, rhi_buffer_replace(sb, 64, a) == RHI_OK, "FAIL: stream first replace allocates");
    read_equals(sb, 64, a, run, "FAIL: stream readback via mapping", "FAIL: stream contents after replace");
    gw_check(run, rhi_buffer_update(sb, 16, 16, b) == RHI_OK, "FAIL: stream buffer_update");
    read_equals(sb, 64, ab, run, "FAIL: stream readback after update", "FAIL: stream contents after sub-range update");
    gw_say(run, "stream buffer: size-0 create + replace/update verified");

    rhi_buffer_desc both = {(rhi_buffer_kind)3, RHI_BUFFER_STATIC, 64, a};
    rhi_handle bad = rhi_buffer_create(&both);
    if (bad) {
        gw_fail(run, "FAIL: two usage bits rejected");
        rhi_buffer_destroy(bad);
    }
    rhi_buffer_destroy(st);
    rhi_buffer_destroy(sb);
    uint8_t four[4];
    gw_check(run, !rhi_vk_buffer_readback(st, 0, 4, four), "FAIL: readback of destroyed handle fails");
}

static rhi_handle texture(rhi_texture_type type, rhi_format format, int w, int h, uint32_t usage) {
    rhi_texture_desc d = {type, format, w, h, (rhi_usage)usage};
    return rhi_texture_create(&d);
}

void gw_group_textures(gw_run* run, gw_textures* t) {
    uint8_t d[64], e[48], got[64];
    for (int i = 0; i < 64; i++) d[i] = (uint8_t)(7 * i + 3);
    for (int i = 0; i < 48; i++) e[i] = (uint8_t)(5 * i + 11);

    t->t1 = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED);
    if (!t->t1) gw_fail(run, "FAIL: rgba8 texture_create");
    if (!rhi_texture_is_live(t->t1)) gw_fail(run, "FAIL: rgba8 texture is live");
    if (!rhi_texture_native_id(t->t1)) gw_fail(run, "FAIL: rgba8 native id nonzero");
    gw_check(run, rhi_texture_upload(t->t1, 0, 0, d, 64) == RHI_OK, "FAIL: rgba8 upload L0");
    memset(got, 0, sizeof got);
    if (!rhi_vk_texture_readback(t->t1, 0, 0, got))
        gw_fail(run, "FAIL: rgba8 readback L0");
    else
        gw_check(run, memcmp(got, d, 64) == 0, "FAIL: rgba8 contents mismatch");
    gw_say(run, "rgba8 4x4 texture: upload/readback byte-exact");

    t->t2 = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 4, 4, RHI_USAGE_SAMPLED);
    if (!t->t2) gw_fail(run, "FAIL: rgb8 texture_create");
    gw_check(run, rhi_texture_upload(t->t2, 0, 0, e, 48) == RHI_OK, "FAIL: rgb8 upload L0");
    memset(got, 0, sizeof got);
    if (!rhi_vk_texture_readback(t->t2, 0, 0, got)) {
        gw_fail(run, "FAIL: rgb8 readback L0");
    } else {
        int ok = 1;
        for (int i = 0; i < 16; i++)
            ok &= got[4 * i] == e[3 * i] && got[4 * i + 1] == e[3 * i + 1] && got[4 * i + 2] == e[3 * i + 2] &&
                  got[4 * i + 3] == 255;
        gw_check(run, ok, "FAIL: rgb8 -> rgba8 expansion (A=255) mismatch");
    }
    gw_say(run, "rgb8 4x4 texture: RGB->RGBA8 expansion verified (A=255)");

    t->t3 = texture(RHI_TEXTURE_2D, RHI_FORMAT_BC1, 4, 4, RHI_USAGE_SAMPLED);
    if (!t->t3) gw_fail(run, "FAIL: bc1 texture_create");
    static const uint8_t block[8] = {0x00, 0xF8, 0xE0, 0x07, 0x00, 0x55, 0xAA, 0xFF};
    gw_check(run, rhi_texture_upload(t->t3, 0, 0, block, 8) == RHI_OK, "FAIL: bc1 upload one block");
    gw_check(run, rhi_texture_upload(t->t3, 0, 0, block, 1) == RHI_ERR_INVALID, "FAIL: bc1 undersized upload rejected");
    gw_say(run, "bc1 4x4 texture: create + one-block upload OK");

    rhi_handle xfer = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, RHI_USAGE_COPY_DST);
    if (!xfer) gw_fail(run, "FAIL: transfer-only (COPY_DST) texture_create");
    rhi_texture_destroy(xfer);
    rhi_handle ct = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_COLOR_TARGET);
    if (!ct) gw_fail(run, "FAIL: colour-target-only texture_create");
    gw_check(run, rhi_texture_upload(ct, 0, 0, d, 64) == RHI_OK, "FAIL: colour-target-only upload");
    rhi_texture_destroy(ct);
    gw_say(run, "transfer-only + colour-target-only textures: no validation errors");

    gw_check(run, rhi_texture_generate_mips(t->t1) == RHI_OK, "FAIL: rgba8 generate_mips");
    gw_say(run, "rgba8 generate_mips OK");
}

static rhi_sampler_config sampler(uint32_t min, uint32_t mag, uint32_t mip, uint32_t wu, uint32_t wv) {
    return {(rhi_filter)min, (rhi_filter)mag, (rhi_mip_mode)mip, (rhi_wrap)wu, (rhi_wrap)wv, 1.0f};
}

void gw_group_samplers(gw_run* run, gw_textures* t) {
    rhi_sampler_config s1 = sampler(1, 1, 2, 1, 1);
    uint32_t id1 = rhi_sampler_create(&s1), id2 = rhi_sampler_create(&s1);
    if (!id1) gw_fail(run, "FAIL: sampler_create");
    if (id1 != id2) gw_fail(run, "FAIL: equal sampler descs dedup to the same id (%u vs %u)", id1, id2);
    rhi_sampler_config s2 = sampler(1, 1, 2, 0, 1);
    uint32_t id3 = rhi_sampler_create(&s2);
    gw_check(run, id3 && id3 != id1, "FAIL: different sampler desc gets a different id");
    const rhi_sampler_config* got = rhi_sampler_desc(id1);
    gw_check(run, got && got->mip_mode == 2 && got->wrap_u == 1, "FAIL: sampler_desc returns the stored description");
    gw_check(run, rhi_texture_set_sampler(t->t1, id1) == RHI_OK, "FAIL: texture_set_sampler");
    gw_check(run, rhi_texture_sampler(t->t1) == id1, "FAIL: texture_sampler round-trip");
    rhi_sampler_config def = sampler(0, 1, 2, 0, 0);
    gw_check(run, rhi_texture_sampler(t->t2) == rhi_sampler_create(&def),
             "FAIL: fresh texture starts with the default sampler");
    gw_say(run, "samplers: dedup + set/get + default verified");
}

void gw_group_texture_negatives(gw_run* run, gw_textures* t) {
    rhi_handle d16 = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_DEPTH_TARGET);
    if (d16) {
        gw_fail(run, "FAIL: D16 with SAMPLED rejected");
        rhi_texture_destroy(d16);
    }
    uint8_t d[64] = {};
    gw_check(run, rhi_texture_upload(t->t1, 0, 10, d, 64) == RHI_ERR_INVALID, "FAIL: upload past the mip count rejected");
    rhi_texture_destroy(t->t3);
    gw_check(run, !rhi_texture_is_live(t->t3), "FAIL: destroyed texture is not live");
    gw_check(run, rhi_texture_native_id(t->t3) == 0, "FAIL: destroyed texture native id is 0");
    gw_check(run, rhi_texture_upload(t->t3, 0, 0, d, 8) == RHI_ERR_INVALID, "FAIL: upload of destroyed handle safe");
    gw_check(run, rhi_texture_generate_mips(t->t3) == RHI_ERR_INVALID, "FAIL: generate_mips of destroyed handle safe");
    gw_check(run, !rhi_vk_texture_readback(t->t3, 0, 0, d), "FAIL: readback of destroyed texture fails");
    rhi_texture_destroy(t->t3);
    gw_say(run, "texture/sampler negatives + destroyed-handle safety verified");
}

void gw_group_frontend_shader(gw_run* run, gw_textures* t) {
    static const char* const attrs[1] = {"aPos"};
    const rhi_param_layout* blocks[1] = {&GW_FE_LAYOUT};
    rhi_shader_desc desc = {"", "", attrs, 1, "frontend", blocks, 1};
    rhi_handle sh = rhi_shader_create(&desc);
    if (!sh) gw_fail(run, "FAIL: frontend shader_create");
    if (!rhi_shader_native_program(sh)) gw_fail(run, "FAIL: frontend native program nonzero");
    float* p = (float*)rhi_shader_params(sh, 0);
    if (!p) {
        gw_fail(run, "FAIL: frontend shader_params block 0");
    } else {
        for (int i = 0; i < 20; i++) p[i] = (float)(3 * i + 1);
        int ok = 1;
        const float* q = (const float*)rhi_shader_params(sh, 0);
        for (int i = 0; i < 20; i++) ok &= q && q[i] == (float)(3 * i + 1);
        gw_check(run, ok, "FAIL: shader_params write/read round-trip");
    }
    gw_check(run, rhi_shader_params(sh, 1) == nullptr, "FAIL: out-of-range param block rejected");
    rhi_shader_desc unknown = desc;
    unknown.label = "no_such_label";
    rhi_handle u = rhi_shader_create(&unknown);
    if (u) {
        gw_fail(run, "FAIL: unknown-label shader rejected");
        rhi_shader_destroy(u);
    }
    rhi_shader_desc nulls = desc;
    nulls.param_layouts = nullptr;
    rhi_handle n = rhi_shader_create(&nulls);
    if (n) {
        gw_fail(run, "FAIL: NULL param_blocks rejected");
        rhi_shader_destroy(n);
    }
    rhi_shader_destroy(sh);
    rhi_handle sh2 = rhi_shader_create(&desc);
    if (!sh2) gw_fail(run, "FAIL: frontend shader re-create (slot reuse)");
    rhi_shader_destroy(sh);
    gw_check(run, rhi_shader_params(sh2, 0) != nullptr, "FAIL: sh2 survives stale destroy of sh");
    rhi_shader_destroy(sh2);
    gw_say(run, "frontend shader: create + params round-trip + unknown/NULL reject + stale-destroy safe");
    rhi_texture_destroy(t->t1);
    rhi_texture_destroy(t->t2);
}
