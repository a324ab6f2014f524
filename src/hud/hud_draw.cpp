// One frame of the package HUD: the layout the frame needs, the baseline HUD
// beneath it, the gauges worked out from the frame's live values, the image
// objects back to front and then the texts. Everything is drawn through the
// rendering interface and the command state is handed back as it was found.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hud/hud.h"
#include "hud/hud_baseline.h"
#include "hud/hud_draw_internal.h"
#include "hud/hud_race.h"

// Draws a frame of the package HUD in three stages. hud_draw selects and loads a layout and lets
// the baseline HUD add its arrow or phone; the step functions then turn the input into a hud_frame
// of angles, flags and texts; finally the objects are sorted by depth and drawn, followed by the
// texts. The steps depend on order, since the redline and NOS steps need the dial tier and needle
// centre worked out before them. Steps that cannot show their gauge hide it and report through
// diagnostic, while quad is the shared routine that puts a textured rectangle of an object on
// screen.
static const double GLOW_UNITS_END = 800.0;
static const double MAP_RANGE_DEFAULT = 500.0;

static int valid_object(const hud_state* hud, int object) {
    // The sign is tested before the cast; a negative index, used for targets that were not
    // resolved, would otherwise become a huge unsigned number.
    return object >= 0 && (uint64_t)object < hud->package.object_count;
}

static const hud_package_object* object_at(const hud_state* hud, int object) {
    return valid_object(hud, object) ? &hud->package.objects[object] : nullptr;
}

static int shown_object(const hud_state* hud, int object) {
    const hud_package_object* o = object_at(hud, object);
    return o && o->valid && o->has_placement;
}

// Pixels per unit of the 640 x 480 canvas. The smaller ratio wins so that the whole canvas fits:
// 1920 x 1080 gives 2.25 and 3, hence 2.25.
static double canvas_scale(int width, int height) {
    double a = (double)height / 480.0, b = (double)width / 640.0;
    return a < b ? a : b;
}

// The shift, in canvas units, depends on the group's centre and not on the object's own position,
// so objects with the same centre move together. It is 0 without group centres.
double hud_group_shift(const hud_state* hud, int object, int width, int height) {
    if (!hud->group_centres || !valid_object(hud, object)) return 0.0;
    double c = hud->group_centres[object];
    return ha_fit_translation(hud->settings.fit_policy, width, height, c);
}

static int pick_layout(const hud_frame_input* in) {
    // Tested before the mode, so a race mode left over in the input has no effect outside a race.
    // Modes without a case of their own take the single race layout.
    if (!in->race_active) return HUD_LAYOUT_FREE_ROAM;
    switch (in->race_mode) {
        case 3: return HUD_LAYOUT_DRAG;
        case 4: return HUD_LAYOUT_DRIFT;
        case 5: return HUD_LAYOUT_SHORT_TRACK;
        default: return HUD_LAYOUT_SINGLE;
    }
}

// The baseline HUD under the package layout, from an edited copy of the
// input: the phone goes to the baseline only while the package's own
// widget is not shown.
static void draw_baseline(hud_state* hud, scene_program* program, const gpumesh* mesh, const hud_frame_input* in,
                          int width, int height) {
    if (!program || !mesh) return;
    hud_widget_plan plan;
    ha_widget(in->show_bank, in->preview_widgets, hud->widget_resolved, 1, &plan);
    hud_frame_input copy = *in;
    if (in->race_active) {
        // In a race the baseline contributes just the GPS arrow, so there is nothing to draw
        // without guidance.
        if (!in->gps_on) return;
        copy.race_active = 0;
        // With race_active cleared the baseline would turn to its phone widget, so that flag has
        // to go as well.
        copy.preview_widgets = 0;
    } else {
        copy.race_active = 0;
        if (!ha_inherited_message_visuals(0, hud_widget_plan_shown(&plan), in->preview_widgets))
            copy.preview_widgets = 0;
    }
    // Preview is switched off for the baseline in a race, which keeps its sample values and label
    // out of the package's race layout.
    hud_baseline_set_preview(hud->baseline, in->race_active ? 0 : hud->preview);
    hud_baseline_draw(hud->baseline, program, mesh, &copy, width, height);
}

