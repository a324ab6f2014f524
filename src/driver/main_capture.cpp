/*
 * Reads the finished frame back into a PNG file and prints a text report about it.
 * capture_report_print passes one shot_report and one draw_stats through the print functions in a
 * fixed order, and null pointers or zero flags drop their sections there. No state is kept between
 * calls, so the label, angle, ranking and traffic functions can be called on their own with plain
 * records. The drawing passes must have filled draw_stats beforehand. The indices in its drawn
 * list refer to its batches array, which must still exist when the report is printed.
 */
#include "driver/main_capture.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai.h"
#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "driver/main_audit_contact.h"
#include "physics/physics.h"
#include "render/render.h"
#include "world/world_object.h"

static const double k_pi = 3.14159265358979323846;

// The drawn array has to stay the last member: the clear stops at its offset, so a member placed
// after it would keep stale values. drawn_count lies before it and becomes 0, which puts the
// untouched indices out of reach.
void draw_stats_clear(draw_stats* s) {
    // The drawn list is valid up to drawn_count; its 16 KB are left alone.
    memset(s, 0, offsetof(draw_stats, drawn));
    // A distance of 0 would read as a surface right at the camera, so -1 stands for none.
    s->vista_nearest_drawn = -1.0f;
    s->vista_nearest_rejected = -1.0f;
}

// ---------------------------------------------------------------------------
// The capture

