#include "check_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Everything here runs in a child forked from a process of many threads: system calls only, no
// allocation, no locks.
namespace shell::check_keeper {
namespace {

constexpr int kOutcomeFd = 3;

struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

std::int64_t now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void pause_ms(int ms) { ::poll(nullptr, 0, ms); }

[[noreturn]] void tell(Outcome::Kind kind, int value) {
    const Outcome outcome{kind, value};
    ssize_t ignored = ::write(kOutcomeFd, &outcome, sizeof(outcome));
    (void)ignored;
    ::_exit(0);
}

// The parent named in a /proc/<pid>/stat text: "pid (name) state parent ...", where the name
// may hold anything, the last ')' ends it.
pid_t parent_in_stat(const char* text, ssize_t size) {
    ssize_t at = -1;
    for (ssize_t i = 0; i < size; ++i)
        if (text[i] == ')') at = i;
    if (at < 0 || at + 4 >= size) return -1;
    at += 4;  // past ") S "
    pid_t parent = 0;
    for (; at < size && text[at] >= '0' && text[at] <= '9'; ++at) parent = parent * 10 + (text[at] - '0');
    return parent;
}

// Sends SIGKILL to every child of this process. Their numbers cannot go to another process in
// the meantime: only this process reaps them.
void kill_children(pid_t self) {
    int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    alignas(8) char entries[8192];
    for (long got; (got = ::syscall(SYS_getdents64, proc, entries, sizeof(entries))) > 0;) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
            at += entry->length;
            pid_t pid = 0;
            char stat_path[32];
            int length = 0;
            for (const char* c = entry->name; *c; ++c) {
                if (*c < '0' || *c > '9' || length > 20) {
                    pid = -1;
                    break;
                }
                pid = pid * 10 + (*c - '0');
                stat_path[length++] = *c;
            }
            if (pid <= 0 || pid == self) continue;
            for (const char* c = "/stat"; *c; ++c) stat_path[length++] = *c;
            stat_path[length] = '\0';
            int fd = ::openat(proc, stat_path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char text[256];
            ssize_t size = ::read(fd, text, sizeof(text));
            ::close(fd);
            if (size > 0 && parent_in_stat(text, size) == self) ::kill(pid, SIGKILL);
        }
    }
    ::close(proc);
}

// Its standard streams and the outcome at fixed numbers, and none of the host's descriptors
// (its instance lock, its display connection) held while the check runs.
bool arrange_descriptors(const Plan& plan) {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    // Above the numbers they go to, so that no dup2 below overwrites one still needed.
    int moved[4];
    const int from[4] = {null, plan.answer, plan.report, plan.outcome};
    for (int i = 0; i < 4; ++i)
        if ((moved[i] = ::fcntl(from[i], F_DUPFD_CLOEXEC, 10)) < 0) return false;
    for (int i = 0; i < 4; ++i)
        if (::dup2(moved[i], i) < 0) return false;
    if (::fcntl(kOutcomeFd, F_SETFD, FD_CLOEXEC) != 0) return false;  // not for the program
    return ::syscall(SYS_close_range, 4u, ~0u, 0u) == 0;
}

}  // namespace

void keep(const Plan& plan) {
    const std::int64_t deadline = now_ms() + plan.limit.count();
    // A group of its own, so that the host can end it with all it left there should it fail.
    ::setpgid(0, 0);
    if (!arrange_descriptors(plan)) ::_exit(1);  // the host finds no report
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) tell(Outcome::Kind::Impossible, errno);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &plain, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const pid_t check = ::fork();
    if (check < 0) tell(Outcome::Kind::Impossible, errno);
    if (check == 0) {
        // A group of its own, which ends at once with it.
        ::setpgid(0, 0);
        ::execve(plan.program, plan.argv, plan.envp);
        static const char text[] = "cannot be run\n";
        ssize_t ignored = ::write(2, text, sizeof(text) - 1);
        (void)ignored;
        ::_exit(127);
    }
    ::setpgid(check, check);  // also here, so the group stands before anything is sent to it
    const pid_t self = ::getpid();

    // Until the check ends or runs out of time. It stays unreaped, so that its number still
    // names its group when that is ended; orphans it left meanwhile are reaped.
    bool timed_out = false;
    for (;;) {
        siginfo_t ended{};
        if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) {
            if (ended.si_pid == check) break;
            int ignored = 0;
            ::waitpid(ended.si_pid, &ignored, 0);
            continue;
        }
        if (now_ms() >= deadline) {
            timed_out = true;
            break;
        }
        pause_ms(10);
    }
    ::kill(-check, SIGKILL);
    ::kill(check, SIGKILL);
    int status = 0;
    while (::waitpid(check, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever is left, in a session of its own or not, is a child of this process or becomes
    // one when its parent ends: end children and reap them until none is left.
    for (;;) {
        kill_children(self);
        int ignored = 0;
        pid_t reaped = ::waitpid(-1, &ignored, WNOHANG);
        if (reaped > 0) continue;
        if (reaped < 0 && errno == ECHILD) break;
        pause_ms(2);
    }
    if (timed_out) tell(Outcome::Kind::TimedOut, 0);
    tell(Outcome::Kind::Ended, status);
}

}  // namespace shell::check_keeper
