/*
 * Gives tests a running host with no display: SetUp builds the app with the real host
 * registrations, and TempHome points the XDG folders at a fresh temporary root. A test calls start
 * to run the loop on its own thread. settle waits for queued work to finish, and the state helpers
 * read what the backend recorded. TearDown stops and joins that thread only if start was called.
 */
#pragma once
// The host on the headless backend: the real registrations, handlers and data files, with
// its data and runtime folders in a fresh temporary home.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "glimra/generated_context.h"
#include "main/host_setup.h"
#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/headless_backend.h"
#include "scratch_folder.h"

namespace glimra::testing {

class TempHome {
public:
    TempHome() {
        // mkdtemp replaces the trailing X's in place, which is why the pattern is a writable array
        // rather than a literal.
        char pattern[] = "/tmp/glimra-host-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (auto dir : {"config", "data", "run"}) std::filesystem::create_directories(root_ / dir);
        // The runtime folder gets owner-only permissions, as XDG runtime folders are expected to
        // have.
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    ~TempHome() { remove_scratch_folder(root_); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path data_folder() const { return root_ / "config" / "com.glimra.launcher"; }

private:
    std::filesystem::path root_;
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The builder takes ownership of the backend, so a raw pointer and the shared record are
        // kept first for the tests to use.
        auto backend = std::make_unique<shell::HeadlessBackend>();
        backend_ = backend.get();
        record_ = backend->record();
        shell::Builder builder(std::move(backend));
        register_host(builder, update_start());
        registrations_ = builder.registrations();
        auto built = builder.build(generated_context());
        // A failed build ends SetUp here, and the test body does not run.
        ASSERT_TRUE(built) << built.error();
        ASSERT_TRUE(built->app);
        app_.emplace(*built->app);
    }
    // The update task setup starts; the host's own unless a test puts in another.
    virtual UpdateStart update_start() { return {}; }
    void TearDown() override {
        // Without request_exit the join would wait forever on a loop that never returns.
        if (loop_.joinable()) {
            app_->request_exit(0);
            loop_.join();
        }
    }
    void start() {
        loop_ = std::thread([this] { exit_code_ = shell::run(*app_); });
        settle();
    }
    void settle() {
        // Three empty queries, each a round trip through the loop, so work the loop had queued
        // before has been handled before the test reads state.
        for (int i = 0; i < 3; ++i) (void)app_->query([] { return 0; });
    }
    std::vector<std::string> operations() {
        std::lock_guard lock(record_->mutex);
        return record_->operations;
    }
    // Returns a copy taken under the record's mutex, so later changes on the loop thread do not
    // affect what the test reads.
    std::optional<shell::HeadlessBackend::WindowState> window_state(const std::string& label) {
        std::lock_guard lock(record_->mutex);
        auto it = record_->windows.find(label);
        if (it == record_->windows.end()) return std::nullopt;
        return it->second;
    }
    shell::Json call(const std::string& label, const std::string& frame_url, const std::string& command,
                     const shell::Json& args = shell::Json::object()) {
        // The backend answers with JSON text, which is parsed here into an object.
        return shell::Json::parse(backend_->call(label, frame_url, command, args));
    }

    TempHome home_;
    shell::HeadlessBackend* backend_ = nullptr;
    std::shared_ptr<shell::HeadlessBackend::Record> record_;
    std::vector<std::string> registrations_;
    std::optional<shell::App> app_;
    std::thread loop_;
    int exit_code_ = -1;
};

}  // namespace glimra::testing
