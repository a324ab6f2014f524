#include "driver/main_report_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

enum { EXPORT_BUFFER = 1 << 20 };

static int put_mesh(FILE* f, const scene_mesh* m, int32_t i, long base, long* triangles) {
    int bad = fprintf(f, "o m%d_%.*s\n", i, EXPORT_NAME_CHARS, m->object_name[0] ? m->object_name : "mesh") < 0;
    if (m->vertices)
        for (int32_t v = 0; v < m->vertex_count && !bad; v++) {
            const float* p = m->vertices + (size_t)v * 5;
            bad = fprintf(f, "v %.3f %.3f %.3f\nvt %.4f %.4f\n", p[0], p[1], p[2], p[3], p[4]) < 0;
        }
    if (m->indices)
        for (int32_t t = 0; t + 3 <= m->index_count && !bad; t += 3) {
            long a = base + m->indices[t], b = base + m->indices[t + 1], c = base + m->indices[t + 2];
            bad = fprintf(f, "f %ld/%ld %ld/%ld %ld/%ld\n", a, a, b, b, c, c) < 0;
            (*triangles)++;
        }
    return bad ? -1 : 0;
}

int export_obj(const scene* sc, const char* path, const char* track, export_totals* totals) {
    export_totals t = {0, 0, sc ? sc->count : 0};
    if (totals) *totals = t;
    FILE* f = fopen(path, "w");
    if (!f) return 1;
    static char buffer[EXPORT_BUFFER];
    setvbuf(f, buffer, _IOFBF, sizeof buffer);
    int bad = fprintf(f, "# Tarvex scene export  track=%s  meshes=%d (post-dedup, world space)\n", track, t.meshes) < 0;
    long base = 1;
    for (int32_t i = 0; i < t.meshes && !bad; i++) {
        const scene_mesh* m = &sc->items[i];
        bad = put_mesh(f, m, i, base, &t.triangles) != 0;
        base += m->vertex_count;
        t.vertices += m->vertex_count;
    }
    int err = bad ? errno : 0;
    if (fflush(f) != 0 && !err) err = errno ? errno : EIO;
    if (ferror(f) && !err) err = EIO;
    if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (totals) *totals = t;
    if (bad && !err) err = EIO;
    if (err) {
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
