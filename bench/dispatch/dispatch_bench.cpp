// The in-process cost of one host command call: permission check, argument reading, body
// and answer, with the call made on the UI thread as the bridge makes it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "commands/command_dispatch.h"
#include "glimra/generated_context.h"
#include "main/host_setup.h"
#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/headless_backend.h"
#include "scratch_folder.h"

namespace {

// Sets up one running app for every benchmark: a temporary home with config, data and runtime
// folders that the XDG variables point at, a headless backend, and the UI loop running on its own
// thread.
struct Host {
    Host() {
        char pattern[] = "/tmp/glimra-bench-XXXXXX";
        home = ::mkdtemp(pattern);
        for (auto dir : {"config", "data", "run"}) std::filesystem::create_directories(home / dir);
        // The runtime folder is made owner-only, as the XDG base directory rules require of a
        // runtime directory.
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        auto owned = std::make_unique<shell::HeadlessBackend>();
        shell::Builder builder(std::move(owned));
        glimra::register_host(builder);
        // The App is copied out of the built result into the optional, which keeps it until the
        // destructor.
        app.emplace(*builder.build(glimra::generated_context())->app);
        loop = std::thread([this] { shell::run(*app); });
        (void)app->query([] { return 0; });
    }
    // Stops the loop, waits for its thread, then deletes the temporary home.
    ~Host() {
        app->request_exit(0);
        loop.join();
        glimra::testing::remove_scratch_folder(home);
    }
    std::filesystem::path home;
    std::optional<shell::App> app;
    std::thread loop;
};

// Built on first use by a benchmark and torn down at program exit.
Host& host() {
    static Host instance;
    return instance;
}

// The whole timing loop runs inside a single query, so every dispatch is made on the UI thread.
// The responder keeps the answer alive only so the work is not optimised away.
void dispatch_on_ui(benchmark::State& state, const std::string& command, const shell::Json& args) {
    auto& h = host();
    auto core = h.app->core();
    (void)h.app->query([&] {
        for (auto _ : state) {
            shell::Invoke call{.command = command, .args = args, .window_label = "main", .origin = shell::kAppOrigin,
                               .responder = shell::Responder([](bool ok, const shell::Json& value, const std::string&) {
                                   benchmark::DoNotOptimize(ok);
                                   benchmark::DoNotOptimize(value);
                               })};
            core->dispatch(std::move(call));
        }
        return 0;
    });
}

// get_settings over a settings.json of about megabytes MB of small members, as a hand edit
// or another program could leave it.
void get_settings_over_a_large_file(benchmark::State& state, std::size_t megabytes) {
    // Calling host() first ensures the temporary config home exists and the XDG variables point at
    // it.
    const auto file = host().home / "config" / "com.glimra.launcher" / "settings.json";
    std::filesystem::create_directories(file.parent_path());
    std::string text = R"({"fullscreen":true,"remix":true)";
    // Appends members until the text reaches the target less 24 characters; for 4 that target is
    // 3,999,976 characters, and the last member and closing brace can carry it slightly past.
    for (std::size_t i = 0; text.size() < megabytes * 1000 * 1000 - 24; ++i) {
        text += ",\"member" + std::to_string(i) + "\":" + std::to_string(i % 1000);
    }
    text += "}";
    std::ofstream(file, std::ios::binary) << text;
    // Reports the actual file size next to the timings.
    state.counters["bytes"] = static_cast<double>(text.size());
    dispatch_on_ui(state, "get_settings", shell::Json::object());
    // Removed afterwards so that later benchmarks read settings without this file.
    std::filesystem::remove(file);
}

void BM_GamesOpen(benchmark::State& state) { dispatch_on_ui(state, "games_open", shell::Json::object()); }
void BM_GetSettings(benchmark::State& state) { dispatch_on_ui(state, "get_settings", shell::Json::object()); }
void BM_GetSettings4MBFile(benchmark::State& state) { get_settings_over_a_large_file(state, 4); }
void BM_GetSettings50MBFile(benchmark::State& state) { get_settings_over_a_large_file(state, 50); }
// Times a set_room call carrying one code argument, whatever answer it gets.
void BM_RefusedCall(benchmark::State& state) { dispatch_on_ui(state, "set_room", {{"code", "ROOM"}}); }

}  // namespace

BENCHMARK(BM_GamesOpen);
BENCHMARK(BM_GetSettings);
BENCHMARK(BM_RefusedCall);
// The large-file runs are reported in milliseconds.
BENCHMARK(BM_GetSettings4MBFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSettings50MBFile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
