// One step of an update on a real tree, as a process of its own, so that a test can end it
// before any of its system calls: `update_step_helper <step> <tree>`.
//   begin    an install makes its record and ends with it held
//   swap     an install makes its record and swaps a new tree in; it ends before any word
//   refuse   the same, then the new program is seen to fail: refused, the old tree put back
//   settle   a start settles what it finds
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/platform/kept_tree.h"
#include "shell/platform/tree_install.h"

namespace fs = std::filesystem;

namespace {

// Where the test's count of system calls begins: what comes before is the program's loading.
void mark_start() { ::syscall(SYS_getpid); }

int fail(const std::string& why) {
    std::fprintf(stderr, "update_step_helper: %s\n", why.c_str());
    return 1;
}

// The swap as the install makes it: the old tree to the kept name, the new one marked in its place.
bool swap_in_new(const fs::path& tree) {
    std::error_code error;
    fs::rename(tree, shell::kept_tree_folder(tree), error);
    if (error) return false;
    fs::create_directories(tree, error);
    std::ofstream(tree / "glimra") << "new";
    std::ofstream(tree / shell::kInstalledTreeMark) << "installed";
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: update_step_helper begin|swap|refuse|settle <tree>");
    const std::string step = argv[1];
    const fs::path tree = argv[2];
    mark_start();
    if (step == "settle") {
        auto start = shell::settle_kept_tree(tree);
        return start ? 0 : fail(start.error());
    }
    auto watch = shell::KeptTreeWatch::begin(tree, "0.7.3", "0.8.0");
    if (!watch) return fail(watch.error());
    if (step == "begin") return 0;
    if (!swap_in_new(tree)) return fail("cannot swap");
    if (step == "swap") return 0;
    if (step != "refuse") return fail("no step " + step);
    if (!watch->refuse()) return fail("cannot refuse");
    auto restored = watch->restore();
    return restored ? 0 : fail(restored.error());
}
