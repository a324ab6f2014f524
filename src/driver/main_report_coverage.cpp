/*
 * Measures how closely the road meshes of each loaded bundle sit on the surfaces of the other
 * bundles. gc_collect probes one point per source mesh through ss_stack and keeps the nearest
 * height found in each other bundle. The two reports differ in how they arrange those samples:
 * gc_cohort prints percentile rows, while gc_matrix fills cells that print_symmetric and
 * print_examples read again. Bundles are identified by their position in entries, so that array
 * must stay loaded and in the same order until printing ends. Both entry points reset the two
 * file-level counters, which then accumulate over both cohorts.
 */
#include "driver/main_report_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/main_spawn.h"

namespace {

// The result of one gc_collect pass over one cohort. The first index of the arrays is the source
// bundle and the second the probed bundle, both being positions in entries.
struct gc_run {
    // One record per probe that found ground. A source mesh therefore appears once for each other
    // bundle that covers it, and not at all when none does.
    std::vector<gc_sample> samples;
    int32_t sampled[BC_MAX_BUNDLES];
    int32_t no_ground[BC_MAX_BUNDLES][BC_MAX_BUNDLES];
    // Meshes that belong to the cohort, counted before their triangles are looked at, so taken
    // minus skipped is the number that was probed.
    int32_t taken;
    int32_t skipped;
};

// One ordered pair of the pair matrix.
struct gc_cell {
    // samples repeats the source bundle's probed mesh count, so covers and no_cover should add up
    // to it.
    int32_t samples, covers, no_cover;
    int32_t bins[5];
    // Meaningful only while covers is above 0; otherwise they keep the zeros gc_matrix writes.
    float median, min, max;
};

}  // namespace

// Carries over from the first cohort to the second within one report, so the figure printed after
// the second cohort covers both.
static int32_t g_deepest;
static int64_t g_probes;

int64_t gc_probes_done(void) { return g_probes; }

// The two cohorts select differently: normal roads come from any bundle, by mesh category and
// without the TEMP_ prefix, while the other cohort looks at the bundle name and mesh prefix and
// ignores the category. The numbers given to strncmp are the prefix lengths, 5 and 12, and must
// change with the strings.
static bool in_cohort(const bc_entry* e, const scene_mesh* m, int32_t cohort) {
    char n[33];
    bc_mesh_name(m, n);
    if (cohort == GC_NORMAL_ROADS) return m->category == MESH_ROAD && std::strncmp(n, "TEMP_", 5) != 0;
    return std::strcmp(e->name, "STREAML4RC") == 0 && std::strncmp(n, "TEMP_ROAD01_", 12) == 0;
}

// Centroid of the first triangle that is not degenerate in XY; 0 when none.
static int centroid_of(const scene_mesh* m, float c[3]) {
    if (!m->vertices || !m->indices) return 0;
    for (int32_t t = 0; t + 2 < m->index_count; t += 3) {
        const float* v[3];
        bool ok = true;
        for (int k = 0; k < 3; k++) {
            int32_t i = m->indices[t + k];
            // One index at or past vertex_count rejects the whole triangle. ok stays false for the
            // remaining corners, whose pointers are set to null and never read because of the
            // continue below.
            ok = ok && i < m->vertex_count;
            // A vertex takes five floats, of which the first three are used here as X, Y and Z.
            v[k] = ok ? m->vertices + 5 * (size_t)i : nullptr;
        }
        if (!ok) continue;
        // Twice the signed area of the triangle seen from above. A vertical wall gives 0 here
        // although it has a real surface, and its centroid would be no useful point to probe from
        // above.
        float area2 = (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[2][0] - v[0][0]) * (v[1][1] - v[0][1]);
        if (area2 > -1e-9f && area2 < 1e-9f) continue;
        // A NaN fails both comparisons above and would pass as a valid area; it is the one value
        // that differs from itself.
        if (!(area2 == area2)) continue;
        for (int a = 0; a < 3; a++) c[a] = (v[0][a] + v[1][a] + v[2][a]) / 3.0f;
        return 1;
    }
    return 0;
}

