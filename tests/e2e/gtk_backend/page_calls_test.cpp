// What the web process lets through of a page's calls: each frame has its own share of
// waiting calls, and a command name reaches the host whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "harness.h"
#include "shell/call_limits.h"

namespace e2e {
namespace {

shell::WindowSpec remote_window(const std::string& label, const std::string& path) {
    auto spec = app_window(label, "");
    spec.content = shell::WindowContent::external(fixture().server->origin() + path);
    return spec;
}

int parked_calls_of_round(int round) {
    int n = 0;
    for (const auto& call : fixture().sink->calls())
        if (call.label == "budget" && call.command == "park" && call.args.value("round", 0) == round) ++n;
    return n;
}

TEST(PageCalls, AFrameWithAllItsCallsWaitingLeavesItsPageTheirOwn) {
    ASSERT_TRUE(build(remote_window("budget", "/budget.html")));
    auto& sink = *fixture().sink;
    const Json refused_extra = {{shell::too_many_calls_text(), 36}};
    for (int round = 1; round <= 2; ++round) {
        auto report = sink.wait_report("budget", "budget-" + std::to_string(round));
        ASSERT_TRUE(report) << "round " << round << ": the top frame's calls did not get through";
        EXPECT_EQ(report->args["child"], refused_extra) << "round " << round;
        EXPECT_EQ(report->args["own"], (Json{{"answered", 64}})) << "round " << round;
        // The refused calls spent nothing: once its calls are answered, the frame has all 64 again.
        EXPECT_EQ(parked_calls_of_round(round), 64) << "round " << round;
        EXPECT_EQ(sink.release_parked(), 64u) << "round " << round;
    }
    on_ui([] { return fixture().backend->close("budget"); });
    EXPECT_TRUE(sink.wait_event("budget", shell::WindowEvent::Kind::Destroyed, std::nullopt));
}

TEST(PageCalls, ANameReachesTheHostWholeWithWhatTextCannotCarryReplaced) {
    ASSERT_TRUE(build(remote_window("names", "/names.html")));
    auto& sink = *fixture().sink;
    auto report = sink.wait_report("names", "names");
    ASSERT_TRUE(report);
    const std::string replaced = "\xEF\xBF\xBD";  // U+FFFD
    EXPECT_EQ(report->args["answers"],
              (Json{"answered", "answered", "answered", "answered", shell::call_too_large_text()}));
    std::map<int, std::string> received;
    for (const auto& call : sink.calls())
        if (call.label == "names" && call.args.contains("case")) received[call.args["case"].get<int>()] = call.command;
    EXPECT_EQ(received, (std::map<int, std::string>{
                            {0, "echo" + replaced},
                            {1, "ec" + replaced + "ho"},
                            {2, replaced + "echo"},
                            {3, "echo" + replaced},
                        }))
        << "the oversized call must not reach the host at all";
    on_ui([] { return fixture().backend->close("names"); });
}

TEST(PageCalls, AWindowCallingAsFastAsItIsAnsweredHoldsUpAnotherWindowsCallsLittle) {
    auto& sink = *fixture().sink;
    ASSERT_TRUE(build(remote_window("flood", "/flood.html")));
    ASSERT_TRUE(sink.wait_report("flood", "flooding"));
    // Every frame of the flood has its calls going: as many served as they keep waiting.
    const std::size_t started = sink.slow_calls();
    ASSERT_TRUE(eventually([&] { return sink.slow_calls() >= started + 16 * 64; }, 60s))
        << "the flood did not get going";

    ASSERT_TRUE(build(remote_window("steady", "/steady.html")));
    auto report = sink.wait_report("steady", "steady", 120s);
    const std::size_t flooded = sink.slow_calls();
    on_ui([] { return fixture().backend->close("flood"); });
    on_ui([] { return fixture().backend->close("steady"); });
    ASSERT_TRUE(report) << "the steady window's calls did not get through";
    std::vector<int> times = report->args["times"].get<std::vector<int>>();
    ASSERT_EQ(times.size(), 30u);
    std::sort(times.begin(), times.end());
    // In arrival order each call waited behind the flood's waiting calls, up to 1024 of 5 ms each.
    const Json seen = times;
    // In turns, one of the flood's calls at most: 5 ms, and the way there and back.
    EXPECT_LE(times[times.size() / 2], 100) << "answer times in ms: " << seen.dump();
    EXPECT_LE(times[times.size() * 9 / 10], 300) << "answer times in ms: " << seen.dump();
    // And the flood was served meanwhile, not shut out.
    EXPECT_GT(flooded, started + 16 * 64);
}

}  // namespace
}  // namespace e2e
