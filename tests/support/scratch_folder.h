#pragma once
// The end of a test's scratch folder. What the test started (a web engine's helper process, a
// host task finishing a save) may still be writing in it for a moment after the test has
// passed, and a removal that throws from a destructor or from a program's last lines ends the
// whole run. So a failed removal is tried again while the folder is still there, for a few
// seconds at most; one that still will not go is left with a line on standard error, and the
// run's result stands.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

namespace glimra::testing {

inline bool remove_scratch_folder(const std::filesystem::path& folder,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::error_code error;
    for (;;) {
        error.clear();
        std::filesystem::remove_all(folder, error);
        if (!error) return true;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "left the scratch folder %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
}

}  // namespace glimra::testing
