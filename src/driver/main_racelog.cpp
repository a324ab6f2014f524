/*
 * Records a race or free roam as CSV rows: a header, PLAYER and CAR samples, contacts on the ticks
 * they happen, problem marks, and RESULT and END rows at the close. race_log_startup must run
 * first and race_log_shutdown last. Between them race_log_session turns the request flags in
 * dbg_state into start, mark, flush and stop, while race_log_tick adds the rows of one simulation
 * step. They share log->file: null means no recording, the row writers then do nothing, and a
 * failed write sets it to null, so callers can carry on without checking each write.
 */
#include "driver/main_racelog.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "driver/main_debug.h"
#include "physics/physics.h"
#include "platform/platform_files.h"

// The race_state value at which race_log_tick takes a last sample and closes the recording.
enum { RACE_OVER_STATE = 2 };

static void set_status(race_log* log, const char* text) { snprintf(log->status, sizeof log->status, "%s", text); }

// Bounded copy: the source may fill its buffer without a terminator.
static void copy_name(char* out, size_t size, const char* text, size_t source_size) {
    // strnlen stops at source_size, so a completely filled source is not read past its end. Null
    // text gives an empty name.
    size_t n = text ? strnlen(text, source_size) : 0;
    // Room is kept for the terminator: ten characters into an eight-byte buffer keep seven. size
    // must be at least 1, or this subtraction wraps around.
    if (n >= size) n = size - 1;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

// A write or flush failed: the file is given up without an END row.
static void fail(race_log* log, int err) {
    fclose(log->file);
    // From here on the row writers return at once and loops that test log->file end, so one
    // failure gives one message instead of one for each row.
    log->file = nullptr;
    set_status(log, "Recording stopped: file write failed");
    fprintf(stderr, "race log: writing %s failed: %s; recording stopped\n", log->path, strerror(err));
}

// The format string supplies its own separators and line end, so one row can be built from several
// calls with race_log_text in between.
void race_log_write(race_log* log, const char* fmt, ...) {
    if (!log->file) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(log->file, fmt, ap);
    va_end(ap);
    // ferror also catches a failure left by an earlier write, since buffered output can fail later
    // than the call that produced it.
    if (n < 0 || ferror(log->file)) fail(log, errno);
}

// Writes one quoted CSV field; null becomes an empty field "". A quote inside is doubled, so a"b
// is written as "a""b".
void race_log_text(race_log* log, const char* text) {
    FILE* f = log->file;
    if (!f) return;
    int bad = putc('"', f) == EOF;
    for (const char* c = text ? text : ""; *c && !bad; c++) {
        // A line break would split the row for readers that work line by line, so it becomes a
        // space.
        char ch = *c == '\r' || *c == '\n' ? ' ' : *c;
        if (ch == '"') bad = putc('"', f) == EOF;
        if (!bad) bad = putc(ch, f) == EOF;
    }
    if (!bad) bad = putc('"', f) == EOF;
    if (bad) fail(log, errno);
}

// Returns 1 only when a file is open and its buffer went out without error. On failure the file is
// already closed and the status set, so the caller must not touch log->file again.
int race_log_flush(race_log* log) {
    if (!log->file) return 0;
    if (fflush(log->file) != 0 || ferror(log->file)) {
        fail(log, errno);
        return 0;
    }
    return 1;
}

// The data must be on disk before the log counts as saved: the sync and the
// close are where a full disk or a lost device shows.
static int close_checked(FILE* f, int* err) {
    *err = 0;
    // EINVAL means the target does not support syncing, for example a pipe, and is not counted as
    // lost data.
    if (fsync(fileno(f)) != 0 && errno != EINVAL) *err = errno;
    // The close runs even after a failed sync, so the handle is released either way; the first
    // error is the one reported.
    if (fclose(f) != 0 && !*err) *err = errno;
    return *err == 0;
}

// Does nothing without an open file, so callers may stop unconditionally. The counts in log stay
// readable until the next recording clears them.
void race_log_stop(race_log* log) {
    if (!log->file) return;
    race_log_write(log, "END,%ld,%ld,%ld\n", (long)log->ticks, (long)log->samples, (long)log->marks);
    // If the END row or the flush failed, fail() has already closed the file and set its own
    // status, which must not be replaced by "Saved".
    if (!race_log_flush(log)) return;
    FILE* f = log->file;
    log->file = nullptr;
    int err;
    if (!close_checked(f, &err)) {
        set_status(log, "File close failed");
        fprintf(stderr, "race log: closing %s failed: %s\n", log->path, strerror(err));
        return;
    }
    snprintf(log->status, sizeof log->status, "Saved %ld samples and %ld problem marks", (long)log->samples,
             (long)log->marks);
}

// Builds the name by putting folder in front exactly as given, so it must end with its own
// separator. Event 7 with counter 3 ends in "-event-7-3.csv"; a negative event id is written as 0.
// Returns 0 when the name does not fit.
int race_log_file_name(char* out, size_t size, const char* folder, time_t now, int32_t event_id, uint32_t counter) {
    char when[32];
    struct tm local;
    if (!localtime_r(&now, &local) || strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local) == 0)
        snprintf(when, sizeof when, "%ld", (long)now);
    int n = snprintf(out, size, "%srace-log-%s-event-%d-%u.csv", folder ? folder : "", when,
                     event_id < 0 ? 0 : event_id, counter);
    // snprintf returns the length it wanted, so a result equal to size already means the last
    // character was cut off.
    return n >= 0 && (size_t)n < size;
}

