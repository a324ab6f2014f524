/*
 * Measures cars from their geometry files and prints two reports about them. measure_car is the
 * shared first step: it loads a car's meshes, derives its body box and wheel stance, and looks up
 * its powertrain record in the global car data. vehicle_compare turns the measures of two cars
 * into physics ratios and drives both through the same straight and turning runs, while
 * fleet_census prints a row per measured car and collects four figures for the closing medians.
 * Both load the global data once, pass it to each lookup and free it at the end.
 */
#include "driver/main_report_fleet.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/kz_car.h"
#include "data/kz_cartable.h"
#include "data/kz_mesh.h"
#include "data/resource.h"

// One car as the reports measure it.
struct fleet_car {
    int32_t built;  // the geometry read and gave meshes
    car_profile profile;
    wheel_config stance;
    float length, width, height;
    float wheelbase, track, tyre;
    int32_t has_source;
    vehicle_source source;
};

// Reads and measures a car; 0 when its geometry cannot be read (the path is
// left in path).
static int measure_car(const char* dir, const char* name, const uint8_t* global, int32_t global_len, fleet_car* out,
                       char* path, size_t path_size) {
    *out = fleet_car{};
    snprintf(path, path_size, "%s/CARS/%s/GEOMETRY.BIN", dir, name);
    int32_t len = 0;
    uint8_t* geo = kz_read_file(path, &len);
    if (!geo) return 0;
    scene sc = {};
    kz_load_car_colored(geo, len, &sc, nullptr, 0, nullptr, 0);
    // An unreadable file returns 0, but a readable one without meshes returns 1 with built still
    // 0, so callers have to test both.
    if (sc.count > 0) {
        out->built = 1;
        float brake = kz_car_brake_radius(geo, 0, len);
        kz_car_profile(&sc, name, brake, &out->profile);
        wheel_config_for(&out->stance, name, &out->profile, global, global_len, nullptr);
        const car_profile* p = &out->profile;
        out->length = p->body_max_x - p->body_min_x;
        out->width = p->body_max_y - p->body_min_y;
        out->height = p->body_max_z - p->body_min_z;
        // Axle positions lie along x with the front at the larger value: 1.3 and -1.2 give a
        // wheelbase of 2.5.
        out->wheelbase = out->stance.front_axle_x - out->stance.rear_axle_x;
        out->track = out->stance.front_track;
        out->tyre = p->tyre_width;
        // Without the global data the lookup is skipped and the car counts as having no record.
        out->has_source = global ? kz_global_physics_attr(global, global_len, name, &out->source) : 0;
    }
    kz_free_scene(&sc);
    free(geo);
    return 1;
}

// ---------------------------------------------------------------------------
// Vehicle comparison

static void print_powertrain(const vehicle_source* s) {
    printf("             power kW stock/L1/L2/L3");
    for (int l = 0; l < 4; l++) printf(" %.1f", source_peak_kw(s, l));
    // Each level has 9 consecutive gearbox values, so level 2 starts 18 past VS_GEARBOX;
    // VS_GB_FINAL picks the one printed after the slash.
    printf("; gearbox");
    for (int l = 0; l < 4; l++)
        printf(" %d/%.3f", vehicle_source_gear_count(s, l), s->v[VS_GEARBOX + 9 * l + VS_GB_FINAL]);
    printf("\n");
}

// Takes the ratios from the powertrain record when the car has one, else from the measured body
// alone. The ratios made from all-zero measures are the fallback: they are returned when the car
// cannot be read or has no meshes, and vehicle_compare still drives that car with them.
static vehicle_ratios compare_ratios(const char* dir, const char* name, const uint8_t* global, int32_t global_len) {
    vehicle_ratios r = phys_vehicle_from_geometry(0, 0, 0, 0, 0, 0);
    fleet_car car;
    char path[4096];
    if (!measure_car(dir, name, global, global_len, &car, path, sizeof path)) {
        printf("  %s: cannot read %s\n", name, path);
        return r;
    }
    if (!car.built) return r;
    if (car.has_source)
        r = phys_vehicle_from_source(&car.source, 0, 0, car.height, car.wheelbase, car.track, car.tyre);
    else
        r = phys_vehicle_from_geometry(car.length, car.width, car.height, car.wheelbase, car.track, car.tyre);
    printf("  %-10s body %.3f x %.3f x %.3f  wb %.3f track %.3f tyre %.3f\n", name, car.length, car.width, car.height,
           car.wheelbase, car.track, car.tyre);
    printf("             factors accel %.4f brake %.4f steer %.4f lat %.4f pitch %.4f roll %.4f\n", r.accel, r.brake,
           r.steer, r.lat, r.pitch_load, r.roll_load);
    printf("             source %s\n", car.has_source ? "GLOBALB powertrain" : "geometry fallback");
    print_car_source(global, global_len, name);
    if (car.has_source) print_powertrain(&car.source);
    return r;
}

// speed is in metres per tick at 60 ticks a second, so 100 km/h is about 0.463. Ticks count from
// 1, which leaves 0 free to mean not reached yet; tick 330 becomes 5.5 s. top_kmh is the speed
// after the last tick, 60 s into the run.
static void straight_run(const vehicle_ratios* r, compare_run* out) {
    float pos[3] = {}, vel[2] = {}, heading = 0.0f, speed = 0.0f;
    int reached = 0;
    for (int tick = 1; tick <= COMPARE_STRAIGHT_TICKS; tick++) {
        phys_car_step(pos, vel, &heading, &speed, 1.0f, 0.0f, 0, &PHYS_SURF_ROAD, r);
        if (!reached && speed * 60.0f * 3.6f >= 100.0f) reached = tick;
    }
    out->t100 = reached ? (float)reached / 60.0f : -1.0f;
    out->top_kmh = speed * 60.0f * 3.6f;
}

