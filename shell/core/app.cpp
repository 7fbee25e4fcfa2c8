#include "shell/app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell/app_core.h"
#include "shell/backend_module.h"
#include "shell/platform/program_restart.h"

namespace shell {

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

const AppContext& App::context() const { return core_->context(); }

void* App::try_state_of(std::type_index type) const { return core_->state(type); }

void* App::state_of(std::type_index type) const {
    void* found = core_->state(type);
    if (!found) {
        // Every state is registered before the app is built; a miss is a broken invariant.
        std::fprintf(stderr, "state not registered: %s\n", type.name());
        std::abort();
    }
    return found;
}

std::optional<Window> App::window(const std::string& label) const {
    auto core = core_;
    auto exists = query([core, label] { return core->backend().has_window(label); });
    if (!exists || !*exists) return std::nullopt;
    return Window(core_, label);
}

std::vector<std::string> App::window_labels() const {
    auto core = core_;
    return query([core] { return core->backend().window_labels(); }).value_or(std::vector<std::string>{});
}

std::expected<Window, std::string> App::build_window(WindowSpec spec) const {
    auto core = core_;
    std::string label = spec.label;
    auto built = query([core, spec = std::move(spec)]() { return core->backend().create_window(spec); });
    if (!built) return std::unexpected(built.error());
    if (!*built) return std::unexpected(built->error());
    return Window(core_, label);
}

std::expected<Window, std::string> App::replace_window(WindowSpec spec) const {
    const std::string label = spec.label;
    auto step = core_->replace_lock(label);
    if (is_ui_thread()) {
        // A worker in the middle of a replace waits for this thread: never block on it here.
        std::unique_lock lock(*step, std::try_to_lock);
        if (!lock) return std::unexpected(label_in_use_text(label));
        if (auto open = window(label)) (void)open->close();
        return build_window(std::move(spec));
    }
    std::lock_guard lock(*step);
    if (auto open = window(label)) {
        // A close is carried out later on the UI thread; the build waits until the old
        // window is gone (bounded, should the loop stall: the build then fails).
        (void)open->close();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (window(label) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return build_window(std::move(spec));
}

void App::emit(const std::string& event, const Json& payload) const { core_->emit(std::nullopt, event, payload); }

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) const {
    core_->emit(label, event, payload);
}

bool App::request_exit(int code) const {
    auto core = core_;
    if (is_ui_thread()) return core->backend().quit(code);
    return post([core, code] { core->backend().quit(code); });
}

bool App::is_ui_thread() const { return core_->backend().is_ui_thread(); }

bool App::post(std::function<void()> fn) const { return core_->backend().post(std::move(fn)); }

void App::spawn(std::function<void()> fn) const { core_->spawn(std::move(fn)); }

std::expected<void, std::string> App::restart() const {
    // The new process must find the instance lock free, so the clean-up comes first.
    auto started = core_->hand_over([] { return start_detached(program_file(), own_arguments()); });
    if (!started) return started;
    std::_Exit(0);
}

std::expected<void, std::string> App::open_url(const std::string& url) const {
    auto core = core_;
    auto result = query([core, url] { return core->backend().open_url(url); });
    if (!result) return std::unexpected(result.error());
    return *result;
}

}  // namespace shell
