#pragma once
// A scripted pad source and recording window actions, so the loop runs without pads or windows.
#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "gamepad/gamepad_actions.h"
#include "gamepad/gamepad_loop.h"
#include "gamepad/pad_source.h"

namespace glimra::testing {

inline constexpr PadButtons kUp{};
inline constexpr PadButtons kStart{.start = true};
inline constexpr PadButtons kGuide{.guide = true};
inline constexpr PadButtons kBoth{.start = true, .guide = true};

// The windows as the actions see them.
struct FakeWorld {
    bool overlay_visible = false;
    std::optional<std::string> active_game = "game-quillmar";
    std::expected<bool, std::string> focused = true;
    std::expected<void, std::string> escape_result{};
};

// Effects and sleeps go to one log, so a test sees in which cycle each action came.
class FakeActions : public GamepadActions {
public:
    FakeActions(FakeWorld world, std::vector<std::string>& log) : world_(std::move(world)), log_(log) {}

    bool overlay_visible() override {
        queries.push_back("overlay visible");
        return world_.overlay_visible;
    }
    std::optional<std::string> active_game_label() override {
        queries.push_back("active game");
        return world_.active_game;
    }
    std::expected<bool, std::string> is_focused(const std::string& label) override {
        queries.push_back("focused " + label);
        return world_.focused;
    }
    std::expected<void, std::string> press_escape(const std::string& label) override {
        log_.push_back("escape " + label);
        return world_.escape_result;
    }
    void toggle_overlay() override { log_.push_back("toggle overlay"); }
    void show_main_window() override { log_.push_back("show main"); }

    std::vector<std::string> queries;

private:
    FakeWorld world_;
    std::vector<std::string>& log_;
};

// Hands out one reading per cycle, then keeps reporting the last one.
class ScriptedPadSource : public PadSource {
public:
    explicit ScriptedPadSource(std::vector<PadSlots> cycles,
                               std::expected<void, std::string> start_result = {})
        : cycles_(std::move(cycles)), start_result_(std::move(start_result)) {}

    std::expected<void, std::string> start() override {
        ++starts;
        return start_result_;
    }
    PadSlots poll() override {
        ++polls;
        if (cycles_.empty()) return {};
        return cycles_[std::min(polls, cycles_.size()) - 1];
    }

    std::size_t starts = 0;
    std::size_t polls = 0;

private:
    std::vector<PadSlots> cycles_;
    std::expected<void, std::string> start_result_;
};

// Runs the real loop for exactly `cycles` cycles; the sleep is recorded, not slept.
inline void run_loop_for(PadSource& source, GamepadActions& actions, std::size_t cycles,
                         std::vector<std::string>& log, const std::function<void(std::size_t)>& between = {}) {
    std::stop_source stop;
    std::size_t done = 0;
    run_gamepad_loop(
        source, actions,
        [&](std::chrono::milliseconds pause) {
            log.push_back("sleep " + std::to_string(pause.count()) + "ms");
            if (between) between(done);
            if (++done == cycles) stop.request_stop();
        },
        stop.get_token());
}

}  // namespace glimra::testing
