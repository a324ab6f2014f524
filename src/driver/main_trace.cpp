/*
 * Writes the drivetrain's state as CSV text, one line per step. After trace_open has written the
 * header, each step calls trace_step_begin for the force it starts with and later trace_row, which
 * formats the line and writes it. Both do nothing while the file is null, which is also how a
 * failed write ends tracing. Header and values are matched by position only, so a column added to
 * the name lists needs its put at the same place in body_columns or wheel_columns.
 */
#include "driver/main_trace.h"

#include <errno.h>

#include <cstring>

#include "driver/main_state.h"
#include "physics/drivetrain.h"
#include "physics/physics.h"
#include "platform/platform_files.h"

drive_trace g_trace;

// 49 names: trace_format_row writes the first three itself and body_columns the other 46.
static const char k_body_header[] =
    "tick,active,race_state,pedal,steer,handbrake,x,y,z,heading,host_vx,host_vy,body_vx,body_vy,body_vz,"
    "exported_forward,exported_speed,rpm,gear,target_gear,clutch,engagement,shaft_omega,engine_torque,feedback,"
    "throttle,service_brake,shaped_handbrake,reverse,contact_mask,ride_mask,ride_vz,pitch,roll,pitch_rate,"
    "roll_rate,incoming_fx,incoming_fy,incoming_fz,prepared_fx,prepared_fy,prepared_fz,prepared_mx,prepared_my,"
    "prepared_mz,ground_fraction,walls,rails,vehicle_contact";

static const char* const k_wheel_names[TRACE_WHEEL_COLUMNS] = {
    "contact", "load", "travel", "travel_rate", "surface", "locked", "omega", "direction", "torque",
    "smooth_torque", "vx", "vy", "slip", "gripping", "long_force", "lat_force", "service_torque",
    "handbrake_torque", "world_fx", "world_fy", "world_fz"};

// The longest header: the body columns and 84 wheel names of at most
// ",wheelN_" + 16 characters.
enum { TRACE_HEADER_MAX = sizeof k_body_header + 4 * TRACE_WHEEL_COLUMNS * 26 + 2 };

// Built on the first call and kept in static storage, with an empty first character meaning not
// built yet. A wheel column takes at most 24 characters (handbrake_torque has 16 after the prefix)
// of the 26 reserved, so n stays inside the buffer and `sizeof text - n` cannot wrap.
const char* trace_header(void) {
    static char text[TRACE_HEADER_MAX];
    if (!text[0]) {
        size_t n = (size_t)snprintf(text, sizeof text, "%s", k_body_header);
        for (int w = 0; w < 4; w++)
            for (const char* name : k_wheel_names) n += (size_t)snprintf(text + n, sizeof text - n, ",wheel%d_%s", w, name);
        snprintf(text + n, sizeof text - n, "\n");
    }
    return text;
}

// ---------------------------------------------------------------------------
// Rows

namespace {

// The write position in a row; left includes the terminator's byte. Once fits is 0 it stays 0, so
// callers check it once at the end.
struct row_out {
    char* at;
    size_t left;
    int fits;
};

void put(row_out* r, double v) {
    if (!r->fits) return;
    // Nine significant digits are enough to read a float back exactly. A result equal to left has
    // already lost a character to the terminator: 1.25 needs 5 characters and fails with left at
    // 5.
    int n = snprintf(r->at, r->left, ",%.9g", v);
    if (n < 0 || (size_t)n >= r->left) {
        r->fits = 0;
        return;
    }
    r->at += n;
    r->left -= (size_t)n;
}

void put3(row_out* r, const float v[3]) {
    for (int k = 0; k < 3; k++) put(r, v[k]);
}

void body_columns(row_out* r, const trace_step* in, const float incoming[3]) {
    const drive_state* s = in->drive;
    const drive_engine* e = &s->engine;
    const ride_state* ride = in->ride;
    static const ride_state no_ride = {};
    // Zeros stand in for a missing ride, so the row keeps its column count.
    if (!ride) ride = &no_ride;
    put(r, in->pedal);
    put(r, in->steer);
    put(r, in->handbrake);
    put3(r, in->pos);
    put(r, in->heading);
    // Metres per tick to metres per second: 0.5 becomes 30.
    put(r, in->vel[0] * 60.0);
    put(r, in->vel[1] * 60.0);
    put3(r, s->body.velocity);
    put(r, s->s5.ct.summary.forward_speed);
    put(r, s->s5.ct.summary.speed);
    put(r, stage1_drive_rpm(s));
    put(r, stage1_drive_gear(s));
    put(r, e->target - 1);
    put(r, e->clutch);
    put(r, e->engagement);
    put(r, e->w_e);
    // The torque is only computed from an initialised drivetrain; before that the column is 0.
    put(r, s->initialised ? drv_engine_torque(s) : 0.0);
    put(r, e->feedback);
    put(r, e->throttle);
    put(r, e->brake);
    put(r, e->handbrake);
    put(r, s->reverse_mode);
    put(r, (double)s->s5.ct.summary.mask);
    put(r, ride->contact_mask);
    put(r, ride->vz);
    put(r, ride->pitch);
    put(r, ride->roll);
    put(r, ride->pitch_rate);
    put(r, ride->roll_rate);
    put3(r, incoming);
    put3(r, s->body.last_force);
    put3(r, s->body.last_torque);
    // The share of the four wheels: 3 contacts give 0.75.
    put(r, s->tyres.contacts / 4.0);
    put(r, in->walls);
    put(r, in->rails);
    put(r, in->vehicle_contact);
}

// Gathers one wheel's values from several parts of the drivetrain state, all under the same index
// w, in the order of k_wheel_names.
void wheel_columns(row_out* r, const drive_state* s, int w) {
    const drive_wheel* d = &s->wheel[w];
    const wheel_env* e = &s->env.w[w];
    const wheel_contact* c = &s->s5.ct.wheel[w];
    put(r, e->contact);
    put(r, e->load);
    put(r, c->travel);
    put(r, c->travel_speed);
    put(r, s->s5.surface[w]);
    put(r, s->brakes.lock[w]);
    put(r, d->spin);
    put(r, d->direction);
    put(r, d->torque);
    put(r, d->avg_torque);
    put(r, e->forward);
    put(r, e->lateral);
    put(r, d->slip);
    put(r, d->force_active);
    put(r, d->fx);
    put(r, d->fy);
    put(r, s->brakes.torque[w]);
    put(r, s->brakes.hb_torque[w]);
    put3(r, s->s5.wheel_force[w]);
}

}  // namespace

