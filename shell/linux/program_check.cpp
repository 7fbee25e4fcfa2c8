#include "shell/platform/program_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/platform/tree_check.h"

extern char** environ;

namespace shell {
namespace {

constexpr std::size_t kKeptReport = 4096;

// This process's environment with the check asked for.
std::vector<std::string> check_environment() {
    const std::string name = std::string(kTreeCheckVariable) + "=";
    std::vector<std::string> texts;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, name.c_str(), name.size()) != 0) texts.emplace_back(*entry);
    texts.push_back(name + "1");
    return texts;
}

std::string first_line(const std::string& text) {
    auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

// Keeps what a check writes on one of its streams, up to a bound; false at its end.
bool read_some(int fd, std::string& kept) {
    char buffer[1024];
    ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got > 0 && kept.size() < kKeptReport) kept.append(buffer, static_cast<std::size_t>(got));
    return got > 0 || (got < 0 && errno == EINTR);
}

std::string how_it_ended(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Ends whatever the check started in its process group, then reaps the check itself. The
// group goes first, while the check is unreaped and its number cannot name another group.
int end_check_group(pid_t check) {
    ::kill(-check, SIGKILL);
    int status = 0;
    while (::waitpid(check, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::expected<std::string, std::string> run_tree_check(const std::filesystem::path& program,
                                                       std::chrono::milliseconds limit) {
    const std::string path = program.string();
    auto environment = check_environment();
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};

    int report[2];
    int answer[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot check: ") + std::strerror(errno));
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(std::string("cannot check: ") + std::strerror(errno));
    }
    pid_t child = ::fork();
    if (child < 0) {
        for (int fd : {report[0], report[1], answer[0], answer[1]}) ::close(fd);
        return std::unexpected(std::string("cannot check: ") + std::strerror(errno));
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on. A group of its own, so that what it starts
        // ends with it.
        ::setpgid(0, 0);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(answer[1], 1);
        ::dup2(report[1], 2);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        ::execve(path.c_str(), argv.data(), envp.data());
        static const char text[] = "cannot be run\n";
        ssize_t ignored = ::write(2, text, sizeof(text) - 1);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(answer[1]);
    ::setpgid(child, child);  // also here, so the group stands before anything is sent to it

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string written;   // standard error: why it failed
    std::string answered;  // standard output: the version it carries
    pollfd streams[2] = {{report[0], POLLIN, 0}, {answer[0], POLLIN, 0}};
    std::string* kept[2] = {&written, &answered};
    int status = 0;
    bool ended = false;
    while (!ended) {
        if (streams[0].fd >= 0 || streams[1].fd >= 0) {
            if (::poll(streams, 2, 50) > 0)
                for (int i = 0; i < 2; ++i)
                    if (streams[i].revents && !read_some(streams[i].fd, *kept[i])) streams[i].fd = -1;
        } else {
            ::usleep(20000);
        }
        siginfo_t done{};
        ended = ::waitid(P_PID, static_cast<id_t>(child), &done, WEXITED | WNOHANG | WNOWAIT) == 0 && done.si_pid == child;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            end_check_group(child);
            ::close(report[0]);
            ::close(answer[0]);
            return std::unexpected("the program " + path + " did not end its check in time");
        }
    }
    status = end_check_group(child);
    // What it wrote last may still wait in the pipes.
    for (int i = 0; i < 2; ++i)
        for (pollfd rest{streams[i].fd, POLLIN, 0}; rest.fd >= 0 && kept[i]->size() < kKeptReport && ::poll(&rest, 1, 0) > 0;)
            if (!read_some(rest.fd, *kept[i])) break;
    ::close(report[0]);
    ::close(answer[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string reason = first_line(written);
        return std::unexpected("the program " + path + " does not start (" + how_it_ended(status) + ")" +
                               (reason.empty() ? "" : ": " + reason));
    }
    std::string version = first_line(answered);
    if (version.empty()) return std::unexpected("the program " + path + " does not say which version it is");
    return version;
}

}  // namespace shell