// --- the frame's gauges ------------------------------------------------------

static void map_step(hud_state* hud, hud_frame& f) {
    const hud_frame_input* in = f.in;
    // A rotation given by the input wins; otherwise the map turns so that the heading points up.
    f.map_angle = in->map_rotation_set ? in->map_rotation : M_PI / 2 - (double)in->heading;
    f.map_visible = 0;
    // A map that is switched off is no failure, so it leaves without a diagnostic.
    if (in->map_off) return;
    // The comparison also sends a NaN range to the default.
    double range = in->map_range_m > 0 ? in->map_range_m : MAP_RANGE_DEFAULT;
    if (hud->city_valid && ha_map(hud->city_origin_x, hud->city_origin_y, hud->city_scale, in->car_x, in->car_y,
                                  f.map_angle, range, &f.map)) {
        f.map_visible = 1;
        return;
    }
    diagnostic(hud, "map suppressed: invalid input or metadata");
}

static void needle_step(hud_state* hud, hud_frame& f) {
    f.has_needle_centre = 0;
    // Without a placed needle the flag stays 0, and the steps that draw arcs around it hide them.
    if (!shown_object(hud, hud->needle)) return;
    float out[3];
    ha_point(&hud->package, hud->needle, hud->package.objects[hud->needle].pivot, out, 0.0);
    double s = canvas_scale(f.width, f.height);
    double t = hud_group_shift(hud, hud->needle, f.width, f.height);
    // From canvas units around the screen centre, y down, to device coordinates, y up. At 1920 x
    // 1080 with no shift, canvas (320, 240) becomes (0.75, -1).
    f.needle_x = (float)(((double)out[0] + t) * s * 2 / f.width);
    f.needle_y = (float)(-(double)out[1] * s * 2 / f.height);
    f.has_needle_centre = std::isfinite(f.needle_x) && std::isfinite(f.needle_y);
}

// Reads has_needle_centre and dial_tier, so it must follow needle_step and the ha_scale call in
// hud_draw.
static void redline_step(hud_state* hud, hud_frame& f) {
    const hud_settings* st = &hud->settings;
    int r = ha_redline(st->show_inferred_redline, f.in->redline_on, f.in->redline_rpm, (int)f.dial_tier,
                       &f.redline_angle);
    // A negative result reports bad input and is turned into 0 after the diagnostic, so the
    // drawing code sees no negative state.
    if (r < 0) {
        diagnostic(hud, "inferred redline hidden: nonfinite redline RPM");
        r = 0;
    } else if (r == 1 && !f.has_needle_centre) {
        diagnostic(hud, "inferred redline hidden: needle rotation centre unavailable");
        r = 0;
    }
    f.redline = r;
}

static void nos_step(hud_state* hud, hud_frame& f) {
    const hud_frame_input* in = f.in;
    const hud_settings* st = &hud->settings;
    int r = ha_nos_level(st->show_nos_level, in->nos_fitted, in->nos_level_set, in->nos_level,
                         st->nos_arc_start_deg, st->nos_arc_end_deg, &f.nos_angle);
    if (r < 0) {
        diagnostic(hud, "inferred NOS level hidden: nonfinite level or span");
        r = 0;
    }
    int missing = hud->nos_backing < 0 || hud->nos_alpha < 0;
    if (r > 0 && missing) diagnostic(hud, "NOS level targets unresolved; NOS level hidden");
    // The drag layout does not depend on the level setting or on the dial's targets: fitted NOS is
    // 2 with a finite positive level and 1 otherwise.
    if (f.layout == HUD_LAYOUT_DRAG && in->nos_fitted)
        f.nos_state = in->nos_level_set && std::isfinite(in->nos_level) && in->nos_level > 0 ? 2 : 1;
    else
        f.nos_state = r == 0 || missing ? 0 : r;
    // State 2 needs the needle centre to draw its arc around, so without one it drops to 1 instead
    // of disappearing.
    if (f.nos_state == 2 && !f.has_needle_centre) {
        f.nos_state = 1;
        diagnostic(hud, "NOS level arc hidden: needle rotation centre unavailable");
    }
}

