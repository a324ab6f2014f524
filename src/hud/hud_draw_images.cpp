// The image objects of a frame: which of them a frame shows (the first rule
// that takes an object decides how it is drawn) and how each is drawn: its
// texture and skin, the needle's and the north indicator's turn, the dial
// clip of the NOS and redline arcs, bars that fill from their lower edge,
// the N2O glow and the widget's centre figure.
#include <cmath>
#include <cstring>

#include "hud/hud.h"
#include "hud/hud_draw_internal.h"
#include "hud/hud_race.h"
#include "rhi/rhi.h"

// Factor from degrees to radians. The frame keeps its NOS, redline and flare angles in degrees,
// while rotations and dial angles are handed on in radians; map_angle is used without it.
static const double DEG = M_PI / 180.0;

// The backing stands for the whole widget: if it is not planned, the widget counts as hidden, as
// it does for a null plan.
int hud_widget_plan_shown(const hud_widget_plan* plan) { return plan && plan->show[HUD_WIDGET_PART_BACKING]; }

// Compares the index with the widget's object fields, the first match winning. Negative objects
// leave early, since otherwise one could equal a field that holds a negative index and pass for
// that part.
int hud_widget_part_of(const hud_state* hud, int object) {
    if (!hud || object < 0) return -1;
    if (object == hud->widget_backing) return HUD_WIDGET_PART_BACKING;
    if (object == hud->widget_pad_backing) return HUD_WIDGET_PART_PAD_BACKING;
    if (object == hud->widget_centre_figure) return HUD_WIDGET_PART_CENTRE_FIGURE;
    if (object == hud->widget_pad_highlight) return HUD_WIDGET_PART_PAD_HIGHLIGHT;
    if (object == hud->widget_mail_icon) return HUD_WIDGET_PART_MAIL;
    return -1;
}

// A null a, such as a resource without a name, matches nothing; b must not be null.
static int same(const char* a, const char* b) { return a && strcmp(a, b) == 0; }

static int gauge_part(const hud_state* hud, const hud_frame& f, int object) {
    if (f.in->gauges_off) return 0;
    if (drag_gauge(hud, object) || object == hud->needle) return 1;
    if (!hud_under(hud, object, hud->tach_group)) return 0;
    const char* n = hud_resource_name(hud, object);
    return skin_resource(n) || same(n, "3rdperson_rpmdial.tga") || (f.redline && same(n, "3rdperson_redline.tga"));
}

static int map_part(const hud_state* hud, const hud_frame& f, int object) {
    if (!f.map_visible) return 0;
    return object == hud->map || object == hud->north || object == hud->player ||
           hud_under(hud, object, hud->target_ring);
}

enum draw_kind { DRAW_NONE, DRAW_PLAIN, DRAW_HEAT, DRAW_FIGURE, DRAW_HIGHLIGHT, DRAW_SHIFT, DRAW_GLOW };

// The first rule that takes the object.
static int image_rule(const hud_state* hud, const hud_frame& f, int object) {
    const hud_frame_input* in = f.in;
    // A heat that is NaN or infinite fails this test, and the object goes on to the rules below
    // instead of being drawn as a fill.
    if (f.layout == HUD_LAYOUT_DRAG && !in->gauges_off && in->heat_meter_on && std::isfinite(in->heat) &&
        same(hud_resource_name(hud, object), "Drag_HEAT_Fill.tga"))
        return DRAW_HEAT;
    if (f.bank && object == hud->show_case_backing) return DRAW_PLAIN;
    int part = hud_widget_part_of(hud, object);
    // A widget part the plan leaves out is not rejected here; it falls through and a later rule
    // may still take it.
    if (part >= 0 && f.plan.show[part]) {
        if (part == HUD_WIDGET_PART_PAD_HIGHLIGHT) return DRAW_HIGHLIGHT;
        return part == HUD_WIDGET_PART_CENTRE_FIGURE ? DRAW_FIGURE : DRAW_PLAIN;
    }
    // State 1 shows just the backing, state 2 the backing and the level art.
    if (object == hud->nos_backing && f.nos_state > 0) return DRAW_PLAIN;
    if (object == hud->nos_alpha && f.nos_state == 2) return DRAW_PLAIN;
    if (object == hud->shift_icon && f.shift_lit) return DRAW_SHIFT;
    if (object == hud->glow_object && f.glow_visible) return DRAW_GLOW;
    if (gauge_part(hud, f, object) || map_part(hud, f, object)) return DRAW_PLAIN;
    if (in->race_active && race_image(hud, object)) return DRAW_PLAIN;
    return DRAW_NONE;
}