// Visits every mesh of the cohort and probes its point against every bundle but its own. Each
// probe ends in exactly one of two ways, a sample or a no_ground count, and the partition check in
// gc_matrix rests on that. The run is reset first, so the caller may pass one that is
// uninitialised.
static void gc_collect(const bc_entry* entries, int32_t count, int32_t cohort, gc_run* run) {
    // Static keeps 8192 records off the call stack. The buffer is shared by all calls, so two
    // threads must not collect at the same time.
    static stack_hit hits[GC_STACK_HITS];
    run->samples.clear();
    run->samples.reserve(4096);
    std::memset(run->sampled, 0, sizeof run->sampled);
    std::memset(run->no_ground, 0, sizeof run->no_ground);
    run->taken = run->skipped = 0;
    for (int32_t i = 0; i < count; i++) {
        const bc_entry* e = &entries[i];
        for (int32_t k = 0; k < e->sc.count; k++) {
            const scene_mesh* m = &e->sc.items[k];
            if (!in_cohort(e, m, cohort)) continue;
            run->taken++;
            float c[3];
            // The index count is tested first, so a mesh without one full triangle counts as
            // skipped just like one whose triangles are all degenerate.
            if (m->index_count < 3 || !centroid_of(m, c)) {
                run->skipped++;
                continue;
            }
            run->sampled[i]++;
            for (int32_t j = 0; j < count; j++) {
                // A bundle is not compared with itself, so the diagonal of no_ground stays 0 and
                // the report loops leave it out too.
                if (j == i) continue;
                const bc_entry* o = &entries[j];
                int32_t n = ss_stack(o->sc.items, o->sc.count, o->bounds, c[0], c[1], hits, GC_STACK_HITS);
                g_probes++;
                if (n > g_deepest) g_deepest = n;
                if (n <= 0) {
                    run->no_ground[i][j]++;
                    continue;
                }
                // Picks the covering surface nearest in height, so a bridge above the road does
                // not hide the ground below it. With the centroid at 10 and hits at 30, 11 and 2,
                // the hit at 11 wins with a difference of 1. On a tie the earlier hit stays.
                int32_t best = 0;
                float best_d = std::fabs(hits[0].z - c[2]);
                for (int32_t h = 1; h < n; h++) {
                    float d = std::fabs(hits[h].z - c[2]);
                    if (d < best_d) {
                        best_d = d;
                        best = h;
                    }
                }
                // Filled by position, so this list must follow the field order of gc_sample.
                run->samples.push_back({i, k, j, hits[best].mesh, c[2], hits[best].z, best_d});
            }
        }
    }
}

// Nearest rank: the value at ceil(q n) - 1, in single precision.
static float percentile(const float* sorted, int32_t n, float q) {
    float p = q * (float)n;
    int64_t idx = (int64_t)std::ceil(p) - 1;
    if (idx < 0) idx = 0;
    if (idx > n - 1) idx = n - 1;
    return sorted[idx];
}

// Sorts the caller's vector in place and reads its first and last element, so the vector must not
// be empty. The four strings are ready-made columns, which lets the pooled row show "*" and "-"
// where a pair row has a name or a count.
static void print_figures(const char* a, const char* b, const char* c, const char* d, std::vector<float>* dz) {
    std::qsort(dz->data(), dz->size(), sizeof(float), gc_cmp_f);
    const float* s = dz->data();
    int32_t n = (int32_t)dz->size();
    // These counts are cumulative, unlike the bins of bin_of: a difference of 0.5 adds to all
    // three, and one of 3.0 adds to w5 and w20.
    int32_t w1 = 0, w5 = 0, w20 = 0;
    for (float v : *dz) {
        w1 += v <= 1.0f;
        w5 += v <= 5.0f;
        w20 += v <= 20.0f;
    }
    std::printf("  %-11s %-11s %8s %8s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %8d %8d %8d\n", a, b, c, d, s[0],
                percentile(s, n, 0.5f), percentile(s, n, 0.9f), percentile(s, n, 0.95f), percentile(s, n, 0.99f),
                s[n - 1], w1, w5, w20);
}

// The result points into out or at a literal, so two labels in one printf need two separate
// buffers.
static const char* mesh_label(const bc_entry* e, int32_t mesh, char out[33]) {
    bc_mesh_name(&e->sc.items[mesh], out);
    return out[0] ? out : "(unnamed)";
}