// Without a player the rows read as free roam at the origin.
static const race_log_player* player_of(const race_log_player* p) {
    static const race_log_player outside = [] {
        race_log_player o = {};
        o.event_id = -1;
        o.race_state = 1;
        return o;
    }();
    return p ? p : &outside;
}

// Free roam is a negative id in memory but 0 in the rows.
static int32_t row_event(const race_log_player* p) { return p->event_id < 0 ? 0 : p->event_id; }

// ---------------------------------------------------------------------------
// Starting a recording

// Creates the next free name; a name already taken (another run started in
// the same second, or an older file) moves the counter on. fd, or -1 with
// the status set.
static int create_file(race_log_state* st, const char* folder, time_t now, int32_t event_id, char* name,
                       size_t size) {
    for (int tries = 0;; tries++) {
        int fd = pfile_create_new(name);
        if (fd >= 0) return fd;
        // Only a taken name is worth another try; other errors would hit the next name too. At
        // most RACE_LOG_NAME_TRIES names are tried.
        if (errno != EEXIST || tries + 1 >= RACE_LOG_NAME_TRIES) break;
        st->counter++;
        // Rewrites the caller's buffer, so after success it holds the name that was really
        // created. A counter going from 9 to 10 adds a digit, so the length is checked again.
        if (!race_log_file_name(name, size, folder, now, event_id, st->counter)) {
            set_status(&st->log, "Log path is too long");
            return -1;
        }
    }
    set_status(&st->log, "Cannot open log file");
    return -1;
}

// The column lists repeat the field order of write_player and write_cars by hand; a field added
// there must be added here too.
static void write_header(race_log* log, const dbg_state* dbg, const race_log_frame_input* in) {
    const race_log_player* p = player_of(in->player);
    race_log_write(log, "TARVEX_RACE_LOG,1,60Hz simulation,10Hz samples\n");
    race_log_write(log, "SESSION,%d,%d,%d,%.1f,%d,", row_event(p), in->race_mode, p->event_id < 0 ? 0 : in->solo,
                   (double)dbg->opponent_pace, dbg->traffic_wanted);
    race_log_text(log, in->track);
    race_log_write(log, ",");
    race_log_text(log, in->car);
    race_log_write(log, "\n");
    race_log_write(log,
                   "PLAYER columns: tick,seconds,event,state,gate,lap,x,y,z,heading,kmh,throttle,steer,wheels,"
                   "groundZ,surface,walls,vehicleHit,frameMs,dragLane,gear,rpm,failed,asset\n");
    race_log_write(log,
                   "CAR columns: tick,id,role,x,y,z,heading,kmh,targetKmh,wheels,visible,segment,error,blocked,"
                   "failed,gate,respawns,stopReason\n");
}

// Returns 1 when the recording is running with its header flushed. A name that is too long leaves
// a running recording untouched, while a later failure comes after that recording has been
// stopped.
int race_log_begin(race_log_state* st, const char* folder, const dbg_state* dbg, const race_log_frame_input* in) {
    race_log* log = &st->log;
    const race_log_player* p = player_of(in->player);
    st->counter++;
    char name[RACE_LOG_PATH];
    if (!race_log_file_name(name, sizeof name, folder, in->now, p->event_id, st->counter)) {
        set_status(log, "Log path is too long");
        return 0;
    }
    // Must come before the memset below, which would otherwise lose the open file and the counts
    // for its END row.
    race_log_stop(log);
    int fd = create_file(st, folder, in->now, p->event_id, name, sizeof name);
    if (fd < 0) return 0;
    FILE* f = fdopen(fd, "ab");
    if (!f) {
        close(fd);
        unlink(name);  // created empty just now, by us alone
        set_status(log, "Cannot open log file");
        return 0;
    }
    memset(log, 0, sizeof *log);
    log->file = f;
    memcpy(log->path, name, sizeof log->path);
    set_status(log, "Recording");
    write_header(log, dbg, in);
    // Brings out a write error at once: fail() then nulls the file and the return value below
    // becomes 0.
    race_log_flush(log);
    // Remembered so race_log_session can notice a change of event; -1 switches that check off for
    // free roam.
    st->event_id = p->event_id < 0 ? -1 : p->event_id;
    return log->file != nullptr;
}

