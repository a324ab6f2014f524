// What the frame drawing's files share: the frame's worked-out values and
// the steps one file hands to another. Nothing outside the HUD uses it.
#pragma once
#include <cstdint>

#include "hud/hud.h"

struct hud_frame {
    const hud_frame_input* in;
    int width, height;
    int layout;
    int map_visible;
    double map_angle;
    hud_map_pos map;
    double dial_tier;
    int skin;
    int has_needle_centre;
    float needle_x, needle_y;  // device coordinates
    int redline;
    double redline_angle;  // degrees
    int nos_state;         // 0 hidden, 1 backing, 2 backing and level
    double nos_angle;      // degrees
    int shift_lit;
    double brightness;
    int glow_visible;
    hud_glow glow;
    int bank;
    char bank_text[HA_TEXT_BUF];
    hud_widget_plan plan;
};

struct hud_vertex {
    float x, y;    // device coordinates
    float u, v;    // the art's texture coordinate
    float cu, cv;  // the silhouette's texture coordinate
};
static_assert(sizeof(hud_vertex) == HUD_VERTEX_BYTES, "the HUD's vertex");

// Horizontal fit shift of an object's group (canvas units).
double hud_group_shift(const hud_state* hud, int object, int width, int height);
// One object of the back-to-front order, by the image rules.
void hud_draw_image_object(hud_state* hud, const hud_frame& f, int object);
void hud_draw_texts(hud_state* hud, const hud_frame& f);
// The map object with its mask, and in a race the route and markers;
// takes over an owned texture.
void hud_map_object(hud_state* hud, const hud_frame& f, int object, hud_resource_texture texture, int owned);
// The map quad's corner at canvas point (x, y): its window of the city map
// and its place on the mask.
void hud_map_corner(const hud_state* hud, const hud_map_pos* map, double angle, double x, double y, int p, int q,
                    hud_vertex* out);
