/*
 * Checks how new-window requests are answered and when an address is handed to the system browser.
 * Each case in the table runs with and without a user gesture through both external_link_policy
 * and game_link_policy. The opened_urls count in the backend record, before and after each call,
 * shows whether the browser was asked. Further tests cover the main window's own handler and an
 * opener that fails.
 */
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "windows/link_policy.h"

namespace glimra {
namespace {

using testing::HostFixture;
using shell::NewWindowAnswer;

// The answers do not hang on the user's action; only a request the user made reaches the browser.
TEST_F(HostFixture, LinkPoliciesSendOnlyWebAddressesTheUserAskedForToTheBrowser) {
    start();
    struct Case {
        const char* url;
        std::optional<shell::LogicalSize> size;
        std::optional<shell::PhysicalPosition> position;
        // external and game are the expected answers of the two policies; the opened_by flags say
        // whether each policy hands the address to the browser when the user made the request.
        NewWindowAnswer external, game;
        bool opened_by_external, opened_by_game;
    };
    const shell::LogicalSize sized{480, 640};
    const Case cases[] = {
        {"https://example.com/page", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, true, true},
        {"http://example.com/", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, true, true},
        {"https://example.com/popup", sized, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Allow, true, false},
        {"https://example.com/moved", std::nullopt, shell::PhysicalPosition{5, 5}, NewWindowAnswer::Deny, NewWindowAnswer::Deny, true, true},
        {"mailto:a@example.com", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
        {"tel:+1555", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
        {"file:///etc/passwd", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
        {"data:text/html,hi", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
        {"glimra://x", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
        // Addresses that the browser could read with another host than the check: none opens.
        {"https://evil.test\\@example.com/", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
        {"https://user@example.com/", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
        {"https://0x7f.1/", std::nullopt, std::nullopt, NewWindowAnswer::Deny, NewWindowAnswer::Deny, false, false},
    };
    // Counts the addresses handed to the browser so far; the difference across one call shows
    // whether that call opened one.
    auto opened_count = [&] {
        std::lock_guard lock(record_->mutex);
        return record_->opened_urls.size();
    };
    for (const auto& c : cases) {
        for (bool gesture : {true, false}) {
            shell::NewWindowRequest request{c.url, c.size, c.position, gesture};
            const std::string what = std::string(c.url) + (gesture ? " (user)" : " (script)");
            auto before = opened_count();
            EXPECT_EQ(external_link_policy(*app_, request), c.external) << what;
            // Without a gesture nothing is opened, whatever the case says.
            EXPECT_EQ(opened_count() - before, gesture && c.opened_by_external ? 1u : 0u) << what;
            before = opened_count();
            EXPECT_EQ(game_link_policy(*app_, request), c.game) << what;
            EXPECT_EQ(opened_count() - before, gesture && c.opened_by_game ? 1u : 0u) << what;
        }
    }
}

TEST_F(HostFixture, MainWindowRefusesEveryNewWindowAndUsesTheParsedAddress) {
    start();
    // The address given has an uppercase scheme and host and a space, so the recorded address
    // shows that the parsed, normalized form is what is opened.
    auto answer = backend_->new_window_request("main", {"HTTPS://Example.COM/a b", shell::LogicalSize{300, 300}, {}, true});
    EXPECT_EQ(answer, NewWindowAnswer::Deny);
    std::lock_guard lock(record_->mutex);
    ASSERT_EQ(record_->opened_urls.size(), 1u);
    EXPECT_EQ(record_->opened_urls[0], "https://example.com/a%20b");
}

TEST_F(HostFixture, AFailingOpenerIsIgnored) {
    start();
    // The next browser open fails; the policy must still answer Deny and must not throw.
    record_->fail_next_open_url = "no browser";
    EXPECT_EQ(external_link_policy(*app_, {"https://example.com/", {}, {}, true}), NewWindowAnswer::Deny);
}

}  // namespace
}  // namespace glimra
