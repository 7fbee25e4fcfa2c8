/*
 * Builds the full host on a headless backend whose position, size and show calls fail for chosen
 * window labels, and wraps it in a fixture. The fixture's helpers call commands as a given window
 * and frame, settle the app, and read back what each page was sent. The fault sets live behind a
 * shared_ptr guarded by a mutex, so the fixture can still add failures after the backend has been
 * moved into the builder. SetUp must run before any helper, since each helper uses the app built
 * there.
 */
#pragma once
// The whole host on a headless backend whose window queries and show can be made to fail,
// with helpers to read what reached the pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "glimra/addresses.h"
#include "host_fixture.h"
#include "state/shared_state.h"

namespace glimra::testing {

class FaultyBackend : public shell::HeadlessBackend {
public:
    struct Faults {
        std::mutex mutex;
        // Each set holds window labels whose matching call fails; fail() adds labels to them under
        // the mutex.
        std::set<std::string> position, size, show;  // labels whose call fails
    };
    // Shared with the fixture, which keeps its own pointer after the backend is moved into the
    // Builder.
    std::shared_ptr<Faults> faults = std::make_shared<Faults>();

    std::expected<shell::PhysicalPosition, std::string> outer_position(const std::string& label) const override {
        if (fails(faults->position, label)) return std::unexpected(std::string("position query failed"));
        return HeadlessBackend::outer_position(label);
    }
    std::expected<shell::PhysicalSize, std::string> outer_size(const std::string& label) const override {
        if (fails(faults->size, label)) return std::unexpected(std::string("size query failed"));
        return HeadlessBackend::outer_size(label);
    }
    std::expected<void, std::string> show(const std::string& label) override {
        if (fails(faults->show, label)) return std::unexpected(std::string("show failed"));
        return HeadlessBackend::show(label);
    }

private:
    // The mutex keeps this read apart from fail() inserting into the same set.
    bool fails(const std::set<std::string>& labels, const std::string& label) const {
        std::lock_guard lock(faults->mutex);
        return labels.contains(label);
    }
};

struct Delivered {
    std::string event;
    shell::Json payload;
    friend bool operator==(const Delivered&, const Delivered&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Delivered& d) {
        return out << d.event << " " << d.payload.dump();
    }
};

inline constexpr const char* kLauncherFrame = "app://localhost/index.html";

class GameHost : public HostFixture {
protected:
    // A fixture that needs more of the backend gives its own kind.
    virtual std::unique_ptr<FaultyBackend> make_backend() { return std::make_unique<FaultyBackend>(); }

    void SetUp() override {
        // The faults pointer, the raw backend pointer and the record are all taken before the
        // unique_ptr is moved into the builder, since they cannot be reached through it
        // afterwards.
        auto backend = make_backend();
        faults_ = backend->faults;
        backend_ = backend.get();
        record_ = backend->record();
        shell::Builder builder(std::move(backend));
        register_host(builder);
        auto built = builder.build(generated_context());
        ASSERT_TRUE(built) << built.error();
        ASSERT_TRUE(built->app);
        app_.emplace(*built->app);
    }

    // which points to one of the three set members, for example &FaultyBackend::Faults::show, so
    // one helper can fill any of them.
    void fail(std::set<std::string> FaultyBackend::Faults::*which, const std::string& label) {
        std::lock_guard lock(faults_->mutex);
        ((*faults_).*which).insert(label);
    }

    shell::Json from_main(const std::string& command, const shell::Json& args = shell::Json::object()) {
        auto reply = call("main", kLauncherFrame, command, args);
        settle();
        return reply;
    }
    shell::Json play(const shell::Json& args) { return from_main("play", args); }
    // From a game window, as the player's Shift+Tab there makes it: a press in the active window.
    shell::Json toggle_from(const std::string& label) {
        // A game window first gains focus and a user press so the toggle looks like the player's;
        // main and overlay skip this step.
        if (label != "main" && label != "overlay") {
            backend_->focus_change(label, true);
            backend_->user_press(label);
        }
        return page_toggle_from(label);
    }
    // The page's call alone, with whatever presses the window holds.
    shell::Json page_toggle_from(const std::string& label) {
        // Launcher windows call from the launcher page, while a game window calls from its current
        // URL, which is empty if the window is unknown.
        const std::string frame = label == "main" || label == "overlay" ? kLauncherFrame : page_of(label);
        auto reply = call(label, frame, "toggle_overlay");
        settle();
        return reply;
    }
    std::string page_of(const std::string& label) {
        auto state = window_state(label);
        return state ? state->url : std::string();
    }
    void listen(const std::string& label, const std::string& event) {
        auto reply = call(label, kLauncherFrame, "shell:event|listen", {{"event", event}});
        ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
        settle();
    }

    std::size_t mark() { return operations().size(); }
    std::vector<std::string> operations_since(std::size_t from) {
        auto all = operations();
        // from is clamped to the list size, so a mark beyond the current list gives an empty
        // result instead of running past the end.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    std::vector<std::string> evals(const std::string& label) {
        auto state = window_state(label);
        return state ? state->evals : std::vector<std::string>{};
    }
    // The host events a page was handed, in order.
    std::vector<Delivered> delivered(const std::string& label) {
        // Each delivery script is this prefix, then the event name and payload as call arguments,
        // then ")". Wrapping the arguments in [] parses them as a two-element array, so prefix +
        // "\"x\",{}" + ")" gives ["x",{}].
        static const std::string prefix = "window.__SHELL_IPC__ && window.__SHELL_IPC__.__deliver(";
        std::vector<Delivered> out;
        for (const auto& script : evals(label)) {
            if (!script.starts_with(prefix) || !script.ends_with(")")) continue;
            auto pair = shell::Json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 1) + "]");
            out.push_back({pair[0].get<std::string>(), pair[1]});
        }
        return out;
    }
    std::vector<std::string> page_evals(const std::string& label) {  // everything but event deliveries
        std::vector<std::string> out;
        for (const auto& script : evals(label))
            if (!script.starts_with("window.__SHELL_IPC__")) out.push_back(script);
        return out;
    }
    std::string active_game() {
        // ActiveGame is shared state, read and written only under its own mutex.
        auto& active = app_->state<ActiveGame>();
        std::lock_guard lock(active.mutex);
        return active.label;
    }
    void set_active(const std::string& label) {
        auto& active = app_->state<ActiveGame>();
        std::lock_guard lock(active.mutex);
        active.label = label;
    }
    // A game window without the host's scripts, for the overlay's tests.
    void plain_game(const std::string& label, shell::PhysicalPosition at = {}, shell::PhysicalSize size = {1600, 900}) {
        const std::string page = std::string(addresses::hosts_tamsk) + "/";  // a game origin of this build
        ASSERT_TRUE(app_->build_window({.label = label,
                                        .content = shell::WindowContent::external(page),
                                        .position = at,
                                        .outer_size = size}));
        settle();
    }

    std::shared_ptr<FaultyBackend::Faults> faults_;
};

}  // namespace glimra::testing
