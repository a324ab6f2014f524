// The texture and material probes over three region bundles: the sample
// city's, the 20,000-mesh city written as a bundle with its packs, and the
// 60 MB STREAMBIG-like bundle; their lines thrown away, previews written to
// a scratch folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_quiet.h"
#include "data/kz_texture.h"
#include "driver/main_audit_emission.h"
#include "driver/main_audit_material.h"
#include "driver/main_audit_smear.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_render.h"
#include "fx_texture.h"
#include "fx_world.h"
#include "world/kz_audit_mesh.h"
#include "world/world.h"

namespace {

// The city's meshes as model objects: roads with two slots and two
// submeshes, terrain and the rest with one slot; a pack of its textures.
fx_bytes city_bundle(int n) {
    scene sc = {};
    fx_city(&sc, n, 5, 3000, 64);
    std::vector<fx_wobject> objs;
    objs.reserve((size_t)sc.count);
    for (int32_t i = 0; i < sc.count; i++) {
        const scene_mesh* m = &sc.items[i];
        fx_wobject o;
        const char* pre = m->category == MESH_ROAD ? "TRN_RDP_" : m->category == MESH_TERRAIN ? "TRN_GRASS_" : "XB_";
        o.name = std::string(pre) + m->object_name;
        // Slot 0 carries the mesh's own texture key; a road gets a second slot further down. The
        // submeshes choose between the slots by index.
        o.texslots = {m->texture_key};
        o.pairs.resize(1);
        for (int32_t v = 0; v < m->vertex_count; v++) {
            // Scene vertices are packed five floats apiece, so vertex v starts at float 5 * v;
            // vertex 2, for example, starts at float 10.
            const float* p = m->vertices + 5 * v;
            o.pairs[0].vertices.push_back(fx_wv(p[0], p[1], p[2], p[3], p[4]));
        }
        o.pairs[0].indices.assign(m->indices, m->indices + m->index_count);
        if (m->category == MESH_ROAD) {
            // The neighbouring texture, wrapped into the 64 keys the pack holds. 0x1000 is a
            // multiple of 64, so key 0x103F gives 0x1040 % 64 = 0 and wraps to 0x1000.
            o.texslots.push_back(0x1000u + (m->texture_key + 1) % 64);
            // Splits on a whole triangle: 6 indices give 3 and 3, and 9 give 3 and 6. The second
            // submesh takes whatever remains, so together the two cover the index list.
            uint32_t half = (uint32_t)(m->index_count / 6) * 3;
            o.submeshes = {{0, half, 0, 0}, {half, (uint32_t)m->index_count - half, 1, 0}};
        }
        objs.push_back(std::move(o));
    }
    // The objects hold their own copies of names, vertices and indices by now, so the scene can go
    // before the bundle is built.
    kz_free_scene(&sc);
    fx_bytes b = fx_world_bundle(objs);
    std::vector<fx_tex> texs;
    for (int k = 0; k < 64; k++) {
        char name[32];
        snprintf(name, sizeof name, "CITY_TEXTURE_%02d", k);
        fx_tex t = fx_tex_from_rgba(name, k % 2 ? KZ_TEX_FMT_DXT3 : KZ_TEX_FMT_DXT1, 64, 64,
                                    fx_test_rgba(64, 64, k % 4, (uint32_t)k), true);
        // Sets the key to the numbering the road slots use above, 0x1000 to 0x103F, so that a
        // slot's key finds its texture in the pack.
        t.key = 0x1000u + (uint32_t)k;
        texs.push_back(t);
    }
    fx_tpk_indexed(&b, "CITY_TEXTURES", texs);
    return b;
}

fx_bytes sample_bundle() {
    std::string dir = fx_temp_dir("texprobes_sample");
    if (!fx_sample_data_write(dir)) abort();
    std::ifstream f(dir + "/TRACKS/STREAML4RA.BUN", std::ios::binary);
    return fx_bytes((std::istreambuf_iterator<char>(f)), {});
}

// One bundle set up as the single region of a neighborhood. The region points into the bundle's
// bytes, so the bundle must not be resized or replaced while the object lives. The unique_ptr
// member and the declared destructor rule out copies and moves, which keeps those pointers valid.
struct region {
    fx_bytes bundle;
    std::unique_ptr<neighborhood> nb{new neighborhood()};
    // The last part is the start of a file name, not a folder: the probes that write previews take
    // this as a path prefix.
    std::string prefix = fx_temp_dir("texprobes") + "/p";
    std::string object;  // the dumped object
    uint32_t key = 0;    // the probed key
    explicit region(fx_bytes b, const char* obj, uint32_t k) : bundle(std::move(b)), object(obj), key(k) {
        world_region* g = &nb->rgn[0];
        snprintf(g->name, sizeof g->name, "STREAMBENCH");
        // Reads the member, not the parameter b, whose contents were moved out in the initializer
        // list.
        g->data = bundle.data();
        g->size = (int32_t)bundle.size();
        kz_tpk_open(&g->tpk, g->data, g->size);
        nb->region_count = 1;
    }
    ~region() {
        // The pack entries and the lookup are released separately, and before nb, which the
        // unique_ptr deletes once this body has run.
        free(nb->rgn[0].tpk.entries);
        kz_tpk_lookup_free(&nb->rgn[0].tpk);
    }
};

// Built on first use and kept until the program exits, so a run filtered to one input doesn't pay
// for the other bundles.
region& sample() {
    static region r(sample_bundle(), "TRN_RDP_AVENUE_0_1", 0xace4a8f2u);
    return r;
}
region& city() {
    // Key 0x1003 is the k = 3 texture of city_bundle, CITY_TEXTURE_03; k is odd, so it is stored
    // as DXT3.
    static region r(city_bundle(20000), "TRN_RDP_CITY_19996", 0x1003u);
    return r;
}
region& big() {
    static region r(fx_large_region_bundle(), "*NOTHING", 0x12345678u);
    return r;
}

region& pick(const benchmark::State& state) {
    return state.range(0) == 0 ? sample() : state.range(0) == 1 ? city() : big();
}

template <class F>
void run(benchmark::State& state, F f) {
    // The region is picked before the timed loop, so building a bundle on first use is not
    // measured. The quiet guard also lives outside the loop, and stdout is back when run returns.
    region& r = pick(state);
    quiet_stdout q;
    for (auto _ : state) f(r);
}

void inputs(benchmark::internal::Benchmark* b) {
    b->ArgName("sample_city_streambig")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

void BM_FallbackCensus(benchmark::State& state) {
    run(state, [](region& r) {
        em_census_rewalk(r.nb.get());
        em_census_print("STREAMBENCH");
        kz_m102_reset();
    });
}
BENCHMARK(BM_FallbackCensus)->Apply(inputs);

void BM_B02ProbeAll(benchmark::State& state) {
    // Repeats the body of BM_FallbackCensus and adds the probe, so the difference between the two
    // results is the probe's share.
    run(state, [](region& r) {
        em_census_rewalk(r.nb.get());
        em_census_print("STREAMBENCH");
        em_b02_probe(r.bundle.data(), (int64_t)r.bundle.size(), "*", "STREAMBENCH");
        kz_m102_reset();
    });
}
BENCHMARK(BM_B02ProbeAll)->Apply(inputs);

void BM_MeshMaterial(benchmark::State& state) {
    run(state, [](region& r) {
        // A shallow copy: it shares the entries with the region but starts with no rows, so no
        // iteration profits from a lookup made earlier. Clearing the rows also keeps the free
        // below from touching the region's own; the entries stay the region's to release.
        tpk_index packs = r.nb->rgn[0].tpk;
        packs.rows = nullptr;
        packs.row_count = 0;
        packs.rows_state = TPK_ROWS_NONE;
        mm_material_dump(r.bundle.data(), (int32_t)r.bundle.size(), &packs, "STREAMBENCH", r.prefix.c_str(),
                         r.object.c_str());
        kz_tpk_lookup_free(&packs);
    });
}
BENCHMARK(BM_MeshMaterial)->Apply(inputs);

void BM_TpkRecord(benchmark::State& state) {
    run(state, [](region& r) {
        tpk_index loc4 = {};
        tr_source src[4];
        char label[96];
        int32_t n = tr_world_sources(r.nb.get(), &loc4, src, label, (int32_t)sizeof label);
        tr_records(src, n, r.prefix.c_str(), r.key);
    });
}
BENCHMARK(BM_TpkRecord)->Apply(inputs);

void BM_SmearTarget(benchmark::State& state) {
    // Works on the region's own pack index, not on a cleared copy as BM_MeshMaterial does, so a
    // lookup left there by an earlier iteration can be reused.
    run(state, [](region& r) { smear_target_report(r.nb.get(), r.key); });
}
BENCHMARK(BM_SmearTarget)->Apply(inputs);

}  // namespace

BENCHMARK_MAIN();