static void shift_step(hud_state* hud, hud_frame& f) {
    const hud_frame_input* in = f.in;
    const hud_settings* st = &hud->settings;
    f.shift_lit = 0;
    int m = 0;
    if (!in->gauges_off) {
        m = ha_shift_mode(st->show_shift_indicator, in->shift_light_on, in->shift_rpm, in->gear, in->rpm, in->max_rpm,
                          in->shift_mode, st->allow_host_shift);
        if (m < 0) diagnostic(hud, "shift indicator hidden: nonfinite or nonpositive shift RPM");
        if (m == 1 && hud->shift_icon < 0) {
            diagnostic(hud, "shift icon target unresolved; shift indicator hidden");
            m = 0;
        }
    }
    if (m != 1) {
        // Called with 0 while the light is off so that the state in shift_light follows the change
        // and the next lighting is not timed from an old one.
        ha_shift_elapsed(&hud->shift_light, 0, in->clock_ms);
        return;
    }
    f.shift_lit = 1;
    double elapsed = ha_shift_elapsed(&hud->shift_light, 1, in->clock_ms);
    int forced = 0;
    // The brightness is set just when the light is lit; readers need to check shift_lit first.
    f.brightness = ha_shift_flash(st->shift_flash, elapsed, st->time_unit_ms, &forced);
    if (forced) diagnostic(hud, "shift icon drawn steadily lit: invalid clock or time unit");
}

static void gauge_step(hud_state* hud, hud_frame& f) {
    f.redline = 0;
    f.redline_angle = 0;
    f.nos_state = 0;
    f.nos_angle = 0;
    if (!f.in->gauges_off) {
        redline_step(hud, f);
        nos_step(hud, f);
    }
    // Runs with the gauges off too, because shift_step must still tell the timer that the light is
    // out.
    shift_step(hud, f);
}

static void glow_step(hud_state* hud, hud_frame& f) {
    f.glow_visible = 0;
    memset(&f.glow, 0, sizeof f.glow);
    if (!hud->settings.show_nos_glow || !hud->glow_running) return;
    double units = ha_glow_units(f.in->clock_ms - hud->glow_start, hud->settings.time_unit_ms);
    if (!std::isfinite(units)) {
        diagnostic(hud, "N2O glow hidden: invalid clock or time unit");
        return;
    }
    // Ends the glow once its time has run out, or if the clock has gone back before its start.
    // This comes before the gauges_off test, so a hidden glow still expires.
    if (units < 0 || units >= GLOW_UNITS_END) {
        hud->glow_running = 0;
        return;
    }
    if (f.in->gauges_off) return;
    int visible = ha_glow(units, &f.glow);
    if (visible && hud->glow_object < 0) {
        diagnostic(hud, "N2O glow target unresolved; glow hidden");
        visible = 0;
    }
    f.glow_visible = visible;
}

static void bank_step(hud_state* hud, hud_frame& f) {
    const hud_frame_input* in = f.in;
    int b = ha_bank(in->show_bank, in->cash_set, in->bank_off, in->cash, ',', hud->bank_resolved, f.bank_text);
    // A negative result has two causes, told apart by whether the bank's targets were resolved.
    if (b < 0)
        diagnostic(hud, hud->bank_resolved ? "negative balance: bank suppressed" : "bank targets unresolved; bank hidden");
    f.bank = b > 0;
}

static void widget_step(hud_state* hud, hud_frame& f) {
    ha_widget(f.in->show_bank, f.in->preview_widgets, hud->widget_resolved, hud->centre_figure_texture.texture != 0,
              &f.plan);
    // A missing centre figure costs just the figure, while unresolved targets hide the whole
    // widget, hence the two messages.
    if (f.plan.report)
        diagnostic(hud, hud->widget_resolved ? "widget centre figure texture missing; figure omitted"
                                             : "widget targets unresolved; widget hidden");
}

// --- back to front -----------------------------------------------------------

