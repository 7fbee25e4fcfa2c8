// A new program's check of its tree, run for real in a child process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace shell
