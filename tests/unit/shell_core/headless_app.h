/*
 * Wraps an AppCore over a HeadlessBackend for tests. start runs the core's loop on its own thread,
 * and stop asks the app to exit and joins that thread. The destructor calls stop, so a started
 * loop is never left running. settle waits for a query to go through the loop, so work posted
 * before it has been run. table_for builds a permission table from command and glob pairs.
 */
#pragma once
// A headless app running its loop on a thread of its own, for tests.
#include <thread>

#include "shell/app_core.h"
#include "shell/headless_backend.h"

namespace shell::testing {

inline PermissionTable table_for(std::initializer_list<std::pair<std::string, std::vector<std::string>>> local) {
    PermissionTable table;
    // Each pair adds one entry with an empty first field, and a repeated command gets a second
    // entry.
    for (const auto& [command, globs] : local) table.commands[command].push_back({std::nullopt, globs});
    return table;
}

class HeadlessApp {
public:
    explicit HeadlessApp(AppContext context, AppCore::Handlers handlers = {},
                         std::map<std::type_index, std::shared_ptr<void>> states = {}) {
        auto backend = std::make_unique<HeadlessBackend>();
        // The raw pointer is taken before ownership moves into the core, and stays valid while
        // core_ lives.
        backend_ = backend.get();
        core_ = std::make_shared<AppCore>(std::move(backend), std::move(context), std::move(handlers),
                                          std::move(states));
    }
    ~HeadlessApp() { stop(); }

    void start() {
        loop_ = std::thread([this] { exit_code_ = core_->run(); });
    }
    int stop() {
        // Does nothing when the loop never started or was already joined.
        if (loop_.joinable()) {
            app().request_exit(exit_code_);
            loop_.join();
        }
        return exit_code_;
    }
    // Waits until the loop has run everything posted before this call.
    void settle() {
        (void)app().query([] { return 0; });
    }

    App app() { return core_->app(); }
    HeadlessBackend& backend() { return *backend_; }
    HeadlessBackend::Record& record() { return *backend_->record(); }
    std::thread& loop() { return loop_; }

private:
    HeadlessBackend* backend_;
    std::shared_ptr<AppCore> core_;
    std::thread loop_;
    int exit_code_ = 0;
};

}  // namespace shell::testing