static void print_disagreements(const bc_entry* entries, const gc_run* run) {
    std::printf("  deepest covering stack in any probe: %d triangles (cap %d)\n", g_deepest, GC_STACK_HITS);
    std::printf("  largest disagreements (up to 10):\n");
    // Stable, so equal differences keep their probe order on every libc.
    std::vector<gc_sample> s = run->samples;
    std::stable_sort(s.begin(), s.end(), [](const gc_sample& a, const gc_sample& b) { return gc_cmp_dz(&a, &b) < 0; });
    for (size_t k = 0; k < s.size() && k < 10; k++) {
        char a[33], b[33];
        std::printf("    %-11s %-28s %9.3f  ->  %-11s %-28s %9.3f   dZ %9.3f\n", entries[s[k].src_bundle].name,
                    mesh_label(&entries[s[k].src_bundle], s[k].src_mesh, a), s[k].src_z,
                    entries[s[k].other_bundle].name, mesh_label(&entries[s[k].other_bundle], s[k].other_mesh, b),
                    s[k].other_z, s[k].dz);
    }
    std::printf("\n");
}

static void gc_cohort(const bc_entry* entries, int32_t count, int32_t cohort, const char* title) {
    gc_run run;
    gc_collect(entries, count, cohort, &run);
    std::printf("%s:\n", title);
    std::printf("  source meshes %d (sampled %d, skipped %d with no XY-valid triangle), cross-bundle probes %d\n",
                run.taken, run.taken - run.skipped, run.skipped, (int)run.samples.size());
    // Without samples there is nothing to pool, and print_figures could not read a minimum or
    // maximum.
    if (run.samples.empty()) {
        std::printf("  (no samples)\n");
        return;
    }
    std::printf("  %-11s %-11s %8s %8s %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", "source", "other", "samples", "no-grnd",
                "min", "p50", "p90", "p95", "p99", "max", "<=1m", "<=5m", "<=20m");
    std::vector<float> dz;
    for (int32_t i = 0; i < count; i++) {
        if (!run.sampled[i]) continue;
        for (int32_t j = 0; j < count; j++) {
            if (j == i) continue;
            dz.clear();
            for (const gc_sample& s : run.samples)
                if (s.src_bundle == i && s.other_bundle == j) dz.push_back(s.dz);
            char sampled[16], none[16];
            std::snprintf(sampled, sizeof sampled, "%d", run.sampled[i]);
            std::snprintf(none, sizeof none, "%d", run.no_ground[i][j]);
            // A pair with at least one covered probe gets figures; a pair with misses only gets a
            // row of dashes, so it still shows up in the table.
            if (!dz.empty())
                print_figures(entries[i].name, entries[j].name, sampled, none, &dz);
            else if (run.no_ground[i][j])
                std::printf("  %-11s %-11s %8d %8d %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", entries[i].name,
                            entries[j].name, run.sampled[i], run.no_ground[i][j], "-", "-", "-", "-", "-", "-", "-",
                            "-", "-");
        }
    }
    // The pooled row weighs each sample equally, so a bundle with many road meshes influences it
    // more than a small one, and a mesh covered by three bundles counts three times.
    dz.clear();
    for (const gc_sample& s : run.samples) dz.push_back(s.dz);
    print_figures("POOLED", "*", "-", "-", &dz);
    print_disagreements(entries, &run);
}

// The bin of a height difference; -1 for none (a NaN).
static int bin_of(float dz) {
    if (dz >= 0.0f && dz <= 1.0f) return 0;
    if (dz > 1.0f && dz <= 5.0f) return 1;
    if (dz > 5.0f && dz <= 20.0f) return 2;
    if (dz > 20.0f && dz <= 50.0f) return 3;
    if (dz > 50.0f) return 4;
    return -1;
}

typedef gc_cell gc_matrix_cells[BC_MAX_BUNDLES][BC_MAX_BUNDLES];

