#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "overlay/overlay_pacing.h"

namespace glimra {
namespace {

using Clock = std::chrono::steady_clock;

TEST(OverlayPacing, AFirstToggleGoesAtOnceOnTheCallersThread) {
    OverlayPacing pacing;
    std::thread::id ran_on;
    pacing.request([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// However many ask at once, the overlay changes at most once per interval; asked twice while
// one waits, nothing changes.
TEST(OverlayPacing, ABurstTogglesAtMostOncePerInterval) {
    for (int burst : {2, 3, 40}) {
        OverlayPacing pacing;
        std::atomic<int> toggles = 0;
        const auto started = Clock::now();
        pacing.request([&] { ++toggles; });
        std::vector<std::thread> askers;
        for (int i = 0; i < burst; ++i) askers.emplace_back([&] { pacing.request([&] { ++toggles; }); });
        for (auto& asker : askers) asker.join();
        const auto intervals = (Clock::now() - started) / kOverlayInterval;
        EXPECT_LE(toggles.load(), 2 + intervals) << burst << " asked together";
        EXPECT_GE(toggles.load(), 1) << burst;
    }
}

TEST(OverlayPacing, TwoTogglesAskedWhileOneWaitsCancelOut) {
    OverlayPacing pacing;
    std::atomic<int> toggles = 0;
    pacing.request([&] { ++toggles; });
    const auto first = Clock::now();
    // The second waits; the third, asked while it waits (or the other way round), undoes it.
    std::atomic<Clock::rep> second_asked = 0;
    std::thread second([&] {
        second_asked = Clock::now().time_since_epoch().count();
        pacing.request([&] { ++toggles; });
    });
    while (second_asked.load() == 0) std::this_thread::yield();
    const auto third_asked = Clock::now();
    pacing.request([&] { ++toggles; });
    second.join();
    // Only a machine that held a thread for most of an interval lets the two come apart.
    const auto latest = std::max(third_asked, Clock::time_point(Clock::duration(second_asked.load())));
    if (latest - first < kOverlayInterval / 2) EXPECT_EQ(toggles.load(), 1);
}

}  // namespace
}  // namespace glimra
