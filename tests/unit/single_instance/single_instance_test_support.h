#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "shell/platform/single_instance.h"
#include "signal_receiver.h"
#include "single_instance_fd.h"
#include "single_instance_paths.h"

namespace si_test {

using namespace std::chrono_literals;
using shell::single_instance_detail::UniqueFd;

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

}  // namespace si_test