// Adds to bins without clearing them, and leaves the three figures alone when nothing is covered,
// so the cell must be zeroed beforehand.
static void fill_cell(const gc_run* run, int32_t i, int32_t j, gc_cell* c) {
    std::vector<float> dz;
    for (const gc_sample& s : run->samples)
        if (s.src_bundle == i && s.other_bundle == j) dz.push_back(s.dz);
    c->samples = run->sampled[i];
    c->no_cover = run->no_ground[i][j];
    c->covers = (int32_t)dz.size();
    for (float v : dz) {
        int b = bin_of(v);
        if (b >= 0) c->bins[b]++;
    }
    if (dz.empty()) return;
    std::qsort(dz.data(), dz.size(), sizeof(float), gc_cmp_f);
    c->median = percentile(dz.data(), (int32_t)dz.size(), 0.5f);
    c->min = dz.front();
    c->max = dz.back();
}

// Leaves both run and cells filled for the caller, since the sections printed after the matrices
// are built from them.
static void gc_matrix(const bc_entry* entries, int32_t count, int32_t cohort, const char* title, gc_run* run,
                      gc_matrix_cells cells) {
    gc_collect(entries, count, cohort, run);
    // cells is a pointer inside this function, so sizeof has to name the array type; sizeof cells
    // would clear only a few bytes.
    std::memset(cells, 0, sizeof(gc_matrix_cells));
    std::printf("%s:\n", title);
    std::printf("  source meshes %d (sampled %d, skipped %d), cross-bundle probes %d\n", run->taken,
                run->taken - run->skipped, run->skipped, (int)run->samples.size());
    std::printf("  counts are RAW sample counts; 'cover%%' is a percentage of source samples.\n");
    std::printf("  bins are disjoint and partition the covered samples: [0,1] (1,5] (5,20] (20,50] (50,inf)\n");
    std::printf("  %-11s %-11s %8s %8s %7s | %7s %7s %7s %7s %7s | %7s %9s\n", "source", "other", "samples", "covers",
                "cover%", "<=1m", "1-5m", "5-20m", "20-50m", ">50m", "no-cov", "p50|dZ|");
    for (int32_t i = 0; i < count; i++) {
        // The cells of a source without samples stay zero, which later sections read as "no data".
        if (!run->sampled[i]) continue;
        for (int32_t j = 0; j < count; j++) {
            if (j == i) continue;
            gc_cell* c = &cells[i][j];
            fill_cell(run, i, j, c);
            if (!c->covers && !c->no_cover) continue;
            float pct = c->samples ? 100.0f * (float)c->covers / (float)c->samples : 0.0f;
            std::printf("  %-11s %-11s %8d %8d %6.1f%% | %7d %7d %7d %7d %7d | %7d ", entries[i].name,
                        entries[j].name, c->samples, c->covers, pct, c->bins[0], c->bins[1], c->bins[2], c->bins[3],
                        c->bins[4], c->no_cover);
            if (c->covers)
                std::printf("%9.3f\n", c->median);
            else
                std::printf("%9s\n", "-");
            // Every covered sample must land in one bin, and every probed mesh must be either
            // covered or not. A NaN difference counts as covered but gets no bin, so it makes the
            // row report a failure.
            int32_t binned = c->bins[0] + c->bins[1] + c->bins[2] + c->bins[3] + c->bins[4];
            if (binned != c->covers || c->covers + c->no_cover != c->samples)
                std::printf("      !! partition check FAILED for this row\n");
        }
    }
    std::printf("\n");
}

// A fraction from 0 to 1, so 3 covered of 4 samples gives 0.75. Callers multiply by 100 for
// display.
static float cover_of(const gc_cell* c) { return c->samples ? (float)c->covers / (float)c->samples : 0.0f; }

