// The pad library starts only after the launcher page's first load.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "gamepad/gamepad_thread.h"
#include "state/first_load_gate.h"
#include "host_fixture.h"

namespace glimra::testing {
namespace {

using namespace std::chrono_literals;

TEST(FirstLoadGate, OpensForWaitersBeforeAndDuringTheWait) {
    FirstLoadGate opened_first;
    opened_first.open();
    EXPECT_TRUE(opened_first.wait(0ms));

    FirstLoadGate opened_later;
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        opened_later.open();
        opened_later.open();  // a second opening changes nothing
    });
    EXPECT_TRUE(opened_later.wait(kPadStartLimit));
    opener.join();
}

TEST(FirstLoadGate, AGateNobodyOpensLetsGoAtItsLimit) {
    FirstLoadGate never;
    EXPECT_FALSE(never.wait(30ms));
}

bool pad_library_started() { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; }

// The host's own gamepad thread on the headless host; it loads the SDL this test links.
class PadStartOnHost : public HostFixture {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_FALSE(pad_library_started());
        HostFixture::SetUp();
        start();
    }
    void page_load(shell::PageLoadStage stage) {
        backend_->page_load("main", "app://localhost/index.html", stage);
        settle();
    }
    bool started_within(std::chrono::milliseconds limit) {
        for (auto waited = 0ms; waited < limit; waited += 10ms) {
            if (pad_library_started()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return pad_library_started();
    }
};

TEST_F(PadStartOnHost, ThePadLibraryStartsOnceTheLauncherPageHasLoaded) {
    ASSERT_TRUE(window_state("main")) << "setup built the main window";
    EXPECT_FALSE(started_within(300ms)) << "the pads started before the launcher page loaded";
    page_load(shell::PageLoadStage::Started);
    EXPECT_FALSE(started_within(300ms)) << "the pads started while the launcher page was loading";
    page_load(shell::PageLoadStage::Finished);
    EXPECT_TRUE(started_within(10s));
}

}  // namespace
}  // namespace glimra::testing
