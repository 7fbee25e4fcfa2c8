#include "shell/platform/program_restart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    auto argv = argument_vector(program, arguments);

    // The exec result comes back through a close-on-exec pipe: end of file means it ran.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot start: ") + std::strerror(errno));
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(std::string("cannot start: ") + std::strerror(errno));
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on. A grandchild runs the program, so that
        // it is nobody's zombie and holds none of this process's sockets or locks.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
        ::execv(program.c_str(), argv.data());
        int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof(error));
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    int exec_error = 0;
    ssize_t got = ::read(report[0], &exec_error, sizeof(exec_error));
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof(exec_error)))
        return std::unexpected("cannot start " + program + ": " + std::strerror(exec_error));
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
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot start: ") + std::strerror(errno));
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(std::string("cannot start: ") + std::strerror(errno));
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
        ::execv(program.c_str(), argv.data());
        int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof(error));
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int exec_error = 0;
    ssize_t got = ::read(report[0], &exec_error, sizeof(exec_error));
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof(exec_error))) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return std::unexpected("cannot start " + program + ": " + std::strerror(exec_error));
    }
    return WatchedProgram(child);
}

std::expected<void, std::string> run_in_place(const std::string& program, const std::vector<std::string>& arguments) {
    auto argv = argument_vector(program, arguments);
    ::execv(program.c_str(), argv.data());
    return std::unexpected("cannot run " + program + ": " + std::strerror(errno));
}

}  // namespace shell
