#pragma once
// The whole host on a headless backend that notes what settings.json held each time a
// page was handed a host event, so tests can see a save land before its event.
#include <chrono>
#include <thread>

#include "data/settings_file.h"
#include "game_host.h"

namespace glimra::testing {

class EventProbeBackend : public FaultyBackend {
public:
    struct Seen {
        std::mutex mutex;
        std::vector<shell::Json> settings_at_delivery;
    };
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();

    std::expected<void, std::string> eval(const std::string& label, const std::string& script) override {
        if (script.find("__deliver(") != std::string::npos) {
            std::lock_guard lock(seen->mutex);
            seen->settings_at_delivery.push_back(load_settings("com.glimra.launcher"));
        }
        return FaultyBackend::eval(label, script);
    }
};

class AccountsHost : public GameHost {
protected:
    std::unique_ptr<FaultyBackend> make_backend() override {
        auto backend = std::make_unique<EventProbeBackend>();
        seen_ = backend->seen;
        return backend;
    }

    // Opens a window on an outside page, as the page of that label would be.
    void open_window(const std::string& label, const std::string& url) {
        ASSERT_TRUE(app_->build_window({.label = label, .content = shell::WindowContent::external(url)}));
        settle();
    }
    shell::Json call_from(const std::string& label, const std::string& command, const shell::Json& args) {
        auto reply = call(label, page_of(label), command, args);
        settle();
        return reply;
    }
    // Waits (in real time) until the condition holds, for work no call waits for.
    template <class F>
    bool eventually(F condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            settle();
        }
        return true;
    }
    bool has_window(const std::string& label) { return window_state(label).has_value(); }
    std::vector<shell::Json> settings_at_delivery() {
        std::lock_guard lock(seen_->mutex);
        return seen_->settings_at_delivery;
    }

    std::shared_ptr<EventProbeBackend::Seen> seen_;
};

inline const shell::Json kNullAnswer = shell::Json{{"ok", true}, {"value", nullptr}};
inline shell::Json refusal(const std::string& error) { return shell::Json{{"ok", false}, {"error", error}}; }

}  // namespace glimra::testing