// Velocity and speed must start equal, along x to match heading 0, so that the car enters already
// rolling. The summed step lengths approximate the arc, and arc over angle turned is the radius:
// 30 m over 1.5 rad gives 20 m. A heading of 0.0001 or less reports 0 instead of dividing by
// almost nothing.
static void turn_run(const vehicle_ratios* r, compare_run* out) {
    float pos[3] = {}, vel[2] = {COMPARE_TURN_SPEED, 0.0f}, heading = 0.0f, speed = COMPARE_TURN_SPEED;
    float path = 0.0f, slide = 0.0f;
    for (int tick = 0; tick < COMPARE_TURN_TICKS; tick++) {
        float x = pos[0], y = pos[1];
        slide = phys_car_step(pos, vel, &heading, &speed, 1.0f, 1.0f, 0, &PHYS_SURF_ROAD, r);
        path += sqrtf((pos[0] - x) * (pos[0] - x) + (pos[1] - y) * (pos[1] - y));
    }
    out->yaw = heading;
    out->radius = heading > 0.0001f ? path / heading : 0.0f;
    out->slide = slide;
}

void compare_drive(const vehicle_ratios* ratios, compare_run* out) {
    *out = compare_run{};
    straight_run(ratios, out);
    turn_run(ratios, out);
}

int vehicle_compare(const char* data_dir, const char* car_a, const char* car_b) {
    int32_t global_len = 0;
    uint8_t* global = load_global_car_data(data_dir, &global_len);
    printf("MILESTONE: 121  vehicle comparison on flat ROAD (identical inputs)\n");
    const char* names[2] = {car_a, car_b};
    vehicle_ratios r[2];
    for (int i = 0; i < 2; i++) r[i] = compare_ratios(data_dir, names[i], global, global_len);
    printf("  %-10s %10s %10s %12s %12s %10s\n", "car", "0-100 s", "top km/h", "turn rad m", "yaw 2s deg", "slide");
    for (int i = 0; i < 2; i++) {
        compare_run run;
        compare_drive(&r[i], &run);
        printf("  %-10s %10.3f %10.2f %12.2f %12.2f %10.5f\n", names[i], run.t100, run.top_kmh, run.radius,
               run.yaw * 57.29578f, run.slide);
    }
    free(global);
    printf("\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Fleet census

struct fleet_figure {
    const char* name;
    float values[FLEET_MAX_CARS];
    int n;
};

static int cmp_float(const void* a, const void* b) {
    float x = *(const float*)a, y = *(const float*)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Sorts the values in place, so the minimum and maximum are the two ends. The median is element n
// / 2: the third of 5 values, and the upper of the two middle ones of 4.
static void print_median(fleet_figure* f) {
    if (f->n == 0) {
        // Nothing was measured: no figure to show.
        printf("  median %-16s -   (min - max -, n=0)\n", f->name);
        return;
    }
    qsort(f->values, (size_t)f->n, sizeof(float), cmp_float);
    printf("  median %-16s %.4f   (min %.4f max %.4f, n=%d)\n", f->name, f->values[f->n / 2], f->values[0],
           f->values[f->n - 1], f->n);
}

int fleet_census(const char* data_dir) {
    static char names[FLEET_MAX_CARS][RES_NAME_LEN];
    int count = res_list_cars(data_dir, names, FLEET_MAX_CARS, nullptr, nullptr);
    int32_t global_len = 0;
    uint8_t* global = load_global_car_data(data_dir, &global_len);
    printf("MILESTONE: 121  fleet geometry census  (%d cars)\n", count);
    printf("  %-14s %7s %7s %7s %9s %7s %7s %8s %8s\n", "car", "len", "wid", "hgt", "volume", "wheelR", "wheelW",
           "axleWB", "trackF");
    // Static keeps the value arrays off the stack, and means n has to be set to 0 again on each
    // call.
    static fleet_figure fig[4];
    const char* fig_names[4] = {"body volume", "axle wheelbase", "front track", "tyre width"};
    for (int k = 0; k < 4; k++) {
        fig[k].name = fig_names[k];
        fig[k].n = 0;
    }
    int powertrains = 0, shapes = 0;
    for (int i = 0; i < count; i++) {
        fleet_car car;
        char path[4096];
        // A skipped car adds no figures but stays in count, so a median's n can be lower than the
        // total after the slash in the record lines.
        if (!measure_car(data_dir, names[i], global, global_len, &car, path, sizeof path) || !car.built) continue;
        powertrains += car.has_source;
        float volume = car.length * car.width * car.height;
        printf("  %-14s %7.3f %7.3f %7.3f %9.3f %7.3f %7.3f %8.3f %8.3f\n", names[i], car.length, car.width,
               car.height, volume, car.profile.wheel_radius, car.profile.tyre_width, car.wheelbase, car.track);
        shapes += print_car_source(global, global_len, names[i]);
        // The order must match fig_names, since k alone ties a value to its label.
        const float v[4] = {volume, car.wheelbase, car.track, car.tyre};
        for (int k = 0; k < 4; k++) fig[k].values[fig[k].n++] = v[k];
    }
    for (int k = 0; k < 4; k++) print_median(&fig[k]);
    printf("  GLOBALB powertrain/upgrade records %d/%d\n", powertrains, count);
    printf("  GLOBALB dimensions/inertia records %d/%d (diagnostic; traffic values may be shared)\n", shapes, count);
    free(global);
    return 0;
}