// ---------------------------------------------------------------------------
// Rows

static const char* role_of(const race_log_car* c) { return c->opponent ? "opponent" : "traffic"; }

static void write_cars(race_log* log, const race_log_car* cars, int32_t count) {
    for (int32_t i = 0; cars && i < count && log->file; i++) {
        const race_log_car* c = &cars[i];
        int op = c->opponent != 0;
        race_log_write(log, "CAR,%ld,%d,%s,%.3f,%.3f,%.3f,%.5f,%.2f,%.2f,%d,%d,%d,%.3f,%d,%d,%d,%u,%d\n",
                       (long)log->ticks, c->id, role_of(c), (double)c->x, (double)c->y, (double)c->z,
                       (double)c->heading, (double)c->kmh, (double)c->target_kmh, c->wheels, c->visible, c->segment,
                       (double)c->error, op ? c->blocked : 0, op ? c->failed : 0, op ? c->gate : 0, c->respawns,
                       c->stop_reason);
    }
}

static void write_player(race_log* log, const race_log_player* p) {
    long t = log->ticks;
    race_log_write(log,
                   "PLAYER,%ld,%.3f,%d,%d,%d,%d,%.3f,%.3f,%.3f,%.5f,%.2f,%.3f,%.3f,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%d,"
                   "%.1f,%d,",
                   t, t / 60.0, row_event(p), p->race_state, p->next_gate, p->lap, (double)p->x, (double)p->y,
                   (double)p->z, (double)p->heading, (double)p->kmh, (double)p->throttle, (double)p->steer, p->wheels,
                   (double)p->ground_z, p->surface, p->walls, (double)p->vehicle_hit, (double)p->frame_ms,
                   (double)p->drag_lane, p->gear, (double)p->rpm, p->failed);
    race_log_text(log, p->ground_mesh);
    race_log_write(log, "\n");
}

// Called on every recorded tick, not just sampled ones, so a short hit between two samples still
// shows.
static void write_contacts(race_log* log, const race_log_tick_input* in, const race_log_player* p) {
    long t = log->ticks;
    if (p->walls > 0 || p->vehicle_hit > 0.0f)
        race_log_write(log, "CONTACT,%ld,%d,%.3f,%.3f,%.3f,%.3f,%.3f\n", t, p->walls, (double)in->wall_impact,
                       (double)p->vehicle_hit, (double)p->x, (double)p->y, (double)p->z);
    int32_t rows = in->walls ? in->wall_rows : 0;
    // Limits the WALL rows of one tick, so a pile of contacts cannot flood the log.
    if (rows > RACE_LOG_WALL_ROWS) rows = RACE_LOG_WALL_ROWS;
    for (int32_t i = 0; i < rows && log->file; i++) {
        const wall_contact* w = &in->walls[i];
        race_log_write(log, "WALL,%ld,%d,%d,%.3f,%.3f,%.4f,%.4f,%.4f,%.3f,", t, w->mesh, w->triangle, (double)w->x,
                       (double)w->y, (double)w->nx, (double)w->ny, (double)w->penetration, (double)w->span);
        race_log_text(log, in->wall_meshes ? in->wall_meshes[i] : nullptr);
        race_log_write(log, "\n");
    }
}

void race_log_tick(race_log* log, const race_log_tick_input* in) {
    if (!log->file) return;
    const race_log_player* p = player_of(in->player);
    // Counted before the rows are written, so the first step of a recording is tick 1.
    log->ticks++;
    write_contacts(log, in, p);
    int over = p->race_state == RACE_OVER_STATE;
    // The end of the race forces a sample, so the final state is logged even between two sample
    // ticks.
    if (log->ticks % RACE_LOG_SAMPLE_TICKS == 0 || over) {
        write_player(log, p);
        write_cars(log, in->cars, in->car_count);
        log->samples++;
    }
    if (log->ticks % RACE_LOG_FLUSH_TICKS == 0) race_log_flush(log);
    if (over) {
        race_log_write(log, "RESULT,%ld,%d,%d\n", (long)log->ticks, in->place, p->failed);
        // Closing here makes later ticks return at the top, so RESULT is written once even while
        // the race stays over.
        race_log_stop(log);
    }
}