static void print_symmetric(const bc_entry* entries, int32_t count, gc_matrix_cells cells) {
    std::printf("SYMMETRIC PAIR EVIDENCE (normal-road cohort):\n"
                "  Only the numbers are printed here; what they mean for a pair is for the written report.\n"
                "  Each way: the share of source samples the other bundle covers, the median |dZ| of\n"
                "  the covered samples, and the share of those within 1 m.\n");
    std::printf("  %-25s %9s %9s %9s %9s %9s %9s\n", "pair", "A->B cov%", "B->A cov%", "A->B p50", "B->A p50",
                "A->B <=1m%", "B->A <=1m%");
    for (int32_t a = 0; a < count; a++) {
        // Starting at a + 1 visits each pair once, with both directions on the same line.
        for (int32_t b = a + 1; b < count; b++) {
            const gc_cell* ab = &cells[a][b];
            const gc_cell* ba = &cells[b][a];
            if (!ab->samples && !ba->samples) continue;
            // The joined names, cut at 31 characters.
            std::string joined = std::string(entries[a].name) + "/" + entries[b].name;
            char pair[32];
            std::memcpy(pair, joined.c_str(), std::min(joined.size() + 1, sizeof pair));
            pair[sizeof pair - 1] = 0;
            // A direction without covered samples prints 0.000 as its median, so that column has
            // to be read together with the coverage.
            std::printf("  %-25s %8.1f%% %8.1f%% %9.3f %9.3f %9.1f%% %9.1f%%\n", pair, 100.0f * cover_of(ab),
                        100.0f * cover_of(ba), ab->covers ? ab->median : 0.0f, ba->covers ? ba->median : 0.0f,
                        ab->covers ? 100.0f * (float)ab->bins[0] / (float)ab->covers : 0.0f,
                        ba->covers ? 100.0f * (float)ba->bins[0] / (float)ba->covers : 0.0f);
        }
    }
}

