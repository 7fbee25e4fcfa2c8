#pragma once
// The process a tree check runs under: a child subreaper, so that whatever the checked program
// starts, in a session of its own or not, becomes its child once orphaned, and it ends all of it
// before it reports how the check ended.
#include <chrono>

namespace shell::check_keeper {

// What the keeper needs, made before the fork: after it, in a process of many threads, only
// system calls are made.
struct Plan {
    const char* program;
    char* const* argv;
    char* const* envp;
    int answer;   // becomes the program's standard output
    int report;   // becomes its standard error
    int outcome;  // where the keeper writes its Outcome
    std::chrono::milliseconds limit;
};

struct Outcome {
    enum class Kind : int { Ended, TimedOut, Impossible };
    Kind kind;
    int value;  // Ended: the program's wait status; Impossible: the errno
};

// Runs in the freshly forked keeper: starts the program, ends it at the limit, ends every
// descendant, writes the Outcome and exits.
[[noreturn]] void keep(const Plan& plan);

}  // namespace shell::check_keeper
