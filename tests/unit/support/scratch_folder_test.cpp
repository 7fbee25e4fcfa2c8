// The end of a scratch folder never ends a run that passed, whatever still writes there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "scratch_folder.h"

namespace glimra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path new_folder() {
    char pattern[] = "/tmp/glimra-scratch-XXXXXX";
    return ::mkdtemp(pattern);
}

// A writer that goes on making files in the folder while it is removed (a web engine's helper
// process saving its cache after the last test), and stops after a while.
TEST(ScratchFolder, GoesOnceTheLastWriterHasStopped) {
    const fs::path folder = new_folder();
    std::atomic<bool> removing = false;
    std::thread writer([&] {
        for (int n = 0; n < 20000; ++n) {
            std::error_code ignored;
            fs::create_directories(folder / "cache" / std::to_string(n % 50), ignored);
            std::ofstream(folder / "cache" / std::to_string(n % 50) / std::to_string(n)) << n;
            if (n == 100) removing = true;
        }
    });
    while (!removing) std::this_thread::yield();
    EXPECT_TRUE(remove_scratch_folder(folder, 60s));
    writer.join();
    // The writer may have made the folder again after a try that succeeded: what remains is
    // what it wrote once the removal had ended, which a last call takes.
    EXPECT_TRUE(remove_scratch_folder(folder));
    EXPECT_FALSE(fs::exists(folder));
}

// A path that can never go is left with a line on standard error, without an exception.
TEST(ScratchFolder, OneThatWillNotGoIsLeftWithoutEndingTheRun) {
    const fs::path folder = new_folder();
    std::ofstream(folder / "plain-file") << "not a folder";
    bool removed = true;
    EXPECT_NO_THROW(removed = remove_scratch_folder(folder / "plain-file" / "inside", 50ms));
    EXPECT_FALSE(removed);
    EXPECT_TRUE(remove_scratch_folder(folder));
}

}  // namespace
}  // namespace glimra::testing
