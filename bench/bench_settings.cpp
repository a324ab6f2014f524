// Save-profile checksum and parse, and INI text parsing, at the sizes the
// game uses (one 54,966-byte profile; a settings file of a few dozen values).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "fx_settings.h"
#include "settings/settings.h"

static void BM_ProfileChecksum(benchmark::State& state) {
    fx_bytes payload = fx_profile_payload("TARVEX", 1);
    for (auto _ : state) benchmark::DoNotOptimize(st_checksum(payload.data(), payload.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)payload.size());
}
BENCHMARK(BM_ProfileChecksum);

static void BM_ProfileParse(benchmark::State& state) {
    fx_bytes file = fx_profile_file(fx_profile_payload("TARVEX", 1));
    save_profile* p = (save_profile*)calloc(1, sizeof(save_profile));
    for (auto _ : state) benchmark::DoNotOptimize(st_profile_parse(file.data(), file.size(), p));
    free(p);
}
BENCHMARK(BM_ProfileParse);

static void BM_IniParse(benchmark::State& state) {
    std::string text = "[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\n";
    for (int i = 0; i < state.range(0); i++) {
        text += "g_Value" + std::to_string(i) + "=dword:0000000" + std::to_string(i % 10) + "\n";
        text += "Text" + std::to_string(i) + "=\"a \\\"quoted\\\" value\\twith escapes\"\n";
    }
    for (auto _ : state) {
        settings_store s;
        st_reg_open_memory(&s);
        benchmark::DoNotOptimize(st_ini_parse(&s, text.data(), text.size()));
        st_reg_close(&s);
    }
}
BENCHMARK(BM_IniParse)->Arg(16)->Arg(256)->Arg(65536);

// One registry write when the backing file holds many keys (the whole file
// is read, regrouped and replaced on every write).
static void BM_RegistrySetManyKeys(benchmark::State& state) {
    std::string root = fx_settings_sandbox("bench_registry");
    std::string text = "tarvex-registry 1\n";
    for (int i = 0; i < state.range(0); i++) text += "[k" + std::to_string(i) + "]\nd 61 01000000\n";
    fx_mkdirs(root + "/config/tarvex");
    fx_write_file(root + "/config/tarvex/registry.txt", text.data(), text.size());
    settings_store s;
    st_reg_open_default(&s);
    uint32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(st_reg_set_dword(&s, "g_FogEnable", v++));
    st_reg_close(&s);
    fx_remove_tree(root);
}
BENCHMARK(BM_RegistrySetManyKeys)->Arg(16)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
