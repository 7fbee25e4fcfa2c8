// What a call costs before it is refused: its size decides first, then its name, and only a
// call that may go on has its arguments read.
#include <gtest/gtest.h>

#include <atomic>

#include "headless_app.h"
#include "shell/call_limits.h"

namespace shell {
namespace {

// Parses the reply text so each check compares JSON values rather than exact text.
Json reply_of(const std::string& text) { return Json::parse(text); }
// The reply every refusal is expected to have: ok false, with the refusal text as the error.
Json refused(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

class BridgeLimits : public ::testing::Test {
protected:
    void SetUp() override {
        AppContext context;
        // Only the command "known" is allowed, and only from the window labelled "main", so any
        // other name or label is refused before the handler is reached.
        context.permissions = testing::table_for({{"known", {"main"}}});
        AppCore::Handlers handlers;
        // Counts each call that gets through, and answers with the number of entries in the
        // arguments, so the reply shows how the arguments were read.
        handlers.command = [this](const App&, Invoke& call) {
            ++handled_;
            call.responder.resolve(call.args.size());
            return true;
        };
        // The app sits in an optional so it can be built here, after the handlers that capture
        // this fixture exist.
        app_.emplace(std::move(context), handlers);
        app_->start();
        ASSERT_TRUE(app_->app().build_window({.label = "main"}));
    }
    Json call(const std::string& label, const std::string& command, const std::string& args_json) {
        return reply_of(app_->backend().call_as(label, std::string(kAppOrigin), command, args_json));
    }
    // An argument object whose JSON text, with the command's name, is exactly this long.
    static std::string args_of_length(const std::string& command, std::size_t total) {
        const std::string open = R"({"pad":")", close = R"("})";
        // For "known" and a total of 100, the padding is 100 - 5 - 8 - 2 = 85 x's, giving 95 bytes
        // of JSON and 100 with the name. The total must be at least the name's size plus 10, or
        // the unsigned subtraction wraps.
        return open + std::string(total - command.size() - open.size() - close.size(), 'x') + close;
    }

    std::optional<testing::HeadlessApp> app_;
    // Atomic because the handler may run on the app's loop thread while the test reads the count.
    std::atomic<int> handled_{0};
};

TEST_F(BridgeLimits, ACallAboveTheLimitIsRefusedWhateverItsName) {
    // A call of exactly kMaxCallBytes still passes, and its one "pad" key gives the value 1.
    EXPECT_EQ(call("main", "known", args_of_length("known", kMaxCallBytes)), (Json{{"ok", true}, {"value", 1}}));
    EXPECT_EQ(handled_.load(), 1);
    // One byte more is refused by size alone.
    EXPECT_EQ(call("main", "known", args_of_length("known", kMaxCallBytes + 1)), refused(call_too_large_text()));
    // The unknown name gets the size refusal, not a refusal by name, so size is judged first.
    EXPECT_EQ(call("main", "unknown", args_of_length("unknown", kMaxCallBytes + 1)), refused(call_too_large_text()));
    // Here the name alone is over the limit.
    EXPECT_EQ(call("main", std::string(kMaxCallBytes + 1, 'k'), "{}"), refused(call_too_large_text()));
    EXPECT_EQ(handled_.load(), 1) << "an oversized call reached the command handler";
}

TEST_F(BridgeLimits, TheNameIsJudgedBeforeTheArgumentsAreRead) {
    struct Case {
        const char* label;
        const char* command;
        const char* args;
        Json reply;
    };
    // The first two cases carry arguments that don't parse, yet they are refused for the name or
    // the label. Only an allowed call is refused as malformed. Only the last two cases reach the
    // handler.
    const Case cases[] = {
        {"main", "other", "{not json", refused(not_allowed_text("other"))},
        {"game-x", "known", "[[[[", refused(not_allowed_text("known"))},
        {"main", "known", "{not json", refused("malformed bridge message")},
        {"main", "known", R"({"a":1,"b":2})", Json{{"ok", true}, {"value", 2}}},
        {"main", "known", "[1,2,3]", Json{{"ok", true}, {"value", 0}}},  // arguments that are no object count as none
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.label, c.command, c.args), c.reply) << c.label << " " << c.command << " " << c.args;
    EXPECT_EQ(handled_.load(), 2);
}

TEST_F(BridgeLimits, ANameIsComparedWholeAndRefusedAsUnknownOnAnyDifference) {
    using namespace std::string_literals;
    // Each name differs from "known" only by a NUL, a trailing replacement character, a space or
    // the case of a letter. The refusal quotes the name exactly as it was sent.
    for (const std::string& name : {"known\0"s, "kno\0wn"s, "\0known"s, "known\xEF\xBF\xBD"s, "known "s, "Known"s})
        EXPECT_EQ(call("main", name, "{}"), refused(not_allowed_text(name))) << name;
    EXPECT_EQ(handled_.load(), 0);
}

}  // namespace
}  // namespace shell
