// The pad library starts only after the launcher page's first load.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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

bool within(std::chrono::seconds limit, const std::function<bool()>& condition) {
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// One whole host, from its build to the end of its loop, with its pads polling in between.
void run_one_host() {
    TempHome home;
    auto backend = std::make_unique<shell::HeadlessBackend>();
    auto* headless = backend.get();
    shell::Builder builder(std::move(backend));
    register_host(builder, {.task = [](shell::App) {}, .tree = {}, .confirm = {}});
    auto built = builder.build(generated_context());
    ASSERT_TRUE(built && built->app);
    shell::App app = *built->app;
    std::thread loop([&app] { (void)shell::run(app); });
    (void)app.query([] { return 0; });
    headless->page_load("main", "app://localhost/index.html", shell::PageLoadStage::Finished);
    EXPECT_TRUE(within(10s, pad_library_started)) << "the host's pads never started";
    app.request_exit(0);
    loop.join();
}

// The pads belong to the gamepad thread alone, which closes them as it ends: still open
// once the loop has returned, they show a thread that outlived its host.
TEST(HostsInOneProcess, EachHostsGamepadThreadEndsWithIt) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (int host = 0; host < 3; ++host) {
        run_one_host();
        EXPECT_FALSE(pad_library_started()) << "host " << host << " left its gamepad thread running";
    }
}

}  // namespace
}  // namespace glimra::testing
