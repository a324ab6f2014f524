// The world-less report modes over the sample data and over a stress folder
// (the sample TRACKS plus a 60 MB synthetic region), whole runs as the
// program makes them, their output thrown away. The coverage modes count
// their probes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/main_report_bundles.h"
#include "driver/main_report_coverage.h"
#include "driver/main_report_events.h"
#include "driver/main_report_objects.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_world.h"

namespace {

// Keeps the reports' lines out of the table while it lives.
struct quiet {
    // -1 means nothing was saved. A failed dup() gives the same value, and the destructor then
    // leaves that stream alone.
    int saved_out = -1, saved_err = -1;
    quiet() {
        // Text already buffered belongs to the real streams, so it has to go out before the
        // descriptors are switched.
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out = dup(1);
        saved_err = dup(2);
        int null = open("/dev/null", O_WRONLY);
        // If /dev/null can't be opened, the reports simply stay visible.
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
            // Descriptors 1 and 2 now refer to /dev/null themselves, so the extra one can go.
            close(null);
        }
    }
    ~quiet() {
        // Flushed while the streams still point at /dev/null; lines left in the buffer would
        // otherwise come out in the table after the restore.
        std::fflush(stdout);
        std::fflush(stderr);
        // Closing the saved copy matters because a quiet is made per iteration, and each would
        // otherwise leak two descriptors.
        if (saved_out >= 0) dup2(saved_out, 1), close(saved_out);
        if (saved_err >= 0) dup2(saved_err, 2), close(saved_err);
    }
};

const std::string& sample_dir() {
    static const std::string dir = [] {
        std::string d = fx_temp_dir("bench-reports");
        fx_sample_data_write(d);
        return d;
    }();
    return dir;
}

const std::string& stress_dir() {
    static const std::string dir = [] {
        std::string d = fx_temp_dir("bench-reports-big");
        fx_sample_data_write(d);
        // The stress folder is the sample folder plus this one region, so both sizes run the same
        // sample files. BM_TransformAudit names this bundle without its extension.
        fx_write_file(d + "/TRACKS/STREAMBIG.BUN", fx_large_region_bundle());
        return d;
    }();
    return dir;
}

// Argument 0 picks the sample folder and 1 the stress folder. The first use writes the folder, so
// callers fetch it before their timed loop.
const std::string& dir_of(const benchmark::State& state) { return state.range(0) ? stress_dir() : sample_dir(); }

void label(benchmark::State& state) { state.SetLabel(state.range(0) ? "stress" : "sample"); }

void BM_BundleCensus(benchmark::State& state) {
    const std::string& d = dir_of(state);
    for (auto _ : state) {
        quiet q;
        benchmark::DoNotOptimize(bundle_census(d.c_str()));
    }
    label(state);
}
BENCHMARK(BM_BundleCensus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Shared body of the two coverage modes; mode is the report to run on the chosen folder.
void coverage_bench(benchmark::State& state, int (*mode)(const char*)) {
    const std::string& d = dir_of(state);
    int64_t probes = 0;
    for (auto _ : state) {
        quiet q;
        benchmark::DoNotOptimize(mode(d.c_str()));
        // Read after every run and added up, so the total covers all iterations.
        probes += gc_probes_done();
    }
    // kIsRate makes the library divide the total by the elapsed time: three runs of 1,000 probes
    // in 2 s show as 1,500 per second.
    state.counters["probes/s"] = benchmark::Counter((double)probes, benchmark::Counter::kIsRate);
    label(state);
}

void BM_GroundConflict(benchmark::State& state) { coverage_bench(state, ground_conflict); }
BENCHMARK(BM_GroundConflict)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PairOverlap(benchmark::State& state) { coverage_bench(state, pair_overlap); }
BENCHMARK(BM_PairOverlap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EventRefs(benchmark::State& state) {
    const std::string& d = dir_of(state);
    for (auto _ : state) {
        quiet q;
        benchmark::DoNotOptimize(event_refs(d.c_str()));
    }
    label(state);
}
BENCHMARK(BM_EventRefs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_VistaCensus(benchmark::State& state) {
    const std::string& d = dir_of(state);
    for (auto _ : state) {
        quiet q;
        benchmark::DoNotOptimize(vista_census(d.c_str(), 100.0f));
    }
    label(state);
}
BENCHMARK(BM_VistaCensus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TransformAudit(benchmark::State& state) {
    const std::string& d = dir_of(state);
    // The audit takes one bundle by name, so the name has to follow the folder: STREAMBIG exists
    // only in the stress folder.
    const char* bundle = state.range(0) ? "STREAMBIG" : "STREAML4RA";
    for (auto _ : state) {
        quiet q;
        benchmark::DoNotOptimize(transform_audit(d.c_str(), bundle));
    }
    label(state);
}
BENCHMARK(BM_TransformAudit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