int trace_format_row(char* out, size_t size, uint64_t tick, const trace_step* in, const float incoming[3]) {
    int n = snprintf(out, size, "%llu,%d,%d", (unsigned long long)tick, in->active, in->race_state);
    if (n < 0 || (size_t)n >= size) return -1;
    row_out r = {out + n, size - (size_t)n, 1};
    body_columns(&r, in, incoming);
    for (int w = 0; w < 4; w++) wheel_columns(&r, in->drive, w);
    // Two bytes are needed, for the newline and the terminator. The returned length counts the
    // newline but not the terminator.
    if (!r.fits || r.left < 2) return -1;
    r.at[0] = '\n';
    r.at[1] = 0;
    return (int)(r.at + 1 - out);
}

// ---------------------------------------------------------------------------
// The file

// The stream's error, or EIO when the library left errno unset.
static int stream_errno(void) { return errno ? errno : EIO; }

// Clears the record without closing anything, so it must not hold an open file. file is set only
// after the header has reached the stream without error, so a failure leaves tracing off.
int trace_open(drive_trace* t, const char* path) {
    memset(t, 0, sizeof *t);
    snprintf(t->path, sizeof t->path, "%s", path);
    FILE* f = fopen(path, "w");
    if (!f) {
        fprintf(stderr, "Cannot start drivetrain trace: %s\n", path);
        return 0;
    }
    // Flushed at once: the check after the header sees a full disk too.
    fputs(trace_header(), f);
    if (fflush(f) != 0 || ferror(f)) {
        fprintf(stderr, "Cannot start drivetrain trace: %s\n", path);
        fclose(f);
        return 0;
    }
    t->file = f;
    return 1;
}

// Copied because the row is written later in the step, when the drivetrain may hold a new force.
void trace_step_begin(drive_trace* t, const drive_state* drive) {
    if (!t->file || !drive) return;
    memcpy(t->incoming, drive->s5.force, sizeof t->incoming);
}

static void write_failed(drive_trace* t, int err) {
    fprintf(stderr, "Driving trace write failed: %s: %s\n", t->path, strerror(err));
    fclose(t->file);
    t->file = nullptr;
}

void trace_row(drive_trace* t, const trace_step* in) {
    if (!t->file || !in->drive) return;
    char row[8192];
    int n = trace_format_row(row, sizeof row, t->tick, in, t->incoming);
    // Cleared so that stream_errno cannot report an error left by an earlier call.
    errno = 0;
    // n is tested first: cast to size_t, -1 would become a huge length.
    if (n < 0 || fwrite(row, 1, (size_t)n, t->file) != (size_t)n || ferror(t->file)) {
        write_failed(t, n < 0 ? EOVERFLOW : stream_errno());
        return;
    }
    // The first flush comes with tick 59, the 60th row; up to 59 rows can be waiting in the buffer
    // between flushes.
    if ((t->tick + 1) % TRACE_FLUSH_ROWS == 0 && fflush(t->file) != 0) {
        write_failed(t, stream_errno());
        return;
    }
    t->tick++;
}

// file is cleared before closing, so a second call finds nothing to do and returns 1. That is also
// the result after a failed write, which was reported when it happened.
int trace_close(drive_trace* t) {
    if (!t->file) return 1;
    FILE* f = t->file;
    t->file = nullptr;
    int err = pfile_close_stream(f);
    if (err) fprintf(stderr, "Driving trace close failed: %s: %s\n", t->path, strerror(err));
    return !err;
}

// ---------------------------------------------------------------------------
// The run

int trace_startup(main_run* run) {
    const char* path = run->opt.drivetrain_trace;
    if (!path) return MAIN_NEXT;
    if (!trace_open(&g_trace, path)) return 1;
    printf("Driving trace: %s (manual controls remain active)\n", path);
    return MAIN_NEXT;
}

void trace_shutdown(main_run*) { trace_close(&g_trace); }
