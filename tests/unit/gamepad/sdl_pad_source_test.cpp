/*
 * Tests SdlPadSource against virtual pads on SDL's game controller subsystem, with dummy video and
 * audio drivers. The SdlPads fixture initializes the subsystem itself, starts the source and skips
 * when a real controller is attached; TearDown removes the pads, then the source, then quits the
 * subsystem. The tests cover which buttons are read, how pads keep and take the four slots, the
 * whole loop on this source, and a library that fails to load.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "fake_gamepad.h"
#include "gamepad/sdl_pad_source.h"
#include "virtual_pad.h"

namespace glimra::testing {
namespace {

// Counts the occupied slots.
std::size_t connected(const PadSlots& slots) {
    return std::ranges::count_if(slots, [](const auto& pad) { return pad.has_value(); });
}

// The controller subsystem needs no display; keep SDL off video and audio altogether.
class SdlPads : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Stops SDL installing its own signal handlers in the test process.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The test's own hold on the subsystem, for the virtual pads it attaches.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Built only after the subsystem is up, and reset in TearDown before it is quit.
        source_.emplace();
        ASSERT_TRUE(source_->start());
        // A real pad would take slot 0 and break every slot expectation.
        if (connected(source_->poll()) != 0) GTEST_SKIP() << "a real controller is attached";
    }
    void TearDown() override {
        // Pads go first, while the source still exists, and the quit at the end matches this
        // fixture's own init.
        pads_.clear();
        source_.reset();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Each pad is owned by pads_; the unique_ptr keeps the returned reference valid as more pads
    // are added.
    VirtualPad& plug() { return *pads_.emplace_back(std::make_unique<VirtualPad>()); }

    std::optional<SdlPadSource> source_;
    std::vector<std::unique_ptr<VirtualPad>> pads_;
};

struct ButtonCase {
    const char* name;
    SDL_GameControllerButton button;
    // The reading expected while the button is held.
    PadButtons down;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class SdlPadButtons : public SdlPads, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(SdlPadButtons, ReadPressAndRelease) {
    auto& pad = plug();
    // Read before, during and after the press, so the release is checked too.
    EXPECT_EQ(source_->poll()[0], kUp);
    pad.set(GetParam().button, true);
    EXPECT_EQ(source_->poll()[0], GetParam().down);
    pad.set(GetParam().button, false);
    EXPECT_EQ(source_->poll()[0], kUp);
}

INSTANTIATE_TEST_SUITE_P(Table, SdlPadButtons,
                         ::testing::Values(ButtonCase{"start", SDL_CONTROLLER_BUTTON_START, kStart},
                                           ButtonCase{"guide", SDL_CONTROLLER_BUTTON_GUIDE, kGuide},
                                           // Every other button belongs to the pages.
                                           ButtonCase{"a", SDL_CONTROLLER_BUTTON_A, kUp},
                                           ButtonCase{"back", SDL_CONTROLLER_BUTTON_BACK, kUp}),
                         [](const auto& info) { return std::string(info.param.name); });

// Buttons already down when the pad appears show in its first reading.
TEST_F(SdlPads, ButtonHeldWhenThePadAppearsReadsAtOnce) {
    auto& pad = plug();
    pad.set(SDL_CONTROLLER_BUTTON_GUIDE, true);
    pad.set(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(source_->poll()[0], kBoth);
}

// Slots follow plug order: first in 0, second in 1.
TEST_F(SdlPads, PadsKeepTheirSlotsAndANewPadTakesTheFreedOne) {
    auto& first = plug();
    auto& second = plug();
    second.set(SDL_CONTROLLER_BUTTON_GUIDE, true);
    auto slots = source_->poll();
    EXPECT_EQ(slots[0], kUp);
    EXPECT_EQ(slots[1], kGuide);
    EXPECT_EQ(connected(slots), 2u);

    // The freed slot reads as empty while the second pad stays in slot 1.
    first.unplug();
    slots = source_->poll();
    EXPECT_FALSE(slots[0].has_value());
    EXPECT_EQ(slots[1], kGuide);

    // The new pad takes freed slot 0, not a slot after 1.
    auto& third = plug();
    third.set(SDL_CONTROLLER_BUTTON_START, true);
    slots = source_->poll();
    EXPECT_EQ(slots[0], kStart);
    EXPECT_EQ(slots[1], kGuide);
}

// Four slots: the fifth pad is not read, so its START is absent from the combined buttons.
TEST_F(SdlPads, FifthPadWaitsForAFreeSlot) {
    for (int i = 0; i < 4; ++i) plug();
    auto& fifth = plug();
    fifth.set(SDL_CONTROLLER_BUTTON_START, true);
    auto slots = source_->poll();
    EXPECT_EQ(connected(slots), 4u);
    EXPECT_FALSE(combine_pads(slots).start);

    // pads_[2] is the third pad, in slot 2; the waiting fifth pad takes that slot.
    pads_[2]->unplug();
    slots = source_->poll();
    EXPECT_EQ(connected(slots), 4u);
    EXPECT_EQ(slots[2], kStart);
}

TEST_F(SdlPads, UnpluggedPadReadsAsGoneThenBackWhenReplugged) {
    plug().set(SDL_CONTROLLER_BUTTON_GUIDE, true);
    EXPECT_EQ(source_->poll()[0], kGuide);
    // Destroying the virtual pads unplugs them.
    pads_.clear();
    EXPECT_EQ(connected(source_->poll()), 0u);
    plug().set(SDL_CONTROLLER_BUTTON_GUIDE, true);
    EXPECT_EQ(source_->poll()[0], kGuide);
}

// The whole loop on the SDL source: GUIDE held over three cycles toggles once, and again
// after a release. Pads are driven between cycles, on the loop's own thread.
TEST_F(SdlPads, LoopTogglesOncePerGuidePress) {
    auto& pad = plug();
    std::vector<std::string> log;
    FakeActions actions({}, log);
    // Cycle by cycle: up, down, down, down, up, down.
    std::vector<bool> guide_after = {true, true, true, false, true};
    run_loop_for(*source_, actions, 6, log, [&](std::size_t done) {
        if (done < guide_after.size()) pad.set(SDL_CONTROLLER_BUTTON_GUIDE, guide_after[done]);
    });
    const std::string nap = "sleep 50ms";
    EXPECT_EQ(log, (std::vector<std::string>{nap, "toggle overlay", nap, nap, nap, nap, "toggle overlay", nap}));
}

// SDL is loaded when the pad thread starts; a library that cannot be had is a missing pad
// library: the source does not start and the loop ends before its first cycle.
struct MissingCase {
    const char* name;
    // The library file the source tries to load.
    const char* library;
    // Text the start error must contain.
    const char* error;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingSdl : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingSdl, EndsTheLoopBeforeItsFirstCycle) {
    SdlPadSource source(GetParam().library);
    auto started = source.start();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find(GetParam().error), std::string::npos) << started.error();
    std::vector<std::string> log;
    FakeActions actions({}, log);
    // No stop token is passed; only the failed start can end this call.
    run_gamepad_loop(source, actions, [&](std::chrono::milliseconds) { log.push_back("sleep"); });
    EXPECT_TRUE(log.empty());
    // A source that never started reports no pads.
    EXPECT_EQ(connected(source.poll()), 0u);
}

// A missing file fails to load; libc loads but lacks SDL_SetHint.
INSTANTIATE_TEST_SUITE_P(Table, MissingSdl,
                         ::testing::Values(MissingCase{"no_such_file", "libglimra-no-such-sdl.so.0", "cannot load"},
                                           MissingCase{"not_sdl", "libc.so.6", "has no SDL_SetHint"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimra::testing
