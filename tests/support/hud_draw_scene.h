// A small package HUD scene for the frame-drawing suites: one package with
// every part the drawing looks for (gauges in a tach group, NOS and shift
// parts, the minimap with its mask, the race images and texts, the bank and
// the widget), its art as flat textures of distinct colours, a face with a
// glyph for every printable character and the city map record. The same
// package serves every layout, so a suite picks the layout by its input.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hud/hud.h"
#include "hud/hud_draw_internal.h"
#include "hud/hud_internal.h"
#include "hud/hud_race.h"
#include "hud_folder.h"
#include "rhi_test_env.h"

namespace hud_scene {

const uint32_t TACH = 0x5164D4EAu, UNITS = 0xC3383B63u, NOS_BACKING = 0x11461255u, NOS_ALPHA = 0x11495CD6u,
               SHIFT = 0x25CF2F74u, BANK_GROUP = 0x3F8644CAu, SHOW_CASE_GROUP = 0x30D59B88u,
               BANK_VALUE = 0x1930B057u, BANK_LABEL = 0x31B0D166u, WIDGET_GROUP = 0x3345911Du,
               PAD_HIGHLIGHT = 0xA206A0B4u, CENTRE_FIGURE = 0x50910822u;

// What a scene holds besides the default parts.
struct options {
    bool gauges = true, map = true, race = true, bank = true, widget = true, glow = true;
    bool drag = false;   // the drag layout's own parts
    bool mask = true;    // the mask object
    bool font = true;
    float map_x = -240, map_y = 180, map_w = 96, map_h = 96;
    int mask_w = 8, mask_h = 8;
    uint8_t mask_alpha = 255;
    std::vector<uint8_t> mask_pixels;  // alpha per texel when given
};

inline hud_pkg_builder package(const options& o, const char* name) {
    hud_pkg_builder b(name);
    const std::string face = "conduitmditc_tt21i.ffn";
    if (o.gauges) {
        uint32_t tach = b.object(TACH, HA_TYPE_GROUP, -1, "", 200, 150, 1, 1);
        b.named("3rdPersonNeedle", HA_TYPE_IMAGE, tach, "Needle.tga", 0, 0, 8, 64);
        b.named("Dial", HA_TYPE_IMAGE, tach, "3rdperson_rpmdial.tga", 0, 0, 128, 128);
        b.named("Lines", HA_TYPE_IMAGE, tach, "3rdperson_10500lines.tga", 0, 0, 128, 128);
        b.named("Redline", HA_TYPE_IMAGE, tach, "3rdperson_redline.tga", 0, 0, 128, 128);
        b.object(NOS_BACKING, HA_TYPE_IMAGE, tach, o.drag ? "Drag_NOS_Backing.tga" : "Tach_NOS_Backing.tga", 0, 40,
                 64, 16);
        b.object(NOS_ALPHA, HA_TYPE_IMAGE, tach, "Tach_NOS_Alpha.tga", 0, 40, 64, 16);
        b.object(SHIFT, HA_TYPE_IMAGE, tach, "Shift_Up_Icon.tga", 0, -40, 16, 16);
        if (o.drag) {
            b.named("DragRpm", HA_TYPE_IMAGE, tach, "Drag_RPM_Dial.tga", 0, 0, 128, 128);
            b.named("Heat", HA_TYPE_IMAGE, tach, "Drag_HEAT_Fill.tga", 60, 0, 8, 64);
        }
        b.named("3rdPersonSpeed", HA_TYPE_TEXT, tach, face, -10, 0, 1, 1);
        b.named("3rdPersonGear", HA_TYPE_TEXT, tach, face, 10, 0, 1, 1);
        b.object(UNITS, HA_TYPE_TEXT, tach, face, 0, 20, 1, 1);
    }
    if (o.glow) b.named("Tach_NOS_Gamebreaker", HA_TYPE_IMAGE, -1, "Tach_NOS_Gamebreaker.tga", 200, 150, 64, 32);
    if (o.map) {
        b.named("Map", HA_TYPE_IMAGE, -1, "Track4000_map.tga", o.map_x, o.map_y, o.map_w, o.map_h);
        if (o.mask) b.named("Mask", HA_TYPE_IMAGE, -1, "Minimap_Mask.tga", o.map_x, o.map_y, o.map_w, o.map_h);
        b.named("North", HA_TYPE_IMAGE, -1, "Minimap_North_indicator.tga", o.map_x, o.map_y - 50, 8, 8);
        b.named("PLAYERCARINDICATOR_1", HA_TYPE_IMAGE, -1, "Player.tga", 0, 0, 8, 8);
        uint32_t ring = b.named("TrackMapTargetRing", HA_TYPE_GROUP, -1, "", o.map_x, o.map_y, 1, 1);
        b.named("RingPart", HA_TYPE_IMAGE, ring, "Ring.tga", 0, 0, 8, 8);
    }
    if (o.race) {
        b.named("Corner", HA_TYPE_IMAGE, -1, o.drag ? "Drag_Position_Backing_01.tga" : "3rdperson_BoxCorner.tga",
                200, -180, 100, 40);
        b.named("BoxTime", HA_TYPE_IMAGE, -1, "3rdperson_BoxTime.tga", 200, -140, 100, 40);
        for (int r = 0; r < HUD_RACE_TEXT_COUNT; r++)
            b.object(hud_race_field_key(o.drag ? HUD_RACE_DRAG : HUD_RACE_SINGLE, r), HA_TYPE_TEXT, -1, face,
                     180 + 2.0f * r, -200 + 4.0f * r, 1, 1);
    }
    if (o.bank) {
        uint32_t bank = b.object(BANK_GROUP, HA_TYPE_GROUP, -1, "", 250, -200, 1, 1);
        b.object(BANK_VALUE, HA_TYPE_TEXT, bank, face, 10, 0, 1, 1);
        b.object(BANK_LABEL, HA_TYPE_TEXT, bank, face, -10, 0, 1, 1);
        uint32_t sc = b.object(SHOW_CASE_GROUP, HA_TYPE_GROUP, -1, "", 250, -200, 1, 1);
        b.named("Show_case_backing", HA_TYPE_IMAGE, sc, "Show_case_backing.tga", 0, 0, 80, 30);
    }
    if (o.widget) {
        uint32_t w = b.object(WIDGET_GROUP, HA_TYPE_GROUP, -1, "", -250, -150, 1, 1);
        b.named("Engage_Backing", HA_TYPE_IMAGE, w, "Engage_Backing.tga", 0, 0, 64, 64);
        b.named("Engage_DPAD_Backing", HA_TYPE_IMAGE, w, "Engage_DPAD_Backing.tga", 0, 0, 32, 32);
        b.object(PAD_HIGHLIGHT, HA_TYPE_IMAGE, w, "Engage_DPAD_Highlight.tga", 0, 0, 32, 32);
        b.object(CENTRE_FIGURE, HA_TYPE_IMAGE, w, "Engage_Figure.tga", 0, 0, 16, 16);
        b.named("Engage_SMS_mail", HA_TYPE_IMAGE, -1, "Engage_SMS_mail.tga", -220, -150, 16, 16);
    }
    b.named("Loose", HA_TYPE_IMAGE, -1, "Loose.tga", 0, 0, 8, 8);
    return b;
}

// Flat art for every image resource, red by its index; the map and the
// mask get their own pictures.
inline fx_bytes art_of(const hud_pkg_builder& b, const options& o, fx_bytes file) {
    std::vector<fx_hud_tex> texs;
    int i = 0;
    for (const fx_vrn_resource& r : b.p.resources) {
        if (r.type != 1) continue;
        std::string stem = r.name.substr(0, r.name.find('.'));
        for (char& c : stem) c = (char)toupper(c);
        uint32_t key = ha_texture_hash(r.name.c_str());
        if (r.name == "Minimap_Mask.tga") {
            fx_bytes px = hud_flat_rgba(o.mask_w, o.mask_h, 255, 255, 255, o.mask_alpha);
            for (size_t k = 0; k < o.mask_pixels.size() && 4 * k + 3 < px.size(); k++) px[4 * k + 3] = o.mask_pixels[k];
            fx_hud_tex t = fx_hud_tex_dxt(stem, 3, o.mask_w, o.mask_h, px);
            t.key = key;
            texs.push_back(t);
        } else {
            texs.push_back(hud_flat_tex(stem, key, 8, 8, (uint8_t)(20 + 4 * i++)));
        }
    }
    texs.push_back(hud_flat_tex("WIDGET_FIGURE", HUD_WIDGET_FIGURE_KEY, 8, 8, 250));
    fx_hud_texpack(&file, texs);
    return file;
}

// Glyphs for codes 32 to 126 in 4 x 4 cells of a 64 x 24 atlas.
inline fx_font face() {
    fx_font f;
    f.name = "conduitmditc_tt21i";
    f.texture = "FONT_ATLAS.tga";
    f.line_height = 7;
    for (int c = 32; c < 127; c++) {
        fx_glyph g;
        g.code = (uint16_t)c;
        g.w = 4;
        g.h = 4;
        g.x = (uint16_t)(((c - 32) % 16) * 4);
        g.y = (uint16_t)(((c - 32) / 16) * 4);
        g.advance = 5;
        f.glyphs.push_back(g);
    }
    return f;
}

// The whole folder: the package in the free-roam, race and drag files,
// the face and the city record (origin (-100, 250), 4 world units a texel).
inline std::string folder(const options& o, const char* tag) {
    std::string root = hud_folder_new(tag);
    char rel[64];
    options single = o, drag = o;
    single.drag = false;
    drag.drag = true;
    hud_pkg_builder free_roam = package(single, "HUD_SingleRace.vrn");
    hud_folder_write(root, hud_file_path(HUD_FILE_FREE_ROAM, rel, sizeof rel),
                     art_of(free_roam, single, free_roam.file()));
    hud_folder_write(root, hud_file_path(HUD_FILE_RACE, rel, sizeof rel), art_of(free_roam, single, free_roam.file()));
    hud_pkg_builder dp = package(drag, "HUD_Drag.vrn");
    hud_folder_write(root, hud_file_path(HUD_FILE_DRAG, rel, sizeof rel), art_of(dp, drag, dp.file()));
    fx_bytes globala;
    if (o.font) {
        fx_chunk(&globala, HA_CHUNK_FONT, hud_font_payload(face()));
        fx_hud_texpack(&globala, {hud_flat_tex("FONT_ATLAS", ha_hash("FONT_ATLAS.tga"), 64, 24, 200)});
    }
    fx_bytes map;
    fx_hud_texpack(&map, {hud_flat_tex("TRACKMAP4000", ha_hash("TRACKMAP4000"), 16, 16, 90)});
    globala.insert(globala.end(), map.begin(), map.end());
    hud_folder_write(root, hud_file_path(HUD_FILE_GLOBALA, rel, sizeof rel), globala);
    fx_bytes events;
    fx_bytes rec = hud_event_record(4000, -100, 250, 4);
    fx_chunk(&events, WORLD_CHUNK_EVENT_INFO, rec);
    hud_folder_write(root, hud_file_path(HUD_FILE_GLOBALB, rel, sizeof rel), hud_container(0xB0000000u, events));
    return root;
}

// A frame input of free roam with everything valid.
inline hud_frame_input free_roam_input() {
    hud_frame_input in = {};
    in.show_bank = 1;
    in.map_rotation_set = 1;
    in.map_rotation = 0;
    in.speed_kmh = 90;
    in.rpm = 4000;
    in.redline_rpm = 7000;
    in.max_rpm = 8000;
    in.gear = 3;
    in.heat_meter_on = 1;
    in.redline_on = 1;
    in.cash = 1234;
    in.cash_set = 1;
    in.car_x = 100;
    in.car_y = -50;
    in.clock_ms = 1000;
    return in;
}

inline hud_frame_input race_input(int mode = 1) {
    hud_frame_input in = free_roam_input();
    in.show_bank = 0;
    in.race_active = 1;
    in.race_mode = mode;
    in.position = 1;
    in.racers = 6;
    in.phase = 2;
    in.race_info_valid = 1;
    in.race_time = 12.5;
    return in;
}

}  // namespace hud_scene
