// The front-end toolkit's readers: a 1 MB screen package parsed, the
// toolkit codec beside the game-data decoders on the same blocks (one run
// times all four, so the ratios come from one run), and the resource set
// of the sample front end opened and closed.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "data/kz_compress.h"
#include "fx_compress.h"
#include "fx_fqui.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_codec.h"
#include "ui/fqui_vrn.h"

namespace {

// The package is built once; each iteration parses it from the same bytes and frees the result, so
// the release is timed as well. Throughput uses the package's real size, not the size asked for.
void BM_PackageParse(benchmark::State& state) {
    fx_bytes pkg = fx_vrn_root(fx_vrn_big_package(1 << 20));
    int objects = 0;
    for (auto _ : state) {
        fq_package p;
        char err[160];
        if (!fq_vrn_parse(pkg.data(), pkg.size(), &p, err, sizeof err)) state.SkipWithError(err);
        objects = p.object_count;
        fq_vrn_free(&p);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)pkg.size());
    state.counters["MB"] = (double)pkg.size() / 1e6;
    state.counters["objects"] = objects;
}
BENCHMARK(BM_PackageParse)->Unit(benchmark::kMillisecond);

// Thread CPU time: the machine is shared.
double now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// 0: text; 1: repeating records; 2: DXT blocks of drawn pictures (the
// front-end's texture payloads).
fx_bytes dataset(int kind) {
    if (kind == 2) {
        fx_bytes out;
        for (int p = 0; p < 4; p++) {
            fx_bytes rgba = fx_test_rgba(512, 256, p, (uint32_t)p + 1);
            // Even pictures become DXT1 and odd ones DXT5, so both block sizes appear in the data.
            fx_bytes b = fx_dxt_encode(p % 2 ? 5 : 1, rgba.data(), 512, 256);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    return fx_sample_bytes(kind == 0 ? 1 : 4, 1 << 20, 3);
}

// Both JDLZ decoders read the same encoded buffer, and so do both HUFF decoders. Each result is
// checked right after its call, outside the intervals that are added up.
void BM_CodecBesideGameData(benchmark::State& state) {
    const fx_bytes src = dataset((int)state.range(0));
    const int32_t n = (int32_t)src.size();
    fx_huff_opts o;
    o.lead_run = false;
    const fx_bytes jd = fx_jdlz_encode(src), hf = fx_huff_encode(src, o);
    fx_bytes out((size_t)n);
    double t[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        uint8_t* fo = nullptr;
        size_t fn = 0;
        char err[96];
        double t0 = now();
        // The toolkit decoder hands back a buffer that the caller must free, while the game-data
        // decoder writes into out, which exists before the loop. The toolkit's time therefore
        // includes getting its memory.
        int a = fq_decompress(jd.data(), jd.size(), &fo, &fn, err, sizeof err);
        double t1 = now();
        if (a != 1 || fn != (size_t)n || memcmp(fo, src.data(), fn) != 0) state.SkipWithError("toolkit jdlz");
        free(fo);
        double t2 = now();
        int32_t b = kz_jdlz(jd.data(), (int32_t)jd.size(), out.data(), n);
        double t3 = now();
        if (b != n) state.SkipWithError("game-data jdlz");
        // fo was freed above and is filled anew here; it must be compared and freed before the
        // next pass.
        int c = fq_decompress(hf.data(), hf.size(), &fo, &fn, err, sizeof err);
        double t4 = now();
        if (c != 1 || fn != (size_t)n || memcmp(fo, src.data(), fn) != 0) state.SkipWithError("toolkit huff");
        free(fo);
        double t5 = now();
        // The game-data decoder takes the HUFF payload from byte 16 on, whereas the toolkit
        // decoder gets the whole buffer.
        int32_t d = kz_huff(hf.data() + 16, (int32_t)hf.size() - 16, out.data(), n);
        double t6 = now();
        if (d != n) state.SkipWithError("game-data huff");
        benchmark::ClobberMemory();
        // The gaps t1 to t2 and t4 to t5 hold the comparison and the free, so they are left out of
        // all four totals.
        t[0] += t1 - t0;
        t[1] += t3 - t2;
        t[2] += t4 - t3;
        t[3] += t6 - t5;
    }
    double mb = (double)n * (double)state.iterations() / 1e6;
    const char* names[4] = {"fq_jdlz_MBps", "kz_jdlz_MBps", "fq_huff_MBps", "kz_huff_MBps"};
    for (int i = 0; i < 4; i++) state.counters[names[i]] = t[i] > 0 ? mb / t[i] : 0;
    // Game-data time over toolkit time: 3 s against 2 s gives 1.5, so a value above 1 means the
    // toolkit decoder is the faster one.
    state.counters["jdlz_fq_vs_kz"] = t[0] > 0 ? t[1] / t[0] : 0;
    state.counters["huff_fq_vs_kz"] = t[2] > 0 ? t[3] / t[2] : 0;
}
BENCHMARK(BM_CodecBesideGameData)->ArgName("data")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Owns a temporary directory: the path is made before the constructor body writes the sample files
// into it, and the destructor removes the tree.
struct sample_dir {
    std::string dir = fx_temp_dir("bench_fe");
    sample_dir() { fx_sample_data_write(dir); }
    ~sample_dir() { fx_remove_tree(dir); }
};

void BM_ResourceSetOpen(benchmark::State& state) {
    // Static, so the files are written once, serve both settings and are removed when the program
    // exits.
    static sample_dir sample;
    const bool decode = state.range(0) != 0;
    for (auto _ : state) {
        fq_assets a;
        char err[256];
        if (!fq_assets_open_ingame(&a, sample.dir.c_str(), nullptr, err, sizeof err)) state.SkipWithError(err);
        // The asset set is opened afresh in each iteration, so with decoding on, the skin and the
        // pixels of every texture are asked for again each time.
        if (decode) {
            fq_skin skin;
            fq_skin_resolve(&skin, &a);
            for (int i = 0; i < a.textures.count; i++) benchmark::DoNotOptimize(fq_texlib_pixels(&a.textures, i));
        }
        fq_assets_close(&a);
    }
}
BENCHMARK(BM_ResourceSetOpen)->ArgName("decode_all")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A global bundle of n distinct font faces (kind 0) or screen packages
// (kind 1), each name also given a second time, which the first wins over.
struct crowded_dir {
    std::string dir = fx_temp_dir("bench_fe_crowd");
    crowded_dir(int kind, int n) {
        fx_bytes b;
        // The whole list is written twice in a row, so a repeat comes n entries after its first:
        // with n at 40000, item_0 stands at places 0 and 40000.
        for (int copy = 0; copy < 2; copy++)
            for (int i = 0; i < n; i++) {
                std::string name = "item_" + std::to_string(i);
                if (kind == 0) {
                    fx_font f;
                    f.name = name;
                    f.texture = name;
                    fx_chunk(&b, 0x00030201u, fx_font_payload(f));
                } else {
                    fx_vrn_package p;
                    p.name = name + ".vrn";
                    p.file = "x.fng";
                    fx_bytes c = fx_vrn_package_chunk(fx_vrn_root(p), true, 0);
                    fx_put_bytes(&b, c.data(), c.size());
                }
            }
        // The loop above writes only fonts for kind 0, so this adds a single screen package to
        // that bundle.
        if (kind == 0) {
            fx_vrn_package p;
            p.name = "UI_Crowd.vrn";
            p.file = "x.fng";
            fx_bytes c = fx_vrn_package_chunk(fx_vrn_root(p), true, 0);
            fx_put_bytes(&b, c.data(), c.size());
        }
        fx_write_file(dir + "/GLOBAL/GLOBALB.BUN", b);
    }
    ~crowded_dir() { fx_remove_tree(dir); }
};

// The bundle depends on both arguments, so it is built per run, before the timed loop, and deleted
// on return.
void BM_ResourceSetCrowded(benchmark::State& state) {
    const int kind = (int)state.range(0), n = (int)state.range(1);
    crowded_dir crowd(kind, n);
    int kept = 0;
    for (auto _ : state) {
        fq_assets a;
        char err[256];
        if (!fq_assets_open(&a, crowd.dir.c_str(), nullptr, err, sizeof err)) state.SkipWithError(err);
        // Repeated names are not kept, so n names given twice should leave n here, 40000 out of
        // 80000 entries.
        kept = kind == 0 ? a.face_count : a.package_count;
        // Every name looked up once, as the screens resolve them.
        for (int i = 0; i < n; i++) {
            // The name strings are built inside the loop, so their small cost is part of the time.
            std::string name = "item_" + std::to_string(i);
            if (kind == 0) benchmark::DoNotOptimize(fq_assets_face(&a, name.c_str()));
            else benchmark::DoNotOptimize(fq_assets_package(&a, (name + ".vrn").c_str()));
        }
        fq_assets_close(&a);
    }
    state.counters["kept"] = kept;
}
// Each kind runs at n and at twice n to show growth: linear work takes about twice as long, while
// a full scan per name would take about four times.
BENCHMARK(BM_ResourceSetCrowded)
    ->ArgNames({"packages", "n"})
    ->Args({0, 40000})
    ->Args({0, 80000})
    ->Args({1, 40000})
    ->Args({1, 80000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
