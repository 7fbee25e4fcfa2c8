/*
 * Gives the single-instance tests their tools. A fixture points XDG_RUNTIME_DIR at a new temporary
 * folder and puts the old value back afterwards. Free functions hold the instance lock, bind or
 * connect Unix sockets, frame messages with the wire header and wait for a one-byte reply. Probe
 * forks the probe program with its stdin and stdout on pipes, reads its output by lines and reaps
 * it. Once wait_exit or kill_hard has reaped the child, pid_ is -1, so the destructor neither
 * signals nor waits again.
 */
#include "single_instance_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "single_instance_wire.h"

namespace si_test {

std::string make_temp_folder() {
    // mkdtemp fills in the trailing XXXXXX in place, so it gets the string's own writable buffer
    // and the string then holds the created path.
    std::string pattern = (std::filesystem::temp_directory_path() / "si-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void RuntimeFolderTest::SetUp() {
    // Kept before the overwrite so that TearDown can restore the variable, or unset it when it was
    // not set.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) saved_xdg_ = xdg;
    folder_ = make_temp_folder();
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
}

void RuntimeFolderTest::TearDown() {
    if (saved_xdg_) {
        ::setenv("XDG_RUNTIME_DIR", saved_xdg_->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

shell::single_instance_detail::InstancePaths RuntimeFolderTest::paths() const {
    return shell::single_instance_detail::paths_in(folder_, identifier_);
}

UniqueFd hold_lock(const std::string& lock_path) {
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // LOCK_NB makes this fail at once when any other descriptor already holds the lock, rather
    // than wait. The returned descriptor keeps the lock for as long as it lives.
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot hold " + lock_path);
    return fd;
}

static sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminating NUL, which is why it takes size() + 1 bytes.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

UniqueFd bind_socket(const std::string& socket_path, bool listening) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = address_of(socket_path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd.get(), 4) != 0))
        throw std::runtime_error("cannot bind " + socket_path);
    return fd;
}

UniqueFd connect_to(const std::string& socket_path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = address_of(socket_path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to " + socket_path + ": " + std::strerror(errno));
    return fd;
}

bool send_bytes(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE that would
        // end the test process.
        auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A send returning 0, or any error other than EINTR, ends the loop with false after a
        // partial write.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::uint8_t> message(std::uint32_t tag, std::string_view payload) {
    auto header = shell::single_instance_detail::write_header({tag, static_cast<std::uint32_t>(payload.size())});
    std::vector<std::uint8_t> out(header.size() + payload.size());
    // The inner copy returns the position just past the header, where the payload starts. With the
    // 8-byte header, the payload "abc" gives 11 bytes.
    std::copy(payload.begin(), payload.end(), std::copy(header.begin(), header.end(), out.begin()));
    return out;
}

Reply read_reply(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    // A timeout or a poll error counts as no reply at all.
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return Reply::Nothing;
    std::uint8_t byte = 0;
    // Exactly one byte is consumed. EOF or an error after readiness means the peer closed.
    auto n = ::recv(fd, &byte, 1, 0);
    return n == 1 ? Reply::Answer : Reply::Closed;
}

Probe::Probe(const std::string& identifier, const ProbeOptions& options) {
    // The timeout is passed in milliseconds, so the default 10s becomes "10000".
    argv_ = {SINGLE_INSTANCE_PROBE, identifier, std::to_string(options.send_timeout.count())};
    argv_.insert(argv_.end(), options.extra_arguments.begin(), options.extra_arguments.end());
    // The char* array is built before fork, because the child may only make async-signal-safe
    // calls. The pointers stay valid while argv_ is left unchanged.
    std::vector<char*> raw;
    for (auto& argument : argv_) raw.push_back(argument.data());
    raw.push_back(nullptr);

    int in[2], out[2];
    // O_CLOEXEC closes the original pipe ends at exec. dup2 onto 0 and 1 gives the new descriptors
    // no such flag, so they survive.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const char* folder = options.working_folder.empty() ? nullptr : options.working_folder.c_str();
    bool remove = options.remove_working_folder;
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec: the parent has threads.
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        // Each failure gets its own exit code, so wait_exit can tell chdir, rmdir and exec
        // failures apart.
        if (folder != nullptr && ::chdir(folder) != 0) ::_exit(70);
        if (remove && ::rmdir(folder) != 0) ::_exit(71);
        ::execv(raw[0], raw.data());
        ::_exit(72);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_.reset(in[1]);
    stdout_.reset(out[0]);
}

Probe::~Probe() {
    // A positive pid_ means the child has not been reaped yet. Killing and then waiting leaves no
    // zombie behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<std::string> Probe::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Output is buffered in pending_. Each call returns one line without its newline and keeps
        // the rest for the next call.
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            auto line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{stdout_.get(), POLLIN, 0};
        // A timeout or a poll error loops back, and the deadline check above ends the wait.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        auto n = ::read(stdout_.get(), buffer, sizeof buffer);
        // On EOF a partial line without a newline stays in pending_ and is not returned.
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<int> Probe::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Marked reaped so the destructor neither signals nor waits on a pid that may have
            // been reused.
            pid_ = -1;
            // A child ended by a signal reports 128 plus its number, so SIGKILL gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void Probe::kill_hard() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The blocking wait has reaped the child, so the destructor has nothing left to do.
    pid_ = -1;
}

}  // namespace si_test
