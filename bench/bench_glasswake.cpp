// The glasswake program's wall time on lavapipe, with the Khronos
// validation layer and with the layer hidden from the loader: the whole run,
// start-up to verdict, as a child process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// One run with extra environment entries; its exit status, -1 when it could not run.
int run_glasswake(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back(std::string("VK_DRIVER_FILES=") + GLASSWAKE_ICD);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char bin[] = GLASSWAKE_BIN;
    char* argv[] = {bin, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, bin, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

void BM_GlasswakeWithLayer(benchmark::State& state) {
    for (auto _ : state)
        if (run_glasswake({}) != 0) state.SkipWithError("glasswake did not pass");
}

void BM_GlasswakeWithoutLayer(benchmark::State& state) {
    for (auto _ : state)
        if (run_glasswake({"VK_LOADER_LAYERS_DISABLE=VK_LAYER_KHRONOS_validation"}) != 0)
            state.SkipWithError("glasswake did not pass");
}

BENCHMARK(BM_GlasswakeWithLayer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GlasswakeWithoutLayer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
