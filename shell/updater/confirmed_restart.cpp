#include <cstdlib>
#include <thread>

#include "shell/app_core.h"
#include "shell/backend_module.h"
#include "shell/platform/program_restart.h"
#include "shell/platform/tree_check.h"
#include "shell/updater.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Starts the new program and waits for its word; without it, the old tree goes back.
std::expected<void, std::string> start_and_await(KeptTreeWatch& installed, std::chrono::milliseconds limit) {
    auto undo = [&](std::string reason) -> std::expected<void, std::string> {
        if (auto back = installed.restore(); !back) reason += "; " + back.error();
        return std::unexpected(reason);
    };
    auto started = start_watched(program_file(), own_arguments());
    if (!started) {
        if (!installed.refuse()) return std::unexpected(started.error());
        return undo(started.error());
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!installed.confirmed()) {
        const bool ended = started->ended();
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (!installed.refuse()) break;  // the word came just now
            started->stop();
            return undo(ended ? "the new program ended before it had started" : "the new program did not start in time");
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

}  // namespace

std::expected<void, std::string> Updater::restart(const App& app, KeptTreeWatch& installed,
                                                  std::chrono::milliseconds limit) const {
    // The new process must find the instance lock free; it is taken back when the new one fails.
    auto handed = app.core()->hand_over([&] { return start_and_await(installed, limit); });
    if (!handed) return handed;
    installed.finish();
    std::_Exit(0);
}

std::expected<TreeStart, std::string> settle_installed_tree() {
    if (tree_check_requested()) return TreeStart{};
    auto start = settle_kept_tree(program_folder());
    if (!start) return std::unexpected(start.error());
    if (start->restored) {
        // This process is the program that was just taken out: the restored one runs instead.
        auto ran = run_in_place(program_file(), own_arguments());
        return std::unexpected(ran.error());
    }
    return start;
}

}  // namespace shell
