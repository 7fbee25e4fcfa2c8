// A new program's check of its tree, run for real in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/platform/program_check.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgramCheck, PassesOnlyAProgramThatRunsItsCheckEndsWithZeroAndNamesItsVersion) {
    char pattern[] = "/tmp/glimra-program-check-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    struct Case {
        const char* name;
        std::string content;
        std::string error;  // empty: passes
        std::string version = "";
    };
    const std::vector<Case> cases = {
        {"a program that checks",
         "#!/bin/sh\n[ \"$SHELL_TREE_CHECK\" = 1 ] && { echo 0.8.0-rc.1+b7; echo more; exit 0; }\nexit 9\n", "",
         "0.8.0-rc.1+b7"},
        {"a check that names no version", "#!/bin/sh\n[ \"$SHELL_TREE_CHECK\" = 1 ] && exit 0\nexit 9\n",
         "does not say which version it is"},
        {"a version named after much else on its error stream",
         "#!/bin/sh\nhead -c 70000 /dev/zero | tr '\\0' x >&2\necho 0.8.0\n", "", "0.8.0"},
        {"executable but not a program", "not a program\n", "does not start (exit status 127): cannot be run"},
        {"a start that fails with its report",
         "#!/bin/sh\necho 'GLIMRA could not start: the extension is missing' >&2\necho more >&2\nexit 1\n",
         "does not start (exit status 1): GLIMRA could not start: the extension is missing"},
        {"an abort", "#!/bin/sh\nkill -ABRT $$\n", "does not start (signal Aborted)"},
        {"a check that never ends", "#!/bin/sh\nexec sleep 60\n", "did not end its check in time"},
    };
    for (const auto& c : cases) {
        const fs::path program = folder / "glimra";
        fs::remove(program);
        std::ofstream(program) << c.content;
        fs::permissions(program, fs::perms::owner_all);
        auto checked = run_tree_check(program, 2s);
        EXPECT_EQ(checked.has_value(), c.error.empty()) << c.name;
        if (checked) EXPECT_EQ(*checked, c.version) << c.name;
        if (!checked) {
            EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
        }
    }
    fs::remove_all(folder);
}

// Whether the process is gone or only waits to be reaped.
bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.find(") ");
    return state != std::string::npos && state + 2 < line.size() && (line[state + 2] == 'Z' || line[state + 2] == 'X');
}

TEST(ProgramCheck, NothingTheCheckStartedOutlivesIt) {
    char pattern[] = "/tmp/glimra-program-check-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path program = folder / "glimra";
    const fs::path started = folder / "started";
    struct Case {
        const char* name;
        const char* end;  // how the check itself goes on after starting `sleep 100`
        bool passes;
    };
    for (const auto& c : std::vector<Case>{{"a check that runs out of time", "exec sleep 60", false},
                                           {"a check that passes", "echo 0.8.0\nexit 0", true},
                                           {"a check that fails", "exit 1", false}}) {
        fs::remove(started);
        std::ofstream(program) << "#!/bin/sh\nsleep 100 &\necho $! > '" << started.string() << "'\n" << c.end << "\n";
        fs::permissions(program, fs::perms::owner_all);
        auto checked = run_tree_check(program, 1s);
        EXPECT_EQ(checked.has_value(), c.passes) << c.name << ": " << (checked ? "" : checked.error());
        pid_t sleeper = 0;
        std::ifstream(started) >> sleeper;
        ASSERT_GT(sleeper, 0) << c.name;
        const auto give_up = std::chrono::steady_clock::now() + 2s;
        while (!has_ended(sleeper) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(has_ended(sleeper)) << c.name << ": what it started runs on";
        ::kill(sleeper, SIGKILL);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace shell
