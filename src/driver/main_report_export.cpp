/*
 * Turns a loaded scene into OBJ text through one 64 KB block. The put_ functions format lines into
 * the block, out_line empties it through out_flush when another line might not fit, and export_obj
 * drives them mesh by mesh. A failed write is recorded in the shared obj_out instead of being
 * returned, so export_obj looks at it between meshes and settles the error at the end.
 * export_scene_mode turns that result and errno into a console line and an exit status.
 */
#include "driver/main_report_export.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

// The text is built in a block and written by fwrite: printf per line made
// a large city take about a second. to_chars with a precision rounds as
// printf's %.Nf does, so the numbers are the same text.
enum { EXPORT_BLOCK = 1 << 16, EXPORT_LINE_MAX = 512, EXPORT_NUMBER_MAX = 64 };

struct obj_out {
    FILE* f;
    int bad;
    int err;
    int64_t bytes;
    size_t n;
    char buf[EXPORT_BLOCK];
};

// The first failure is kept: once bad is set nothing more goes to the file. n returns to 0 even
// then, so the rest of the current mesh still has room to format into.
static void out_flush(obj_out* o) {
    if (o->n && !o->bad && fwrite(o->buf, 1, o->n, o->f) != o->n) {
        o->bad = 1;
        o->err = errno ? errno : EIO;
    }
    o->bytes += (int64_t)o->n;
    o->n = 0;
}

// Room for one more line.
static void out_line(obj_out* o) {
    // The formatting helpers do not look for the end of the block; the 512 bytes ensured here keep
    // them inside it. Call this before each line or short group of lines that stays under that
    // length.
    if (o->n > EXPORT_BLOCK - EXPORT_LINE_MAX) out_flush(o);
}

static void out_text(obj_out* o, const char* s, size_t len) {
    memcpy(o->buf + o->n, s, len);
    o->n += len;
}

static void out_fixed(obj_out* o, float v, int precision) {
    // A float's widest fixed form is 39 digits, sign and decimals: it fits.
    auto r = std::to_chars(o->buf + o->n, o->buf + o->n + EXPORT_NUMBER_MAX, (double)v, std::chars_format::fixed,
                           precision);
    if (r.ec == std::errc()) o->n = (size_t)(r.ptr - o->buf);
}

static void out_long(obj_out* o, long v) {
    auto r = std::to_chars(o->buf + o->n, o->buf + o->n + 24, v);
    o->n = (size_t)(r.ptr - o->buf);
}

static void put_vertex(obj_out* o, const float* p) {
    out_line(o);
    out_text(o, "v ", 2);
    out_fixed(o, p[0], 3);
    out_text(o, " ", 1);
    out_fixed(o, p[1], 3);
    out_text(o, " ", 1);
    out_fixed(o, p[2], 3);
    out_text(o, "\nvt ", 4);
    out_fixed(o, p[3], 4);
    out_text(o, " ", 1);
    out_fixed(o, p[4], 4);
    out_text(o, "\n", 1);
}

static void put_face(obj_out* o, long a, long b, long c) {
    out_line(o);
    const long k[3] = {a, b, c};
    out_text(o, "f", 1);
    for (long v : k) {
        out_text(o, " ", 1);
        out_long(o, v);
        out_text(o, "/", 1);
        out_long(o, v);
    }
    out_text(o, "\n", 1);
}

static void put_mesh(obj_out* o, const scene_mesh* m, int32_t i, long base, export_totals* t) {
    out_line(o);
    const char* name = m->object_name[0] ? m->object_name : "mesh";
    o->n += (size_t)snprintf(o->buf + o->n, EXPORT_LINE_MAX, "o m%d_%.*s\n", i, EXPORT_NAME_CHARS, name);
    if (m->vertices)
        for (int32_t v = 0; v < m->vertex_count; v++) put_vertex(o, m->vertices + (size_t)v * 5);
    // An incomplete last triangle is dropped: with 7 indices k takes 0 and 3, then 6 + 3 > 7 ends
    // the loop.
    if (m->indices)
        for (int32_t k = 0; k + 3 <= m->index_count; k += 3) {
            put_face(o, base + m->indices[k], base + m->indices[k + 1], base + m->indices[k + 2]);
            t->triangles++;
        }
}

int export_obj(const scene* sc, const char* path, const char* track, export_totals* totals) {
    export_totals t = {0, 0, sc ? sc->count : 0, 0};
    if (totals) *totals = t;
    FILE* f = fopen(path, "w");
    if (!f) return 1;
    // Static keeps the block off the stack. The state is therefore shared between calls: its
    // fields are reset here, and two exports must not run at once.
    static obj_out o;
    o.f = f;
    o.bad = o.err = 0;
    o.bytes = 0;
    o.n = 0;
    // The track as typed, however long.
    int head = fprintf(f, "# Tarvex scene export  track=%s  meshes=%d (post-dedup, world space)\n", track, t.meshes);
    if (head < 0) {
        o.bad = 1;
        o.err = errno ? errno : EIO;
    } else {
        o.bytes = head;
    }
    long base = 1;
    for (int32_t i = 0; i < t.meshes && !o.bad; i++) {
        const scene_mesh* m = &sc->items[i];
        put_mesh(&o, m, i, base, &t);
        // OBJ numbers vertices through the whole file. After a first mesh of 4 vertices base is 5,
        // so index 0 of the second mesh is written as 5.
        base += m->vertex_count;
        t.vertices += m->vertex_count;
    }
    out_flush(&o);
    t.bytes = o.bytes;
    int err = o.bad ? o.err : 0;
    // stdio may still hold text that fwrite accepted, so a full disk can first show in fflush or
    // fclose. The earliest error wins.
    if (fflush(f) != 0 && !err) err = errno ? errno : EIO;
    if (ferror(f) && !err) err = EIO;
    if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (totals) *totals = t;
    if (err) {
        // Set last, because the calls above can change errno and export_scene_mode reads it.
        errno = err;
        return -1;
    }
    return 0;
}

int export_scene_mode(const scene* sc, const char* path, const char* track) {
    export_totals t;
    int st = export_obj(sc, path, track, &t);
    if (st == 1) {
        fprintf(stderr, "objdump: cannot write %s\n", path);
        return 1;
    }
    if (st != 0) {
        // A full disk or a broken medium: the file is not the scene.
        fprintf(stderr, "objdump: cannot write %s: %s\n", path, strerror(errno));
        return 1;
    }
    printf("objdump: wrote %s  (%ld verts, %ld tris, %d meshes)\n", path, t.vertices, t.triangles, t.meshes);
    return 0;
}
