// Chunk walk over a large synthetic bundle: many objects, each a container
// of a header and a few leaves, the shape of a region bundle.
#include <benchmark/benchmark.h>

#include "data/kz_chunk.h"
#include "fx_chunk.h"

// Builds one outer container holding the objects, each with a header and three leaves, and walks
// it in two ways: collecting the leaves of one id, or counting chunks through a callback. Each
// begin returns a position that its matching end needs, and the inner container is closed before
// the outer one.
static fx_bytes make_bundle(int objects) {
    fx_bytes b;
    size_t top = fx_chunk_begin(&b, 0x80134000);
    for (int i = 0; i < objects; i++) {
        size_t o = fx_chunk_begin(&b, 0x80134010);
        fx_object_header(&b, "BENCH_OBJECT_NAME", 12);
        fx_chunk(&b, 0x134b01, fx_bytes(20 * 64, 1), 4);
        fx_chunk(&b, 0x134b03, fx_bytes(2 * 96, 2), 4);
        fx_chunk(&b, 0x134900, fx_bytes(64, 3));
        fx_chunk_end(&b, o);
    }
    fx_chunk_end(&b, top);
    return b;
}

static void BM_ChunkLeafQuery(benchmark::State& state) {
    fx_bytes b = make_bundle((int)state.range(0));
    // One slot per object is enough, because each object holds a single leaf of the queried id.
    std::vector<leaf_pair> pairs(state.range(0));
    for (auto _ : state) {
        int32_t n = 0;
        leaf_query q = {0x134b01, pairs.data(), &n, (int32_t)pairs.size()};
        asset_chunks_walk(b.data(), 0, (int32_t)b.size(), &q);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)b.size());
}
BENCHMARK(BM_ChunkLeafQuery)->Arg(1000)->Arg(40000);

// Returning nonzero for a container sends the walk on into its children.
static int count_all(const uint8_t*, uint32_t id, int32_t, int32_t, void* u) {
    (*(int*)u)++;
    return kz_chunk_is_container(id);
}

static void BM_ChunkWalkAll(benchmark::State& state) {
    fx_bytes b = make_bundle((int)state.range(0));
    for (auto _ : state) {
        int n = 0;
        benchmark::DoNotOptimize(asset_chunks_walk_depth(b.data(), 0, (int32_t)b.size(), count_all, &n, 0));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)b.size());
    // One outer container, plus a container, a header and three leaves per object: 40000 objects
    // give 200001 chunks.
    state.SetItemsProcessed((int64_t)state.iterations() * (1 + 5 * state.range(0)));  // chunks visited
}
BENCHMARK(BM_ChunkWalkAll)->Arg(40000);

BENCHMARK_MAIN();