int capture_frame_png(const char* path, int32_t width, int32_t height) {
    if (!path || width <= 0 || height <= 0) {
        fprintf(stderr, "capture: no frame to write (%dx%d)\n", width, height);
        return 0;
    }
    // Three bytes per pixel, computed in 64 bits: two positive int32 sizes times 3 stay below
    // 2^64, so the product cannot wrap. The SIZE_MAX test keeps the cast exact where size_t has 32
    // bits. A 1280x720 frame needs 2,764,800 bytes.
    uint64_t bytes = (uint64_t)width * (uint64_t)height * 3;
    uint8_t* rgb = bytes <= SIZE_MAX ? (uint8_t*)malloc((size_t)bytes) : nullptr;
    if (!rgb) {
        fprintf(stderr, "capture: out of memory for a %dx%d frame\n", width, height);
        return 0;
    }
    if (!render_read_rgb(width, height, rgb)) {
        free(rgb);
        fprintf(stderr, "capture: frame read-back failed (%dx%d); %s not written\n", width, height, path);
        return 0;
    }
    // A writer can fail without setting errno. Starting from 0 keeps an older, unrelated error out
    // of the message, which then ends after the path.
    errno = 0;
    int ok = write_png(path, width, height, rgb);
    // Saved before free, which may change errno in some C libraries.
    int err = errno;
    free(rgb);
    if (!ok) {
        fprintf(stderr, "capture: cannot write %s%s%s\n", path, err ? ": " : "", err ? strerror(err) : "");
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Pure pieces of the report

void capture_pass_label(int32_t pass, int32_t first, int32_t last, char* out, size_t size) {
    // Indexed by the pass number; a number outside 0 to 3 prints as full. Pass 1 with first 12 and
    // last 20 gives opaque:12-20, while a first of -1 means no range and gives plain opaque.
    static const char* const words[] = {"full", "opaque", "glow", "sky"};
    if (pass == 1 && first >= 0) snprintf(out, size, "opaque:%d-%d", first, last);
    else snprintf(out, size, "%s", pass >= 0 && pass <= 3 ? words[pass] : "full");
}

// Projects the up vector on the heading and on the direction to its left, then takes the angle of
// each part against the vertical part. With heading 0 and up (-0.1, 0, 0.995), forward is -0.1 and
// the pitch is atan2(0.1, 0.995), about +5.7 degrees. Because atan2 uses the ratio of its
// arguments, the vector need not have unit length.
void capture_chassis_angles(const float up[3], float heading, float* pitch_deg, float* roll_deg) {
    double c = std::cos(heading), s = std::sin(heading);
    double forward = up[0] * c + up[1] * s;  // along the heading
    double left = -up[0] * s + up[1] * c;
    // A raised nose tilts the up vector backward; a lowered right side tilts
    // it to the right.
    // (+ 0.0 makes a level body print +0.0, not -0.0.)
    *pitch_deg = (float)(std::atan2(-forward, (double)up[2]) * 180.0 / k_pi + 0.0);
    *roll_deg = (float)(std::atan2(-left, (double)up[2]) * 180.0 / k_pi + 0.0);
}

// The longer horizontal side of the batch's box; its height plays no part in the ranking.
static float xy_span(const world_batch* b) {
    float dx = b->bounds_max[0] - b->bounds_min[0], dy = b->bounds_max[1] - b->bounds_min[1];
    float span = dx > dy ? dx : dy;
    return std::isfinite(span) ? span : -1.0f;  // a box that is not finite ranks last
}

// out must have room for max entries. With max 2 and batches drawn 10, 30 and 30 m wide, the list
// goes from [0] to [1, 0] to [1, 2]: the second 30 stops behind the first because the test is a
// strict less-than, and the 10 falls out.
int32_t capture_widest_batches(const draw_stats* s, int32_t* out, int32_t max) {
    int32_t listed = s->drawn_count < DRAW_LIST_MAX ? s->drawn_count : DRAW_LIST_MAX;
    int32_t n = 0;
    if (!s->batches || max <= 0) return 0;
    // Insertion into a list of at most max entries; a wider batch moves
    // ahead of narrower ones only, so equal widths keep drawing order.
    for (int32_t i = 0; i < listed; i++) {
        int32_t b = s->drawn[i];
        // Indices are checked here, so callers may use the returned ones on the batches array
        // without another test.
        if (b < 0 || b >= s->batch_count) continue;
        float w = xy_span(&s->batches[b]);
        int32_t at = n;
        while (at > 0 && xy_span(&s->batches[out[at - 1]]) < w) at--;
        // The list is full and this batch is no wider than its last entry.
        if (at >= max) continue;
        // In a full list the shift stops one entry short, so the narrowest batch is overwritten.
        // While there is room, everything from at onward moves down by one.
        int32_t last = n < max ? n : max - 1;
        memmove(out + at + 1, out + at, (size_t)(last - at) * sizeof *out);
        out[at] = b;
        if (n < max) n++;
    }
    return n;
}

// ---------------------------------------------------------------------------
// The report, one static function per group of lines

static void print_classes(FILE* f, const int64_t counts[DRAW_CLASSES]) {
    // Classes with a count of 0 are left out. Each entry starts with a space and no newline is
    // written, because the callers begin the line and end it.
    for (int c = 0; c < DRAW_CLASSES; c++)
        if (counts[c]) fprintf(f, " %s=%ld", kz_scen_class_name((scen_class)c), (long)counts[c]);
}

static void print_counts(FILE* f, const shot_report* r, const draw_stats* d) {
    static const char* const tiers[] = {"baseline (700 m, no vista)", "ordinary (fog-derived, no vista)",
                                        "full (fog-derived + vista) EXPERIMENTAL"};
    // A tier outside 0 to 2 is labelled as ordinary, which keeps the table index in range.
    int tier = r->tier >= 0 && r->tier <= 2 ? r->tier : 1;
    fprintf(f, "frame avg: %.1f ms (vsync on), %d/%d world meshes drawn, %d draw calls\n", r->frame_avg_ms,
            d->world_meshes_drawn, d->world_meshes_total, r->draw_calls);
    fprintf(f, "TIER %s  cutoff %.1f m  far %.1f m\n", tiers[tier], d->cutoff, d->far_distance);
    fprintf(f, "COUNT sky      draws %4d\n", d->sky_draws);
    fprintf(f, "COUNT lights   sources %4d  draws %4d\n", d->light_sources, d->light_draws);
    fprintf(f, "COUNT vista    meshes %5d/%-5d batches %4d/%-4d draws %4d (skipped %d meshes in %d batches)\n",
            d->vista_meshes_drawn, d->vista_meshes_total, d->vista_batches_drawn, d->vista_batches_total,
            d->vista_draws, d->vista_skipped_meshes, d->vista_skipped_batches);
    fprintf(f, "COUNT vista    nearest DRAWN surface %.1f m, nearest REJECTED surface %.1f m (cutoff %.1f m)\n",
            d->vista_nearest_drawn, d->vista_nearest_rejected, d->cutoff);
    fprintf(f, "COUNT ordinary meshes %5d/%-5d batches %4d/%-4d draws %4d\n", d->ordinary_meshes_drawn,
            d->ordinary_meshes_total, d->ordinary_batches_drawn, d->ordinary_batches_total, d->ordinary_draws);
    // What remains of the frame's total after the passes that keep their own count. With 900
    // draws, of which 1 sky, 40 vista, 9 lights and 700 ordinary, 150 are left. glow_draws is not
    // subtracted, since this line includes the glow.
    int others = r->draw_calls - d->sky_draws - d->vista_draws - d->light_draws - d->ordinary_draws;
    fprintf(f, "COUNT car/glow/HUD draws %4d\n", others);
    fprintf(f, "COUNT total    draws %4d\n", r->draw_calls);
    fprintf(f, "visible scenery:");
    print_classes(f, d->visible_class_meshes);
    fputc('\n', f);
}

static void print_bands(FILE* f, const shot_report* r, const draw_stats* d) {
    static const char* const bands[DRAW_BANDS] = {"0-250", "250-700", "700-1000", "1000-1500", "1500-2000", ">2000"};
    // The bands need both the option and a frame whose world pass filled them; otherwise their
    // zeros would look like measured results.
    if (!d->bands_valid || !r->map_audit) return;
    fprintf(f, "BAND policy: fog density %.5f -> ordinary cutoff %.1f m (1%% contribution), far plane %.1f m\n",
            r->fog_density, d->cutoff, d->far_distance);
    for (int b = 0; b < DRAW_BANDS; b++) {
        fprintf(f, "BAND %-10s batches %5ld  meshes %6ld ", bands[b], (long)d->band_batches[b],
                (long)d->band_meshes[b]);
        print_classes(f, d->band_class_meshes[b]);
        fputc('\n', f);
    }
    fprintf(f, "MAP rejected by %.0f m XY distance: %d meshes in %d batches", d->map_reject_distance,
            d->map_rejected_meshes, d->map_rejected_batches);
    print_classes(f, d->map_rejected_class_meshes);
    fputc('\n', f);
}

// Gives 31 columns for values that fit their fields, inside the 34-column cells of the batch
// table. Longer numbers widen the text and shift the row.
static void format_bounds(char* out, size_t size, const float v[3]) {
    snprintf(out, size, "%10.1f %10.1f %9.1f", v[0], v[1], v[2]);
}

static void print_static(FILE* f, const shot_report* r, const draw_stats* d) {
    if (!r->static_capture) return;
    char pass[48];
    capture_pass_label(r->pass, r->pass_first, r->pass_last, pass, sizeof pass);
    // Sky and glow draws count only for the passes that draw them.
    int sky = r->pass == 0 || r->pass == 3 ? d->sky_draws : 0;
    int glow = r->pass == 0 || r->pass == 2 ? d->glow_draws : 0;
    fprintf(f,
            "static: track=%s pass=%s car=(%.3f, %.3f, %.3f) cam=(%.3f, %.3f, %.3f) heading=%.4f frames=%d "
            "world_batches_drawn=%d/%d sky=%d glow=%d\n",
            r->track ? r->track : "", pass, r->car[0], r->car[1], r->car[2], r->camera[0], r->camera[1],
            r->camera[2], r->heading, r->frames, d->world_batches_drawn, d->world_batches_total, sky, glow);
    // The batch table belongs to the opaque pass alone; the other passes end with the static line.
    if (r->pass != 1) return;
    int32_t widest[CAPTURE_WIDEST];
    int32_t n = capture_widest_batches(d, widest, CAPTURE_WIDEST);
    // drawn_count also counts batches beyond the list's capacity, so the printed figure stops at
    // 4096.
    int32_t listed = d->drawn_count < DRAW_LIST_MAX ? d->drawn_count : DRAW_LIST_MAX;
    fprintf(f, "visible opaque batches: %d (widest %d)\n", listed, CAPTURE_WIDEST);
    fprintf(f, "%5s %5s %9s  %-34s %-34s %8s %8s\n", "batch", "nmesh", "texkey", "bbox min XYZ", "bbox max XYZ",
            "XY span", "Zspan");
    for (int32_t i = 0; i < n; i++) {
        // n is 0 when there is no batches array, so the pointer is not used in that case.
        const world_batch* b = &d->batches[widest[i]];
        char lo[64], hi[64];
        format_bounds(lo, sizeof lo, b->bounds_min);
        format_bounds(hi, sizeof hi, b->bounds_max);
        fprintf(f, "%5d %5d  %08x  %-34s %-34s %8.1f %8.1f\n", widest[i], b->mesh_count, b->texture_key, lo, hi,
                xy_span(b), b->bounds_max[2] - b->bounds_min[2]);
    }
}

static void print_car(FILE* f, const shot_report* r) {
    const shot_car* c = r->car_info;
    if (!c) return;
    float pitch, roll;
    // The angles use the heading stored with the car's figures, so it must be from the same moment
    // as body_up.
    capture_chassis_angles(c->body_up, c->heading, &pitch, &roll);
    fprintf(f, "chassis: up(%.3f,%.3f,%.3f) pitch=%+.1fdeg roll=%+.1fdeg  (ground grade %.1fdeg)\n", c->body_up[0],
            c->body_up[1], c->body_up[2], pitch, roll, c->ground_grade_deg);
    fprintf(f, "wheels: radius %.3f m, %.0f RPM, steer %+.1f deg, %.0f km/h\n", r->wheel_radius, r->wheel_rpm,
            r->wheel_steer_deg, r->speed_kmh);
    fprintf(f,
            "profile %-11s R %.3f%s  ride %.3f  hubZ %+.3f  wheelbase %.2f  track %.2f  tyre bottom %+.3f (0=flush)  "
            "clearance %.3f\n",
            c->profile_name, c->wheel_radius, c->radius_estimated ? "*" : "", c->ride, c->hub_z, c->wheelbase,
            c->track, c->tyre_bottom, c->clearance);
}

static void print_traffic(FILE* f, const shot_report* r) {
    if (r->roaming) {
        for (int32_t i = 0; i < r->racer_count; i++) {
            const shot_racer* a = &r->racers[i];
            fprintf(f,
                    "roaming AI %d: (%.1f, %.1f, %.1f)  %.0f km/h  travelled %.1f m  path %s (%d)  spawn attempts %u  "
                    "heading %.2f wait %u  contact %x air %u impact %.2f\n",
                    i, a->pos[0], a->pos[1], a->pos[2], a->speed_kmh, a->travelled, a->path ? a->path : "-",
                    a->path_index, a->spawn_attempts, a->heading, a->wait, a->contact, a->air, a->impact);
        }
        // Printed even when the count is 0, whereas the gap line needs a pair that shares a lane.
        fprintf(f, "roaming AI body overlaps: %d\n", r->overlaps);
        if (r->gap_found) fprintf(f, "roaming AI closest same-lane bumper gap: %.1f m\n", r->gap);
    }
    if (r->follow)
        fprintf(f, "player AI follow: %.1f m, lane offset %.2f m\n", r->follow_travelled, r->follow_lane_offset);
}

// Apart from the counts and the camera line, sections depend on a pointer or flag, so a report
// with few fields set still prints.
void capture_report_print(FILE* f, const shot_report* r) {
    // Takes the place of an absent draw record: the counts print as 0 and the nearest distances as
    // -1. Its drawn list stays uninitialised and is not read, as drawn_count is 0.
    draw_stats empty;
    const draw_stats* d = r->draw;
    if (!d) {
        draw_stats_clear(&empty);
        d = &empty;
    }
    print_counts(f, r, d);
    print_bands(f, r, d);
    fprintf(f, "camera XYZ: (%.1f, %.1f, %.1f)  looking at car (%.1f, %.1f, %.1f)\n", r->camera[0], r->camera[1],
            r->camera[2], r->car[0], r->car[1], r->car[2]);
    print_static(f, r, d);
    if (r->contact) contact_stats_print(f, r->contact);
    print_car(f, r);
    print_traffic(f, r);
    // No "wrote" line for a file that was not written.
    if (r->written)
        fprintf(f, "wrote %s (%dx%d) after driving to (%.0f,%.0f)\n", r->path, r->width, r->height, r->car[0],
                r->car[1]);
}

// Compares all active cars with one another, so the work grows with the square of count. Both
// arrays must hold count entries.
capture_traffic_pairs capture_traffic_measure(const ai_car* cars, const uint8_t* active, int32_t count) {
    capture_traffic_pairs out = {};
    for (int32_t i = 0; i < count; i++) {
        if (!active[i]) continue;
        const chassis_bounds a = ai_car_bounds(&cars[i]);
        const float ax = std::cos(cars[i].heading), ay = std::sin(cars[i].heading);
        for (int32_t j = 0; j < count; j++) {
            if (j == i || !active[j]) continue;
            // Overlap is counted for j > i only, so a pair counts once. The gap below has a
            // direction, from the car behind to the car ahead, and therefore needs both orders.
            if (j > i && phys_ai_overlap(&cars[i], &cars[j])) out.overlaps++;
            // The tests are written as negated comparisons so that a NaN position or heading fails
            // them and the pair is passed over.
            if (!(std::fabs(cars[j].pos[2] - cars[i].pos[2]) <= 2.5f)) continue;
            // A cosine of 0.8 is a difference of about 37 degrees; oncoming cars give about -1 and
            // drop out. The cosine also makes angle wrap-around irrelevant.
            if (!(std::cos(cars[j].heading - cars[i].heading) >= 0.8f)) continue;
            float dx = cars[j].pos[0] - cars[i].pos[0], dy = cars[j].pos[1] - cars[i].pos[1];
            // The offset in the first car's own axes. With heading 0 and the other car 20 m along
            // x and 1 m along y, ahead is 20 and side is 1.
            float ahead = dx * ax + dy * ay, side = -dx * ay + dy * ax;
            const chassis_bounds b = ai_car_bounds(&cars[j]);
            if (!(ahead > 0.0f) || !(std::fabs(side) <= a.y1 + b.y1 + 0.5f)) continue;
            // Centre distance less the x1 of both boxes: 20 m with 2.2 and 2.3 leaves 15.5 m. The
            // result is negative when the cars overlap lengthwise.
            float gap = ahead - a.x1 - b.x1;
            // gap starts at 0, so gap_found has to let the first pair in; a plain minimum would
            // keep the 0.
            if (!out.gap_found || gap < out.gap) out.gap = gap;
            out.gap_found = 1;
        }
    }
    return out;
}