// The override stays in the shared HUD state until someone clears it, so each use must be followed
// by a reset; hud_draw_image_object does that after its switch.
static void set_override(hud_state* hud, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    hud->tint_override = 1;
    hud->override_red = r;
    hud->override_green = g;
    hud->override_blue = b;
    hud->override_alpha = a;
}

// Result in radians. In the drag layout the angle comes from the needle's own package object and
// the rpm; otherwise from rpm against max_rpm, in degrees until scaled. North turns by the negated
// map angle, and everything else stays upright.
static double object_rotation(const hud_state* hud, const hud_frame& f, int object) {
    if (object == hud->needle) {
        if (f.layout == HUD_LAYOUT_DRAG) return hud_race_drag_angle(&hud->package.objects[object], f.in->rpm);
        return ha_rpm_angle(f.in->rpm, f.in->max_rpm) * DEG;
    }
    if (object == hud->north) return -f.map_angle;
    return 0.0;
}

// Sets mode and angle for the next quad, with the needle's position as the dial centre. Mode 1
// cuts the NOS arc and mode 2 the redline arc. In the drag layout the NOS art gets no clip,
// because draw_plain shortens it as a bar instead.
static void dial_clip(hud_state* hud, const hud_frame& f, int object) {
    hud->dial_mode = 0;
    hud->dial_centre_x = f.needle_x;
    hud->dial_centre_y = f.needle_y;
    if (f.layout != HUD_LAYOUT_DRAG && object == hud->nos_alpha) {
        hud->dial_mode = 1;
        hud->dial_angle = (float)(f.nos_angle * DEG);
    } else if (gauge_part(hud, f, object) && same(hud_resource_name(hud, object), "3rdperson_redline.tga")) {
        hud->dial_mode = 2;
        hud->dial_angle = (float)(f.redline_angle * DEG);
    }
}

// Only a texture that image_texture marked as owned is destroyed; others are still in use
// elsewhere.
static void release(hud_resource_texture t, int owned) {
    if (owned) rhi_texture_destroy(t.texture);
}

static void draw_plain(hud_state* hud, const hud_frame& f, int object, int kind) {
    const hud_package_object* o = &hud->package.objects[object];
    int owned = 0;
    hud_resource_texture tex = image_texture(hud, object, f.skin, (int)f.dial_tier, &owned);
    double rotation = object_rotation(hud, f, object);
    dial_clip(hud, f, object);
    // hud_map_object takes over an owned texture, so this path must return without calling
    // release, or the texture would be destroyed twice.
    if (object == hud->map) {
        hud_map_object(hud, f, object, tex, owned);
        return;
    }
    float rect[4] = {-o->size[0] / 2, -o->size[1] / 2, o->size[0] / 2, o->size[1] / 2};
    float tr[4] = {o->texrect[0], o->texrect[1], o->texrect[2], o->texrect[3]};
    int fills = kind == DRAW_HEAT || (f.layout == HUD_LAYOUT_DRAG && object == hud->nos_alpha);
    if (fills) {
        double fill = kind == DRAW_HEAT ? f.in->heat : f.in->nos_level;
        if (!(fill >= 0)) fill = 0;  // NaN empties the bar
        if (fill > 1) fill = 1;
        // Only the upper edge moves, in the rectangle and the texture alike, so the art is cut off
        // rather than squeezed. With a height of 40 (-20 to 20) and a fill of 0.25, the top
        // becomes 20 - 40 * 0.25 = 10; texture rows 0 to 1 become 0.75 to 1.
        rect[1] = (float)(rect[3] - (rect[3] - rect[1]) * fill);
        tr[1] = (float)(tr[3] - (tr[3] - tr[1]) * fill);
    }
    quad(hud, object, rect, tr, tex, rotation, f.width, f.height, object == hud->player, 0, nullptr, 0.0);
    release(tex, owned);
}