static void gc_examples(const bc_entry* entries, const gc_run* run, int32_t i, int32_t j) {
    std::vector<gc_sample> s;
    for (const gc_sample& x : run->samples)
        if (x.src_bundle == i && x.other_bundle == j) s.push_back(x);
    if (s.empty()) {
        std::printf("    (no covered samples)\n");
        return;
    }
    // The arguments are swapped compared with print_disagreements, which gives the opposite order.
    std::stable_sort(s.begin(), s.end(), [](const gc_sample& a, const gc_sample& b) { return gc_cmp_dz(&b, &a) < 0; });
    static const float q[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    static const char* const label[5] = {"min", "p25", "p50", "p75", "max"};
    int32_t n = (int32_t)s.size();
    for (int32_t line = 0; line < 5 && line < n; line++) {
        // Rounds to the nearest position: with n = 10 the five lines take indexes 0, 2, 5, 7 and
        // 9. A pair with fewer than five samples prints only as many lines as it has samples.
        const gc_sample& x = s[(size_t)(int32_t)(q[line] * (float)(n - 1) + 0.5f)];
        char a[33], b[33];
        std::printf("    %-3s %-11s %-28s %9.3f  ->  %-11s %-28s %9.3f   dZ %9.3f\n", label[line],
                    entries[i].name, mesh_label(&entries[i], x.src_mesh, a), x.src_z, entries[j].name,
                    mesh_label(&entries[j], x.other_mesh, b), x.other_z, x.dz);
    }
}

static void print_examples(const bc_entry* entries, int32_t count, const gc_run* normal, gc_matrix_cells ncells,
                           const gc_run* temp, gc_matrix_cells tcells) {
    std::printf("\nEXAMPLES (five deterministic quantiles of the pair's |dZ|):\n");
    // An index of -1 means no candidate was found, and the matching section is then left out.
    int32_t near_i = -1, near_j = -1, dis_i = -1, dis_j = -1, tmp_i = -1, tmp_j = -1;
    float near_best = 0.0f, dis_best = 0.0f, tmp_best = 0.0f;
    for (int32_t i = 0; i < count; i++) {
        for (int32_t j = 0; j < count; j++) {
            const gc_cell* c = &ncells[i][j];
            if (i == j || !c->samples || !c->covers) continue;
            float cov = cover_of(c), m = c->median;
            // Both scores grow with coverage, but the first falls and the second rises with the
            // median difference. Coverage 0.8 with median 1 gives 0.4 and 0.8; with median 3 it
            // gives 0.2 and 2.4.
            float near = cov / (1.0f + m), dis = cov * m;
            // The test for a negative index accepts the first candidate even when its score is 0.
            // After that only a strictly higher score replaces it, so ties go to the earlier pair.
            if (near_i < 0 || near > near_best) near_i = i, near_j = j, near_best = near;
            if (dis_i < 0 || dis > dis_best) dis_i = i, dis_j = j, dis_best = dis;
            const gc_cell* t = &tcells[i][j];
            if (t->samples && t->covers && (tmp_i < 0 || cover_of(t) > tmp_best))
                tmp_i = i, tmp_j = j, tmp_best = cover_of(t);
        }
    }
    if (near_i >= 0) {
        std::printf("  1. strongest near-identical pair  %s -> %s  (rank score coverage/(1+p50) = %.4f)\n",
                    entries[near_i].name, entries[near_j].name, near_best);
        gc_examples(entries, normal, near_i, near_j);
    }
    if (dis_i >= 0) {
        std::printf("  2. strongest overlapping-but-disagreeing pair  %s -> %s  (rank score coverage*p50 = %.3f)\n",
                    entries[dis_i].name, entries[dis_j].name, dis_best);
        gc_examples(entries, normal, dis_i, dis_j);
    }
    if (tmp_i >= 0) {
        std::printf("  3. L4RC TEMP_ROAD01_ pair with greatest coverage  %s -> %s  (coverage %.1f%%)\n",
                    entries[tmp_i].name, entries[tmp_j].name, 100.0f * tmp_best);
        gc_examples(entries, temp, tmp_i, tmp_j);
    }
}

void gc_ground_conflict_print(const bc_entry* entries, int32_t count) {
    g_deepest = 0;
    g_probes = 0;
    std::printf("(Raw parser output: no dedup, no textures. Each source road mesh is probed once, at the\n"
                " centroid of its first triangle that is not degenerate in XY. Every other bundle's ROAD and\n"
                " TERRAIN triangles are tested for exact barycentric coverage of that point, after a broad\n"
                " phase on their XY bounds, and the covering height nearest the centroid's is kept. |dZ| is\n"
                " in metres; percentiles are nearest-rank. %d bundles.)\n\n",
                count);
    gc_cohort(entries, count, GC_NORMAL_ROADS, "NORMAL-ROAD DISTRIBUTION");
    gc_cohort(entries, count, GC_TEMP_ROADS, "TEMP-ROAD DISTRIBUTION");
}

void gc_pair_overlap_print(const bc_entry* entries, int32_t count) {
    g_deepest = 0;
    g_probes = 0;
    std::printf("(Raw parser output: no dedup, no textures. Each source road mesh is probed once, at the\n"
                " centroid of its first triangle that is not degenerate in XY. Every other bundle's ROAD and\n"
                " TERRAIN triangles are tested for exact barycentric coverage of that point, after a broad\n"
                " phase on their XY bounds, and the covering height nearest the centroid's is kept. |dZ| is\n"
                " in metres. %d bundles.)\n\n",
                count);
    // Static because the two matrices are large; gc_matrix clears them on every call.
    static gc_matrix_cells ncells, tcells;
    // Both runs live until the end because print_examples goes back to their samples.
    gc_run normal, temp;
    gc_matrix(entries, count, GC_NORMAL_ROADS, "NORMAL-ROAD PAIR MATRIX", &normal, ncells);
    gc_matrix(entries, count, GC_TEMP_ROADS, "TEMP-ROAD PAIR MATRIX", &temp, tcells);
    print_symmetric(entries, count, ncells);
    print_examples(entries, count, &normal, ncells, &temp, tcells);
}

int ground_conflict(const char* data_dir) {
    static bc_entry entries[BC_MAX_BUNDLES];
    int32_t count = bc_read_bundles(data_dir, "ground-conflict", entries);
    std::printf("MILESTONE: 85\n");
    gc_ground_conflict_print(entries, count);
    std::fflush(stdout);
    // Releasing comes last, since the report reads names and meshes from entries up to its final
    // line.
    bc_entries_free(entries, count);
    return 0;
}

int pair_overlap(const char* data_dir) {
    static bc_entry entries[BC_MAX_BUNDLES];
    int32_t count = bc_read_bundles(data_dir, "pair-overlap", entries);
    std::printf("MILESTONE: 86\n");
    gc_pair_overlap_print(entries, count);
    std::fflush(stdout);
    bc_entries_free(entries, count);
    return 0;
}
