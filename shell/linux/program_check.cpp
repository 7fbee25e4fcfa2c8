#include "shell/platform/program_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "check_keeper.h"
#include "shell/platform/tree_check.h"
#include "trimmed_text.h"

extern char** environ;

namespace shell {
namespace {

constexpr std::size_t kKeptReport = 4096;
// The keeper reports within moments of the limit; past this much more it is ended from here.
constexpr std::chrono::seconds kKeeperGrace{15};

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

void close_all(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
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

    int report[2] = {-1, -1};
    int answer[2] = {-1, -1};
    int outcome[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0 || ::pipe2(outcome, O_CLOEXEC) != 0) {
        auto failed = std::unexpected(std::string("cannot check: ") + std::strerror(errno));
        close_all({report[0], report[1], answer[0], answer[1], outcome[0], outcome[1]});
        return failed;
    }
    const check_keeper::Plan plan{path.c_str(), argv.data(), envp.data(), answer[1], report[1], outcome[1], limit};
    pid_t keeper = ::fork();
    if (keeper < 0) {
        auto failed = std::unexpected(std::string("cannot check: ") + std::strerror(errno));
        close_all({report[0], report[1], answer[0], answer[1], outcome[0], outcome[1]});
        return failed;
    }
    if (keeper == 0) check_keeper::keep(plan);
    close_all({report[1], answer[1], outcome[1]});

    // The keeper ends the check at the limit and everything it started before it reports; only
    // a keeper that cannot report is ended from here, with whatever is left in its group.
    const auto give_up = std::chrono::steady_clock::now() + limit + kKeeperGrace;
    std::string written;   // standard error: why it failed
    std::string answered;  // standard output: the version it carries
    std::string told;      // the keeper's report
    pollfd streams[3] = {{report[0], POLLIN, 0}, {answer[0], POLLIN, 0}, {outcome[0], POLLIN, 0}};
    std::string* kept[3] = {&written, &answered, &told};
    while (streams[2].fd >= 0 && std::chrono::steady_clock::now() < give_up) {
        if (::poll(streams, 3, 50) <= 0) continue;
        for (int i = 0; i < 3; ++i)
            if (streams[i].revents && !read_some(streams[i].fd, *kept[i])) streams[i].fd = -1;
    }
    if (streams[2].fd >= 0) {
        ::kill(-keeper, SIGKILL);
        ::kill(keeper, SIGKILL);
    }
    int keeper_status = 0;
    while (::waitpid(keeper, &keeper_status, 0) < 0 && errno == EINTR) {
    }
    // Everything that held the streams has ended: what it wrote last is there to read.
    for (int i = 0; i < 2; ++i)
        for (pollfd rest{streams[i].fd, POLLIN, 0}; rest.fd >= 0 && kept[i]->size() < kKeptReport && ::poll(&rest, 1, 0) > 0;)
            if (!read_some(rest.fd, *kept[i])) break;
    close_all({report[0], answer[0], outcome[0]});

    check_keeper::Outcome ended{};
    if (told.size() != sizeof(ended)) return std::unexpected("the program " + path + " could not be checked");
    std::memcpy(&ended, told.data(), sizeof(ended));
    if (ended.kind == check_keeper::Outcome::Kind::Impossible)
        return std::unexpected(std::string("cannot check: ") + std::strerror(ended.value));
    if (ended.kind == check_keeper::Outcome::Kind::TimedOut)
        return std::unexpected("the program " + path + " did not end its check in time");
    const int status = ended.value;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string reason = first_line(written);
        return std::unexpected("the program " + path + " does not start (" + how_it_ended(status) + ")" +
                               (reason.empty() ? "" : ": " + reason));
    }
    // Trimmed as the records are: a line ended with CR LF names the same version.
    std::string version = trimmed_text(first_line(answered));
    if (version.empty()) return std::unexpected("the program " + path + " does not say which version it is");
    return version;
}

}  // namespace shell