// Size, alpha and turn come from f.glow, the colour from the object itself. The flare angle is
// negated and turned into radians.
static void draw_glow(hud_state* hud, const hud_frame& f, int object) {
    hud_package_object* o = &hud->package.objects[object];
    int owned = 0;
    hud_resource_texture tex = image_texture(hud, object, f.skin, (int)f.dial_tier, &owned);
    float rect[4] = {(float)(-f.glow.width / 2), (float)(-f.glow.height / 2), (float)(f.glow.width / 2),
                     (float)(f.glow.height / 2)};
    set_override(hud, o->red, o->green, o->blue, f.glow.alpha);
    // The package object outlives the frame, so its pivot is zeroed just for this quad and then
    // put back. Leaving between the two copies would lose the pivot for later frames.
    float pivot[3];
    memcpy(pivot, o->pivot, sizeof pivot);
    memset(o->pivot, 0, sizeof o->pivot);
    quad(hud, object, rect, o->texrect, tex, -f.glow.flare * DEG, f.width, f.height, 0, 0, nullptr, 0.0);
    memcpy(o->pivot, pivot, sizeof pivot);
    release(tex, owned);
}

// Draws the whole of a texture the HUD holds, over the object's own size. It is not released here,
// as it is not owned by this call.
static void draw_figure(hud_state* hud, const hud_frame& f, int object) {
    const hud_package_object* o = &hud->package.objects[object];
    float rect[4] = {-o->size[0] / 2, -o->size[1] / 2, o->size[0] / 2, o->size[1] / 2};
    const float tr[4] = {0, 0, 1, 1};
    quad(hud, object, rect, tr, hud->centre_figure_texture, 0.0, f.width, f.height, 0, 0, nullptr, 0.0);
}

// The object must be a valid index into the package, as it is used before any check. Objects
// without a placement, and those no rule takes, draw nothing.
void hud_draw_image_object(hud_state* hud, const hud_frame& f, int object) {
    const hud_package_object* o = &hud->package.objects[object];
    if (!o->valid || !o->has_placement || o->type != HA_TYPE_IMAGE) return;
    int kind = image_rule(hud, f, object);
    if (kind == DRAW_NONE) return;
    hud->tint_override = 0;
    hud->dial_mode = 0;
    const hud_settings* st = &hud->settings;
    switch (kind) {
        case DRAW_HIGHLIGHT:
            set_override(hud, st->pad_rgba[0], st->pad_rgba[1], st->pad_rgba[2], st->pad_rgba[3]);
            draw_plain(hud, f, object, kind);
            break;
        case DRAW_SHIFT: {
            // Scales the object's alpha by the brightness and clamps before the cast, since
            // converting an out-of-range double to uint8_t is undefined. Alpha 200 at brightness
            // 0.5 gives 100, 200 at 1.5 gives 300 and so 255; NaN fails a >= 0 and gives 0.
            double a = std::nearbyint(o->alpha * f.brightness);
            uint8_t alpha = !(a >= 0) ? 0 : a > 255 ? 255 : (uint8_t)a;
            set_override(hud, st->shift_rgb[0], st->shift_rgb[1], st->shift_rgb[2], alpha);
            draw_plain(hud, f, object, kind);
            break;
        }
        case DRAW_GLOW: draw_glow(hud, f, object); break;
        case DRAW_FIGURE: draw_figure(hud, f, object); break;
        default: draw_plain(hud, f, object, kind); break;
    }
    // Clears the tint and clip so that they do not leak into whatever is drawn next.
    hud->tint_override = 0;
    hud->dial_mode = 0;
}
