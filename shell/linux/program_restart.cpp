#include "shell/platform/program_restart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "single_instance_process.h"

namespace shell {

std::vector<std::string> own_arguments() { return single_instance_detail::current_command_line(); }

namespace {

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A child in a session of its own, with a close-on-exec pipe back: end of file on it means
// the program ran, an errno on it that it could not. `in_child` runs in the child and must
// only make async-signal-safe calls, ending in exec_or_report.
struct Forked {
    pid_t child;
    int report;  // the read end
};

std::expected<Forked, std::string> fork_session(const std::function<void(int report)>& in_child) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot start: ") + std::strerror(errno));
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(std::string("cannot start: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::setsid();
        in_child(report[1]);
        ::_exit(127);
    }
    ::close(report[1]);
    return Forked{child, report[0]};
}

[[noreturn]] void exec_or_report(const std::string& program, char* const* argv, int report) {
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    ::execv(program.c_str(), argv);
    int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof(error));
    (void)ignored;
    ::_exit(127);
}

// The errno of a failed exec; 0 when the program ran.
int exec_error(int report) {
    int error = 0;
    ssize_t got = ::read(report, &error, sizeof(error));
    ::close(report);
    return got == static_cast<ssize_t>(sizeof(error)) ? error : 0;
}

}  // namespace

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    auto argv = argument_vector(program, arguments);
    // A grandchild runs the program, so that it is nobody's zombie and holds none of this
    // process's sockets or locks.
    auto forked = fork_session([&](int report) {
        pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        exec_or_report(program, argv.data(), report);
    });
    if (!forked) return std::unexpected(forked.error());
    int status = 0;
    ::waitpid(forked->child, &status, 0);
    if (int error = exec_error(forked->report)) return std::unexpected("cannot start " + program + ": " + std::strerror(error));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("cannot start " + program);
    return {};
}

bool WatchedProgram::ended() {
    int status = 0;
    if (!ended_ && ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG) == static_cast<pid_t>(id_)) ended_ = true;
    return ended_;
}

void WatchedProgram::stop() {
    if (ended()) return;
    ::kill(-static_cast<pid_t>(id_), SIGKILL);
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
}

std::expected<WatchedProgram, std::string> start_watched(const std::string& program,
                                                         const std::vector<std::string>& arguments) {
    auto argv = argument_vector(program, arguments);
    auto forked = fork_session([&](int report) { exec_or_report(program, argv.data(), report); });
    if (!forked) return std::unexpected(forked.error());
    if (int error = exec_error(forked->report)) {
        int status = 0;
        ::waitpid(forked->child, &status, 0);
        return std::unexpected("cannot start " + program + ": " + std::strerror(error));
    }
    return WatchedProgram(forked->child);
}

std::expected<void, std::string> run_in_place(const std::string& program, const std::vector<std::string>& arguments) {
    auto argv = argument_vector(program, arguments);
    ::execv(program.c_str(), argv.data());
    return std::unexpected("cannot run " + program + ": " + std::strerror(errno));
}

}  // namespace shell
