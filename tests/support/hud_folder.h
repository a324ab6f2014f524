// Small HUD data folders for the package HUD's suites: files written under
// a fresh folder, and the pieces they hold (screen packages, font chunks in
// the HUD reader's form, event-info records, strict texture packs).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_fqui.h"
#include "fx_hud_tex.h"
#include "hud/hud.h"
#include "world/world.h"

inline std::string hud_folder_new(const char* tag) { return fx_temp_dir(tag); }

inline void hud_folder_write(const std::string& root, const std::string& rel, const fx_bytes& bytes) {
    std::filesystem::path p = std::filesystem::path(root) / rel;
    std::filesystem::create_directories(p.parent_path());
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    if (!bytes.empty()) {
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    fclose(f);
}

// A font chunk payload in the HUD's font form.
inline fx_bytes hud_font_payload(const fx_font& f, float scale_x = 1.0f / 64, float scale_y = 1.0f / 64) {
    fx_font k = f;
    k.hud = true;
    k.scale_x = scale_x;
    k.scale_y = scale_y;
    return fx_font_payload(k);
}

inline fx_font hud_test_font(const std::string& name, const std::string& texture, int glyphs = 3) {
    fx_font f;
    f.name = name;
    f.texture = texture;
    for (int i = 0; i < glyphs; i++) {
        fx_glyph g;
        g.code = (uint16_t)('A' + i);
        g.w = 4;
        g.h = 4;
        g.x = (uint16_t)(4 * i);
        g.y = 0;
        g.advance = 5;
        f.glyphs.push_back(g);
    }
    return f;
}

// One 296-byte event-info record with its id and the city map fields.
inline fx_bytes hud_event_record(uint32_t id, float x, float y, float scale) {
    fx_bytes r(WORLD_EVENT_INFO_SIZE, 0);
    fx_patch_u32(&r, WORLD_EVENT_INFO_ID, id);
    uint32_t w;
    memcpy(&w, &x, 4);
    fx_patch_u32(&r, WORLD_EVENT_INFO_MAP_X, w);
    memcpy(&w, &y, 4);
    fx_patch_u32(&r, WORLD_EVENT_INFO_MAP_Y, w);
    memcpy(&w, &scale, 4);
    fx_patch_u32(&r, WORLD_EVENT_INFO_MAP_SCALE, w);
    return r;
}

// A container chunk around its payload.
inline fx_bytes hud_container(uint32_t id, const fx_bytes& payload) {
    fx_bytes b;
    fx_chunk(&b, id, payload);
    return b;
}

// An RGBA picture of one colour.
inline fx_bytes hud_flat_rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    fx_bytes px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

// A strict DXT3 texture of one colour keyed as the HUD keys a resource.
inline fx_hud_tex hud_flat_tex(const std::string& record_name, uint32_t key, int w = 8, int h = 8,
                               uint8_t red = 255) {
    fx_hud_tex t = fx_hud_tex_dxt(record_name, 3, w, h, hud_flat_rgba(w, h, red, 0, 0));
    t.key = key;
    return t;
}

// A file holding one plain package chunk.
inline fx_bytes hud_package_file(const fx_vrn_package& p) {
    return fx_vrn_package_chunk(fx_vrn_root(p), false, 0);
}

// Objects of a test package by name; guids count up from 1.
struct hud_pkg_builder {
    fx_vrn_package p;
    explicit hud_pkg_builder(const char* name) {
        // The HUD's reader wants the NUL inside the header's name field.
        p.name = std::string(name) + '\0';
        p.file = name;
    }
    // Returns the resource index of a (new or known) resource.
    int32_t resource(const std::string& name, uint32_t type = 1) {
        for (size_t i = 0; i < p.resources.size(); i++)
            if (p.resources[i].name == name) return (int32_t)i;
        fx_vrn_resource r;
        r.id = (uint32_t)p.resources.size() + 100;
        r.name = name;
        r.type = type;
        p.resources.push_back(r);
        return (int32_t)p.resources.size() - 1;
    }
    // Returns the object's guid.
    uint32_t object(uint32_t hash, uint32_t type, int64_t parent_guid = -1, const std::string& res = "",
                    float x = 0, float y = 0, float w = 16, float h = 16) {
        fx_vrn_object o;
        o.type = type;
        o.guid = (uint32_t)p.objects.size() + 1;
        o.name_hash = hash;
        o.parent = parent_guid;
        if (!res.empty()) o.resource = resource(res, type == HA_TYPE_TEXT ? 2 : 1);
        o.position[0] = x;
        o.position[1] = y;
        o.size[0] = w;
        o.size[1] = h;
        p.objects.push_back(o);
        return o.guid;
    }
    uint32_t named(const char* name, uint32_t type, int64_t parent_guid = -1, const std::string& res = "",
                   float x = 0, float y = 0, float w = 16, float h = 16) {
        return object(ha_hash(name), type, parent_guid, res, x, y, w, h);
    }
    fx_bytes file() const { return hud_package_file(p); }
};
