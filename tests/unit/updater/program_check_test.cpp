// A new program's check of its tree, run for real in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/platform/program_check.h"
#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case writes its script as the program, runs run_tree_check on it and compares. An empty
// error means the check must pass and return exactly the listed version; otherwise it must fail
// with an error that contains the listed text.
TEST(ProgramCheck, PassesOnlyAProgramThatRunsItsCheckEndsWithZeroAndNamesItsVersion) {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/glimra-program-check-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    struct Case {
        const char* name;
        std::string content;
        std::string error;  // empty: passes
        // Only read when the case passes; failing cases leave it empty.
        std::string version = "";
    };
    // The first script exits 9 unless SHELL_TREE_CHECK is 1, so passing shows that the check sets
    // it; only the first line, not "more", is taken as the version. The CR LF case expects
    // "9.9.9", so line ends are stripped, and a line of blanks counts as no version. The 70000
    // bytes on the error stream are more than a default Linux pipe buffer of 65536 bytes holds
    // before the version line is written.
    const std::vector<Case> cases = {
        {"a program that checks",
         "#!/bin/sh\n[ \"$SHELL_TREE_CHECK\" = 1 ] && { echo 0.8.0-rc.1+b7; echo more; exit 0; }\nexit 9\n", "",
         "0.8.0-rc.1+b7"},
        {"a check that names no version", "#!/bin/sh\n[ \"$SHELL_TREE_CHECK\" = 1 ] && exit 0\nexit 9\n",
         "does not say which version it is"},
        {"a version line ended with CR LF", "#!/bin/sh\nprintf '9.9.9\\r\\n'\n", "", "9.9.9"},
        {"a version line of blanks only", "#!/bin/sh\nprintf ' \\r\\n'\n", "does not say which version it is"},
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
        // Removing first means no content or mode from the previous case carries over into this
        // one.
        fs::remove(program);
        std::ofstream(program) << c.content;
        // owner_all gives the owner read, write and execute, which the check needs in order to run
        // the file.
        fs::permissions(program, fs::perms::owner_all);
        // Only the check that never ends needs a short limit; the others get what a loaded
        // machine may take to start a shell.
        const bool never_ends = c.error == "did not end its check in time";
        // A 60 s limit for the never-ending case would make the test wait that long; 2 s is enough
        // to see the timeout.
        auto checked = run_tree_check(program, never_ends ? 2s : 60s);
        // Success must agree exactly with an empty expected error.
        EXPECT_EQ(checked.has_value(), c.error.empty()) << c.name;
        if (checked) EXPECT_EQ(*checked, c.version) << c.name;
        if (!checked) {
            // A substring match, so the error may carry more context, such as the exit status,
            // around the expected text.
            EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
        }
    }
    glimra::testing::remove_scratch_folder(folder);
}

// Whether the process is gone or only waits to be reaped.
bool has_ended(pid_t pid) {
    // A missing /proc entry means the process is fully gone and reaped, which also counts as
    // ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.find(") ");
    // The state letter follows the ") " that closes the command name: for "1234 (sleep) Z 1 ..."
    // it is 'Z', a zombie, so this returns true, and 'X' means dead. A line too short to hold it
    // returns false.
    return state != std::string::npos && state + 2 < line.size() && (line[state + 2] == 'Z' || line[state + 2] == 'X');
}

// For each of three endings, the script starts three long sleeps that try to outlive it, waits
// until all have written their pids and then ends as listed. Right after run_tree_check returns,
// every one of those processes must be gone or only awaiting reaping.
TEST(ProgramCheck, NothingTheCheckStartedOutlivesIt) {
    char pattern[] = "/tmp/glimra-program-check-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path program = folder / "glimra";
    // Three ways to start something that lives on: in the check's own group, in a session of
    // its own, and in a session of its own whose parent is gone. Each writes its number.
    struct Escape {
        const char* name;
        const char* start;
    };
    const std::vector<Escape> escapes = {
        {"a child in the check's group", "sleep 100 &\necho $! > \"$1/group\""},
        {"a child in a session of its own", "setsid sh -c 'echo $$ > \"$1/session\"; exec sleep 100' sh \"$1\" &"},
        {"an orphan in a session of its own",
         "( setsid sh -c 'echo $$ > \"$1/orphan\"; exec sleep 100' sh \"$1\" & )"},
    };
    struct Ending {
        const char* name;
        const char* end;  // how the check goes on once all three run
        bool passes;
        std::chrono::milliseconds limit;
    };
    for (const auto& ending : std::vector<Ending>{{"a check that passes", "echo 0.8.0\nexit 0", true, 30s},
                                                  {"a check that fails", "exit 1", false, 30s},
                                                  {"a check that runs out of time", "exec sleep 60", false, 5s}}) {
        SCOPED_TRACE(ending.name);
        // set -- makes $1 the scratch folder for every line that follows; the mkdtemp path holds
        // no quote, so single quotes keep it whole.
        std::string script = "#!/bin/sh\nset -- '" + folder.string() + "'\n";
        for (const auto& escape : escapes) script += std::string(escape.start) + "\n";
        // -s waits until each pid file is non-empty, so the check cannot end before all three
        // escapes exist and have written their numbers.
        script += "for f in group session orphan; do while [ ! -s \"$1/$f\" ]; do sleep 0.01; done; done\n";
        script += std::string(ending.end) + "\n";
        // The previous round's pid files are removed, so a stale pid is never read as this
        // round's.
        for (const char* name : {"group", "session", "orphan"}) fs::remove(folder / name);
        fs::remove(program);
        std::ofstream(program) << script;
        fs::permissions(program, fs::perms::owner_all);

        auto checked = run_tree_check(program, ending.limit);
        // At once, with no grace: the check has returned.
        std::vector<pid_t> started;
        for (const char* name : {"group", "session", "orphan"}) {
            pid_t pid = 0;
            // A missing file leaves pid at 0, which fails the ASSERT_GT below.
            std::ifstream(folder / name) >> pid;
            started.push_back(pid);
        }
        std::vector<bool> ended;
        // Checked before the expectations run, to look as soon after the return as possible.
        for (pid_t pid : started) ended.push_back(pid > 0 && has_ended(pid));
        EXPECT_EQ(checked.has_value(), ending.passes) << (checked ? "" : checked.error());
        for (std::size_t i = 0; i < escapes.size(); ++i) {
            ASSERT_GT(started[i], 0) << escapes[i].name << " never started";
            EXPECT_TRUE(ended[i]) << escapes[i].name << ": it runs on after the check returned";
            // Kills any survivor so it does not linger into later rounds or other tests.
            if (!ended[i]) ::kill(started[i], SIGKILL);
        }
    }
    glimra::testing::remove_scratch_folder(folder);
}

}  // namespace
}  // namespace shell