// ---------------------------------------------------------------------------
// The frame's session

static void mark_problem(race_log* log, const dbg_state* dbg, const race_log_frame_input* in) {
    if (!log->file) {
        set_status(log, "Start recording before marking a problem");
        return;
    }
    const race_log_player* p = player_of(in->player);
    race_log_mark m = {};
    m.tick = log->ticks;
    m.x = p->x, m.y = p->y, m.z = p->z;
    m.kmh = p->kmh;
    m.event_id = row_event(p);
    m.next_gate = p->next_gate;
    copy_name(m.mesh, sizeof m.mesh, p->ground_mesh, SIZE_MAX);
    copy_name(m.note, sizeof m.note, dbg->race_log_note, sizeof dbg->race_log_note);
    race_log_write(log, "MARK,%ld,%.3f,%d,%d,%.3f,%.3f,%.3f,%.2f,", (long)m.tick, m.tick / 60.0, m.event_id,
                   m.next_gate, (double)m.x, (double)m.y, (double)m.z, (double)m.kmh);
    race_log_text(log, m.mesh);
    race_log_write(log, ",");
    race_log_text(log, m.note);
    race_log_write(log, "\n");
    // The mark enters the ring and the count only once its row is flushed.
    if (race_log_flush(log)) {
        // Indexed before the count goes up: the first mark sits in slot 0 but is number 1 in the
        // status and the MARKCAR rows. When the ring is full, the oldest mark is overwritten.
        log->ring[log->marks % RACE_LOG_RING] = m;
        log->marks++;
        snprintf(log->status, sizeof log->status, "Problem #%ld marked and saved", (long)log->marks);
    }
    for (int32_t i = 0; in->cars && i < in->car_count && log->file; i++) {
        const race_log_car* c = &in->cars[i];
        race_log_write(log, "MARKCAR,%ld,%ld,%d,%s,%.3f,%.3f,%.3f,%.5f,%.2f,%.2f,%d,%d,%.3f,%d\n", (long)log->marks,
                       (long)m.tick, c->id, role_of(c), (double)c->x, (double)c->y, (double)c->z, (double)c->heading,
                       (double)c->kmh, (double)c->target_kmh, c->wheels, c->segment, (double)c->error,
                       c->opponent ? c->blocked : 0);
    }
    race_log_flush(log);
}

void race_log_session(race_log_state* st, dbg_state* dbg, const race_log_frame_input* in) {
    race_log* log = &st->log;
    const race_log_player* p = player_of(in->player);
    // A recording begun in event 7 ends as soon as the player's event is another one or none. It
    // comes before the start request, so a new recording asked for in the same frame is not cut
    // off.
    if (log->file && st->event_id >= 0 && p->event_id != st->event_id) race_log_stop(log);
    if (dbg->race_log_start_request) {
        dbg->race_log_start_request = 0;
        race_log_begin(st, st->folder, dbg, in);
    }
    // Handled after start and before stop, so requests raised together in one frame still place
    // the mark inside the recording.
    if (dbg->race_log_mark_request) {
        dbg->race_log_mark_request = 0;
        mark_problem(log, dbg, in);
    }
    if (dbg->race_log_flush_request) {
        dbg->race_log_flush_request = 0;
        race_log_flush(log);
    }
    if (dbg->race_log_stop_request) {
        dbg->race_log_stop_request = 0;
        race_log_stop(log);
    }
}

// Closes the old recording now but only requests the new one; the next race_log_session opens it,
// with that frame's player data.
void race_log_race_start(race_log_state* st, dbg_state* dbg) {
    race_log_stop(&st->log);
    if (dbg->race_log_auto) dbg->race_log_start_request = 1;
}

// ---------------------------------------------------------------------------
// The run

void race_log_startup(race_log_state* st, dbg_state* dbg, const char* folder) {
    // Clears the state without closing anything, so it must not run while a recording is open.
    memset(st, 0, sizeof *st);
    st->event_id = -1;
    if (folder && folder[0]) {
        st->folder = strdup(folder);
        if (!st->folder) fprintf(stderr, "race log: out of memory; logs go to the working folder\n");
    }
    // dbg keeps a pointer into st, so st must stay in place until race_log_shutdown takes it back.
    dbg->race_log_writer = &st->log;
}

void race_log_shutdown(race_log_state* st, dbg_state* dbg) {
    race_log_stop(&st->log);
    // Cleared only if it still points at this log, so a writer set by someone else is left alone.
    if (dbg->race_log_writer == &st->log) dbg->race_log_writer = nullptr;
    free(st->folder);
    st->folder = nullptr;
}
