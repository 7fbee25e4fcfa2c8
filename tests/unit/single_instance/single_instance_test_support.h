#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/single_instance.h"
#include "single_instance_fd.h"
#include "single_instance_paths.h"

namespace si_test {

using namespace std::chrono_literals;
using shell::single_instance_detail::UniqueFd;

// Stands in for the UI thread: tasks are queued from any thread and run by the test.
class UiQueue {
public:
    bool post(std::function<void()> task);
    // Runs queued tasks on the calling thread until at least one ran or the time is up.
    bool run_one(std::chrono::milliseconds timeout);
    shell::PostToUi poster() {
        return [this](std::function<void()> task) { return post(std::move(task)); };
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

// What the callback saw, and on which thread.
struct Received {
    std::mutex mutex;
    std::vector<shell::InstanceSignal> signals;
    std::vector<std::thread::id> threads;

    std::function<void(shell::InstanceSignal)> callback() {
        return [this](shell::InstanceSignal signal) {
            std::lock_guard lock(mutex);
            signals.push_back(std::move(signal));
            threads.push_back(std::this_thread::get_id());
        };
    }
};

// Each test gets a private runtime folder of its own as XDG_RUNTIME_DIR.
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    shell::single_instance_detail::InstancePaths paths() const;

    std::string folder_;
    std::string identifier_ = "com.glimra.test";
    std::optional<std::string> saved_xdg_;
};

std::string make_temp_folder();

// Holds the instance lock the way another instance would, through a descriptor of its own.
UniqueFd hold_lock(const std::string& lock_path);
// A socket bound at the path that listens (or not) and never accepts.
UniqueFd bind_socket(const std::string& socket_path, bool listening);

UniqueFd connect_to(const std::string& socket_path);
bool send_bytes(int fd, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> message(std::uint32_t tag, std::string_view payload);
enum class Reply { Answer, Closed, Nothing };
Reply read_reply(int fd, std::chrono::milliseconds timeout);

// The probe program in a child process.
struct ProbeOptions {
    std::vector<std::string> extra_arguments;
    std::string working_folder;        // empty: the test's own
    bool remove_working_folder = false;  // removed by the child after entering it
    std::chrono::milliseconds send_timeout = 10s;
};

class Probe {
public:
    Probe(const std::string& identifier, const ProbeOptions& options);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    std::vector<std::string> argv() const { return argv_; }
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // The exit status, or none when it has not ended in time.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    void close_stdin() { stdin_.reset(); }
    void kill_hard();

private:
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    UniqueFd stdin_;
    UniqueFd stdout_;
    std::string pending_;
};

template <class F>
std::chrono::milliseconds time_of(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace si_test