// Stable insertion sort by origin z, largest first.
static uint64_t back_to_front(hud_state* hud, int32_t* order, float* depth) {
    const hud_package* p = &hud->package;
    // Capped because the caller's order and depth arrays have room for HA_MAX_OBJECTS entries;
    // objects past that are not drawn.
    uint64_t n = p->object_count < (uint64_t)HA_MAX_OBJECTS ? p->object_count : (uint64_t)HA_MAX_OBJECTS;
    const float origin[3] = {0, 0, 0};
    for (uint64_t i = 0; i < n; i++) {
        float out[3];
        // An object's depth is that of its transformed local origin, so a tilted object is sorted
        // as a single point.
        ha_point(p, (int)i, origin, out, 0.0);
        float z = out[2];
        // Depths 5, 9, 5 come out as objects 1, 0, 2: the strict comparison leaves equal depths in
        // package order.
        uint64_t j = i;
        // NaN sorts as the smallest depth, so it never passes a number.
        while (j > 0 && (depth[j - 1] < z || (std::isnan(depth[j - 1]) && !std::isnan(z)))) {
            depth[j] = depth[j - 1];
            order[j] = order[j - 1];
            j--;
        }
        depth[j] = z;
        order[j] = (int32_t)i;
    }
    return n;
}

// --- the frame ---------------------------------------------------------------

void hud_draw(hud_state* hud, scene_program* program, const gpumesh* mesh, const hud_frame_input* input, int width,
              int height) {
    if (!hud) return;
    // Cleared before the early returns, so a frame that draws nothing does not leave the previous
    // map view marked valid.
    hud->map_view.valid = 0;
    hud->draws = 0;
    if (width <= 0 || height <= 0 || !input) return;
    hud->map_view.viewport_width = width;
    hud->map_view.viewport_height = height;

    hud_frame f = {};
    f.in = input;
    f.width = width;
    f.height = height;
    f.layout = pick_layout(input);
    // A layout that cannot be loaded ends the frame before the baseline is drawn.
    if (!load_layout(hud, f.layout)) return;

    // Comes before the shader test, so the baseline's part appears even when the package shader is
    // not available.
    draw_baseline(hud, program, mesh, input, width, height);

    if (!hud->shader || !hud->params) return;
    hud->features_attempted = 0;
    hud->features_drawn = 0;
    rhi_state_snapshot saved;
    memset(&saved, 0, sizeof saved);
    // Taken after the baseline, which saves and restores the command state on its own.
    rhi_cmd_save_state(&saved);

    map_step(hud, f);
    // Must come before gauge_step, whose redline angle depends on the tier.
    f.dial_tier = ha_scale(input->max_rpm);
    f.skin = ha_skin(input->skin);
    needle_step(hud, f);
    gauge_step(hud, f);
    glow_step(hud, f);
    bank_step(hud, f);
    widget_step(hud, f);

    hud->params->halfSize[0] = (float)width / 2;
    hud->params->halfSize[1] = (float)height / 2;
    // Both settings persist in the HUD between quads and frames, so they are reset before the
    // first object.
    hud->tint_override = 0;
    hud->dial_mode = 0;

    int32_t order[HA_MAX_OBJECTS];
    float depth[HA_MAX_OBJECTS];
    uint64_t n = back_to_front(hud, order, depth);
    for (uint64_t i = 0; i < n; i++) hud_draw_image_object(hud, f, order[i]);
    hud_draw_texts(hud, f);

    rhi_cmd_restore_state(&saved);
}

// --- one textured quad ---------------------------------------------------------

