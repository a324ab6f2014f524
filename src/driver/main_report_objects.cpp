/*
 * Reads the chunk tree of track bundles and reports on the model objects in it. Two recursive
 * walks share one pattern: census_range hands each object to census_object, which prints the wide
 * ones with a verdict, and audit_range hands each to audit_object, which adds it to a ta_stats and
 * prints a few samples in detail. Neither walk descends into an object once found; holds_object
 * looks inside for the audit. vista_census runs the first walk over the listed bundles, and
 * transform_audit runs the second over one named bundle and ends with a summary of the counters.
 */
#include "driver/main_report_objects.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "data/kz_mesh.h"
#include "data/resource.h"
#include "driver/main_audit_geom.h"
#include "world/world_object.h"

// ---- object census ------------------------------------------------------------------

static bool starts_with(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

// Compares the texture keys the object lists with KZ_VISTA_TEXTURE_KEYS; a single match is enough.
static bool has_atlas_key(const uint8_t* b, int32_t start, int32_t end) {
    uint32_t keys[KZ_OBJ_MAX_SLOTS];
    int n = kz_mesh_texslots(b, start, end, keys, KZ_OBJ_MAX_SLOTS);
    for (int i = 0; i < n; i++)
        for (uint32_t k : KZ_VISTA_TEXTURE_KEYS)
            if (keys[i] == k) return true;
    return false;
}

// The order of the tests decides the verdict: a name starting with PAN is settled first and never
// reaches the atlas or family rules. A PAN object is retained only as a wide, flat sheet facing
// up: with extent 2500, planarity 1 and an upright normal, a z_span of 30 is retained and one of
// 120 is culled. A family name needs size as well, so one 3500 wide but 200 high is reported as
// geometry-failed.
static const char* verdict_of(const uint8_t* b, int32_t start, int32_t end, const char* name,
                              const kz_obj_metrics* g) {
    if (starts_with(name, "PAN")) {
        bool sheet = g->extent >= 1000.0f && g->z_span <= 50.0f && g->planarity >= 0.99f && g->normal[2] >= 0.99f;
        return sheet ? "PAN_ ground sheet (retained)" : "PAN_ (culled by prefix)";
    }
    if (has_atlas_key(b, start, end)) return "IMPOSTOR (atlas, culled)";
    if (kz_vista_family(name)) {
        bool backdrop = g->extent >= 3000.0f && g->z_span >= 300.0f && g->planarity >= 0.65f;
        return backdrop ? "IMPOSTOR (culled)" : "family, geometry-failed";
    }
    return "retained";
}

static void census_object(const uint8_t* b, int32_t start, int32_t end, const char* region, float threshold,
                          int32_t* over) {
    char name[KZ_OBJ_NAME_LEN];
    kz_mesh_name(b, start, end, name, sizeof name);
    float m[16];
    kz_obj_matrix(b, start, end, m);
    kz_obj_metrics g;
    if (!kz_obj_geom(b, start, end, m, &g)) return;
    // Written as a negated >= so that a NaN extent is dropped too; a plain < would let it through.
    if (!(g.extent >= threshold)) return;
    (*over)++;
    std::printf("%-11s %-28s %-7s %-8s %8.0f %8.0f %7ld  dom(%5.2f %5.2f %5.2f) planar %.3f  %s\n", region,
                name[0] ? name : "(unnamed)", bc_cat(kz_mesh_category(b, start, end)),
                bc_class_name(kz_scen_class(name)), g.extent, g.z_span, (long)g.triangles, g.normal[0], g.normal[1],
                g.normal[2], g.planarity, verdict_of(b, start, end, name, &g));
}

// A chunk is a u32 id, a u32 payload size and the payload: one at 100 with size 24 has its payload
// in [108, 132) and the next chunk at 132. The size is compared in 64 bits before it is narrowed,
// so a huge value cannot wrap pe. A chunk that overruns its parent ends this level only; the
// caller goes on after the container. The depth limit bounds the recursion on deeply nested data.
static void census_range(const uint8_t* b, int32_t pos, int32_t end, const char* region, float threshold,
                         int32_t* objects, int32_t* over, int depth) {
    if (depth >= KZ_CHUNK_MAX_DEPTH) return;
    while ((int64_t)end - pos >= 8) {
        uint32_t id = kz_rd_u32(b + pos);
        uint32_t size = kz_rd_u32(b + pos + 4);
        if ((int64_t)size > (int64_t)end - pos - 8) return;
        int32_t ps = pos + 8, pe = ps + (int32_t)size;
        if (id == KZ_MODEL_OBJECT) {
            (*objects)++;
            census_object(b, ps, pe, region, threshold, over);
        } else if (kz_chunk_is_container(id)) {
            census_range(b, ps, pe, region, threshold, objects, over, depth + 1);
        }
        pos = pe;
    }
}

// Adds to objects and over without clearing them, so the caller sets them to 0 first or lets
// totals build up over several ranges.
void kz_census_walk(const uint8_t* data, int32_t pos, int32_t end, const char* region, float threshold,
                    int32_t* objects, int32_t* over) {
    if (!data || pos < 0 || end < pos || !objects || !over) return;
    census_range(data, pos, end, region ? region : "", threshold, objects, over, 0);
}

int vista_census(const char* data_dir, float threshold) {
    std::string tracks = std::string(data_dir ? data_dir : ".") + "/TRACKS";
    char names[16][RES_NAME_LEN];
    int listed = res_list_tracks(tracks.c_str(), names, 16, nullptr, nullptr);
    bool header = false;
    for (int i = 0; i < listed; i++) {
        std::string path = tracks + "/" + names[i] + ".BUN";
        int32_t len = 0;
        uint8_t* data = kz_read_file(path.c_str(), &len);
        // An unreadable bundle is reported and passed over; it does not change the exit status.
        if (!data) {
            std::fprintf(stderr, "vista-census: cannot read %s\n", path.c_str());
            continue;
        }
        // Printed with the first bundle that opens, so a folder with none readable gives no bare
        // header.
        if (!header) {
            std::printf("%-11s %-28s %-7s %-8s %8s %8s %7s  %-24s %-12s %s\n", "region", "asset name", "cat",
                        "class", "XYspan", "Zspan", "tris", "dominant normal", "planarity", "verdict");
            header = true;
        }
        int32_t objects = 0, over = 0;
        kz_census_walk(data, 0, len, names[i], threshold, &objects, &over);
        std::free(data);
        // Flushed before the totals go to stderr, so that a region's rows come out ahead of them
        // when both streams share a console.
        std::fflush(stdout);
        std::fprintf(stderr, "  %s: %d objects, %d over %.0f m\n", names[i], objects, over, threshold);
    }
    std::fflush(stdout);
    return 0;
}

// ---- transform audit ------------------------------------------------------------------

void ta_stats_init(ta_stats* s) {
    // Needed before the first kz_audit_meshes, which only adds to the counters and uses up the
    // quotas. Three samples in each of the three groups allow at most 9 detail blocks.
    std::memset(s, 0, sizeof *s);
    s->quota[0] = s->quota[1] = s->quota[2] = 3;
}

// Tells whether a model object lies in the range, directly or within containers, and stops at the
// first one. Called on an object's own payload, it finds objects nested in that object.
static bool holds_object(const uint8_t* b, int32_t pos, int32_t end, int depth) {
    if (depth >= KZ_CHUNK_MAX_DEPTH) return false;
    while ((int64_t)end - pos >= 8) {
        uint32_t id = kz_rd_u32(b + pos);
        uint32_t size = kz_rd_u32(b + pos + 4);
        if ((int64_t)size > (int64_t)end - pos - 8) return false;
        int32_t ps = pos + 8, pe = ps + (int32_t)size;
        if (id == KZ_MODEL_OBJECT) return true;
        if (kz_chunk_is_container(id) && holds_object(b, ps, pe, depth + 1)) return true;
        pos = pe;
    }
    return false;
}

static int quota_of(scen_class c) {
    // The result indexes ta_stats.quota, so the groups must keep the order of that array; -1 means
    // the class is never sampled.
    if (c == SCEN_TERRAIN) return 0;
    if (c == SCEN_BUILDING) return 1;
    if (c == SCEN_PROP || c == SCEN_WALL || c == SCEN_STRUCT) return 2;
    return -1;
}

// Transforms all eight corners, because under a rotation any of them can become an extreme. The
// bits of k choose the corner: k = 5 takes high x, low y and high z. The two branches read the
// matrix in its two possible layouts, with the translation in m[12..14] or in m[3], m[7] and
// m[11]. For an identity matrix with 100 in m[12], local x = 1 becomes 101 in the first reading
// and stays 1 in the transposed one.
static void world_box(const float* m, const float lo[3], const float hi[3], int transposed, float out[6]) {
    out[0] = out[2] = out[4] = 1e30f;
    out[1] = out[3] = out[5] = -1e30f;
    for (int k = 0; k < 8; k++) {
        float x = k & 1 ? hi[0] : lo[0], y = k & 2 ? hi[1] : lo[1], z = k & 4 ? hi[2] : lo[2];
        float p[3];
        if (!transposed) {
            p[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
            p[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
            p[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
        } else {
            p[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
            p[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
            p[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
        }
        for (int a = 0; a < 3; a++) {
            if (p[a] < out[2 * a]) out[2 * a] = p[a];
            if (p[a] > out[2 * a + 1]) out[2 * a + 1] = p[a];
        }
    }
}

struct ta_object {
    int32_t chunk;  // the object chunk's offset in the file
    char name[KZ_OBJ_NAME_LEN];
    scen_class cls;
    float m[16];
    int present;
    int32_t headers, vertex_leaves, index_leaves;
    leaf_pair first_vertices;
    int nested;
};

static void print_detail(const uint8_t* b, const ta_object* o) {
    int32_t vs = o->first_vertices.offset, count = 0;
    // A leaf without a usable vertex span gets count 0, so no vertex is read from it and the local
    // box keeps its inverted start values.
    if (!kz_vertex_span(b, o->first_vertices, KZ_WORLD_VERTEX_STRIDE, &vs, &count)) count = 0;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t i = 0; i < count; i++) {
        // The product is taken in 64 bits, so a large index times the stride cannot overflow
        // int32_t.
        const uint8_t* v = b + vs + (int64_t)i * KZ_WORLD_VERTEX_STRIDE;
        for (int a = 0; a < 3; a++) {
            float x = kz_rd_f32(v + 4 * a);
            if (x < lo[a]) lo[a] = x;
            if (x > hi[a]) hi[a] = x;
        }
    }
    const float* m = o->m;
    std::printf("\n%-28s %-8s objoff=0x%08lx vtxoff=0x%08lx nvert=%d leaves(11/4B01/4B03)=%d/%d/%d nested=%d\n",
                o->name[0] ? o->name : "(unnamed)", bc_class_name(o->cls), (unsigned long)o->chunk,
                (unsigned long)vs, count, o->headers, o->vertex_leaves, o->index_leaves, o->nested);
    std::printf("  local   AABB   x[%9.2f %9.2f] y[%9.2f %9.2f] z[%9.2f %9.2f]\n", lo[0], hi[0], lo[1], hi[1], lo[2],
                hi[2]);
    std::printf("  matrix present=%d   m[12..14]=(%10.2f %10.2f %10.2f)  m[3,7,11]=(%10.2f %10.2f %10.2f)\n",
                o->present, m[12], m[13], m[14], m[3], m[7], m[11]);
    float w[6];
    // Both readings are printed one after the other so that the layout that puts the object in a
    // plausible place can be told by eye.
    world_box(m, lo, hi, 0, w);
    std::printf("  world(current) x[%9.2f %9.2f] y[%9.2f %9.2f] z[%9.2f %9.2f]\n", w[0], w[1], w[2], w[3], w[4], w[5]);
    world_box(m, lo, hi, 1, w);
    std::printf("  world(transp)  x[%9.2f %9.2f] y[%9.2f %9.2f] z[%9.2f %9.2f]\n", w[0], w[1], w[2], w[3], w[4], w[5]);
}

// Puts each matrix in exactly one of rotated, translated and identity, so the three add up to
// objects. t is the largest distance of a 3x3 element from identity: a scale of 1.002 counts as
// rotated, one of 1.0005 does not. A NaN element becomes INFINITY, since otherwise it would fail
// the comparisons and pass for an unrotated matrix. A uniform scale of 2 gives a determinant of 8.
static void count_matrix(const float* m, ta_stats* s) {
    float t = 0.0f;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float d = std::fabs(m[4 * i + j] - (i == j ? 1.0f : 0.0f));
            if (d > t || d != d) t = d != d ? INFINITY : d;
        }
    if (t > 0.001f)
        s->rotated++;
    else if (m[12] != 0.0f || m[13] != 0.0f || m[14] != 0.0f)
        s->translated++;
    else
        s->identity++;
    float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                m[2] * (m[4] * m[9] - m[5] * m[8]);
    if (det > s->max_det) s->max_det = det;
}

static void audit_object(const uint8_t* b, int32_t chunk, int32_t start, int32_t end, ta_stats* s) {
    ta_object o = {};
    o.chunk = chunk;
    kz_mesh_name(b, start, end, o.name, sizeof o.name);
    o.cls = kz_scen_class(o.name);
    o.present = kz_obj_matrix(b, start, end, o.m);
    leaf_pair heads[5], vl[KZ_OBJ_MAX_LEAVES], il[KZ_OBJ_MAX_LEAVES];
    // Asking for up to 5 is enough, as 4 and more share the last header_leaves slot.
    o.headers = kz_obj_leaves(b, start, end, KZ_OBJ_HEADER, heads, 5);
    o.vertex_leaves = kz_obj_leaves(b, start, end, KZ_OBJ_VERTICES, vl, KZ_OBJ_MAX_LEAVES);
    o.index_leaves = kz_obj_leaves(b, start, end, KZ_OBJ_INDICES, il, KZ_OBJ_MAX_LEAVES);
    if (o.vertex_leaves > 0) o.first_vertices = vl[0];
    o.nested = holds_object(b, start, end, 0);
    count_matrix(o.m, s);
    s->objects++;
    s->with_matrix += o.present;
    s->nested += o.nested;
    s->header_leaves[o.headers < 4 ? o.headers : 4]++;
    // Class values from 8 up share slot 7, which keeps the index inside the two class arrays.
    int c = o.cls < 8 ? (int)o.cls : 7;
    s->class_objects[c]++;
    s->class_matrix[c] += o.present;
    int q = quota_of(o.cls);
    // An object without a vertex leaf does not use up a sample, because print_detail would have no
    // box to show for it.
    if (q >= 0 && s->quota[q] > 0 && o.vertex_leaves > 0) {
        s->quota[q]--;
        print_detail(b, &o);
    }
}

// Same walk as census_range, but the chunk's own start goes along with its payload range, so the
// detail block can show where the object's header lies.
static void audit_range(const uint8_t* b, int32_t pos, int32_t end, ta_stats* s, int depth) {
    if (depth >= KZ_CHUNK_MAX_DEPTH) return;
    while ((int64_t)end - pos >= 8) {
        uint32_t id = kz_rd_u32(b + pos);
        uint32_t size = kz_rd_u32(b + pos + 4);
        if ((int64_t)size > (int64_t)end - pos - 8) return;
        int32_t ps = pos + 8, pe = ps + (int32_t)size;
        if (id == KZ_MODEL_OBJECT)
            audit_object(b, pos, ps, pe, s);
        else if (kz_chunk_is_container(id))
            audit_range(b, ps, pe, s, depth + 1);
        pos = pe;
    }
}

void kz_audit_meshes(const uint8_t* data, int32_t pos, int32_t end, ta_stats* stats) {
    if (!data || !stats || pos < 0 || end < pos) return;
    audit_range(data, pos, end, stats, 0);
}

static void print_summary(const ta_stats* s) {
    std::printf("\n-- summary --------------------------------------------------\n");
    std::printf("objects=%d  matrix-passed-w-check=%d (%.1f%%)  nested 0x80134010=%d\n", s->objects, s->with_matrix,
                s->objects ? 100.0 * s->with_matrix / s->objects : 0.0, s->nested);
    std::printf("0x134011 leaves per object: 0=%d 1=%d 2=%d 3=%d 4+=%d\n", s->header_leaves[0], s->header_leaves[1],
                s->header_leaves[2], s->header_leaves[3], s->header_leaves[4]);
    std::printf("3x3: rotated/scaled=%d  translation-only=%d  full identity=%d  max det=%.4f\n", s->rotated,
                s->translated, s->identity, s->max_det);
    // Slot 0 is left out of the class table, though its objects are in the totals above. Empty
    // classes are skipped, which also keeps the percentage from dividing by 0.
    for (int c = 1; c < 8; c++)
        if (s->class_objects[c])
            std::printf("  %-9s objects=%5d  with matrix=%5d (%.1f%%)\n", bc_class_name(c), s->class_objects[c],
                        s->class_matrix[c], 100.0 * s->class_matrix[c] / s->class_objects[c]);
}

void kz_transform_audit(const uint8_t* data, int32_t length, const char* name) {
    // The size is in whole megabytes, rounded down: 5.9 shows as 5.
    std::printf("transform-audit: %s (%ld MB)\n", name ? name : "", (long)(length / 1048576));
    ta_stats s;
    ta_stats_init(&s);
    kz_audit_meshes(data, 0, length, &s);
    print_summary(&s);
}

int transform_audit(const char* data_dir, const char* bundle) {
    std::string path = std::string(data_dir ? data_dir : ".") + "/TRACKS/" + (bundle ? bundle : "") + ".BUN";
    int32_t len = 0;
    uint8_t* data = kz_read_file(path.c_str(), &len);
    // Here a bundle that cannot be read is the whole job, so it gives exit status 1, unlike in
    // vista_census.
    if (!data) {
        std::fprintf(stderr, "transform-audit: cannot read %s\n", path.c_str());
        return 1;
    }
    kz_transform_audit(data, len, bundle);
    std::free(data);
    std::fflush(stdout);
    return 0;
}