void quad(hud_state* hud, int object, const float rect[4], const float texrect[4], hud_resource_texture texture,
          double rotation, int width, int height, int indicator, int roads, const hud_map_pos* map,
          double map_angle) {
    if (!hud || !texture.texture || !valid_object(hud, object) || !hud->params) return;
    // Marked as attempted before the upload and as drawn after the draw call, so a failed upload
    // shows up as a difference between the two masks.
    uint32_t bit = feature(hud, object);
    hud->features_attempted |= bit;
    const hud_package* p = &hud->package;
    const hud_package_object* o = &p->objects[object];
    double s = canvas_scale(width, height);
    // An indicator takes the map's group shift instead of its own so that it stays on the map
    // under a different fit.
    int centre_of = indicator && hud->map >= 0 ? hud->map : object;
    double t = hud_group_shift(hud, centre_of, width, height);

    float offset[2] = {0, 0};
    if (indicator && valid_object(hud, hud->map)) {
        const float origin[3] = {0, 0, 0};
        float a[3], b[3];
        ha_point(p, hud->map, origin, a, 0.0);
        ha_point(p, object, origin, b, 0.0);
        // Moves the indicator so that its origin coincides with the map's, wherever the package
        // placed it.
        offset[0] = a[0] - b[0];
        offset[1] = a[1] - b[1];
    }
    if (o->type == HA_TYPE_TEXT) {
        offset[0] += hud->text_offset_x;
        offset[1] += hud->text_offset_y;
    }

    hud_vertex v[4];
    for (int i = 0; i < 4; i++) {
        // Walks round the rectangle: corners (0,0), (1,0), (1,1), (0,1). The order has to suit the
        // shared index buffer.
        int pc = i == 1 || i == 2, qc = i == 2 || i == 3;
        const float local[3] = {pc ? rect[2] : rect[0], qc ? rect[3] : rect[1], 0};
        float out[3];
        ha_point(p, object, local, out, rotation);
        double x = (double)out[0] + offset[0], y = (double)out[1] + offset[1];
        v[i].x = (float)((x + t) * s * 2 / width);
        v[i].y = (float)(-y * s * 2 / height);
        v[i].u = texrect[0] + (texrect[2] - texrect[0]) * (float)pc;
        v[i].v = texrect[1] + (texrect[3] - texrect[1]) * (float)qc;
        // Unlike u and v, these run from 0 to 1 across the quad whatever part of the texture is
        // used.
        v[i].cu = (float)pc;
        v[i].cv = (float)qc;
        // Comes last because it is handed the finished vertex; the position passed is in canvas
        // units, shifted but not yet scaled.
        if (roads && map) hud_map_corner(hud, map, map_angle, x + t, y, pc, qc, &v[i]);
    }

    HudParams* hp = hud->params;
    // The override, when set, replaces the object's own colour entirely, alpha included. Bytes of
    // 255 become 1.
    if (hud->tint_override) {
        hp->tint[0] = hud->override_red / 255.0f;
        hp->tint[1] = hud->override_green / 255.0f;
        hp->tint[2] = hud->override_blue / 255.0f;
        hp->tint[3] = hud->override_alpha / 255.0f;
    } else {
        hp->tint[0] = o->red / 255.0f;
        hp->tint[1] = o->green / 255.0f;
        hp->tint[2] = o->blue / 255.0f;
        hp->tint[3] = o->alpha / 255.0f;
    }
    hp->dialClip[0] = hud->dial_centre_x;
    hp->dialClip[1] = hud->dial_centre_y;
    hp->dialClip[2] = hud->dial_angle;
    hp->dialClip[3] = hud->dial_mode;
    hp->roads = roads ? 1.0f : 0.0f;

    // The one vertex buffer is rewritten for each quad, so drawing after a failed update would use
    // an earlier quad's corners.
    if (rhi_buffer_update(hud->vertex_buffer, 0, sizeof v, v) != RHI_OK) return;
    rhi_cmd_bind_pipeline(hud->quad_pipeline);
    rhi_cmd_bind_vertex_buffer(0, hud->vertex_buffer, 0);
    rhi_cmd_bind_index_buffer(hud->quad_index_buffer);
    rhi_cmd_bind_texture(HUD_UNIT_ART, texture.texture);
    rhi_cmd_draw_indexed(HUD_QUAD_INDICES, 0);
    hud->draws++;
    hud->features_drawn |= bit;
    // The road quad also counts as the map mask, which has no draw call of its own here.
    if (roads) {
        hud->features_attempted |= HUD_FEATURE_MAP_MASK;
        hud->features_drawn |= HUD_FEATURE_MAP_MASK;
    }
}
