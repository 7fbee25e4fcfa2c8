/*
 * Runs run_update on a worker thread against a headless app, replacing its check, installs_here,
 * download, install and restart steps with lambdas that read canned results from a Script and
 * record each step asked for in order. The main page listens for the three update events, and
 * heard() decodes the IPC scripts evaluated in that window into "name payload" strings. Each test
 * compares the recorded steps with the events heard, including the case where a game window opened
 * at some point makes the update stop or be put off.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "../shell_core/headless_app.h"
#include "updates/self_update.h"

namespace glimra {
namespace {

using shell::Json;

shell::AppContext listening_context() {
    shell::AppContext context;
    context.identifier = "com.example.update-test";
    context.version = "0.7.3";
    // Grants the listen command to the "main" window only, so the page's listen calls in SetUp are
    // allowed.
    context.permissions = shell::testing::table_for({{shell::kListenCommand, {"main"}}});
    return context;
}

shell::WindowSpec page(const std::string& label) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.content = shell::WindowContent::app("index.html");
    return spec;
}

// Scripted updater results, and a record of what the task asked for.
struct Script {
    // By default the check offers 0.8.0 and every later step succeeds.
    std::expected<std::optional<shell::AvailableUpdate>, std::string> check =
        std::optional<shell::AvailableUpdate>(shell::AvailableUpdate{"0.8.0", "https://a.test/p", "sig"});
    bool installs_here = true;
    std::expected<void, std::string> download = {};
    std::expected<void, std::string> install = {};
    std::expected<void, std::string> restart = {};
    std::function<void()> during_download;
    std::function<void()> during_install;  // before the install asks whether it may swap
    // Filled by the step lambdas in the order run_update calls them.
    std::vector<std::string> asked;
};

class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        app_.start();
        ASSERT_TRUE(app_.app().build_window(page("main")));
        for (const char* event : {kUpdatingEvent, kUpdatedLaterEvent, kUpdateFailedEvent})
            app_.backend().call("main", "app://localhost/index.html", shell::kListenCommand, {{"event", event}});
        app_.settle();
    }
    void run(Script& script) {
        UpdateSteps steps;
        // The lambdas capture script by reference, so they record into the caller's Script and
        // read results it set before the run.
        steps.check = [&] { script.asked.push_back("check"); return script.check; };
        steps.installs_here = [&] { return script.installs_here; };
        steps.download = [&](const shell::AvailableUpdate& update) -> std::expected<shell::DownloadedPackage, std::string> {
            script.asked.push_back("download " + update.version);
            if (script.during_download) script.during_download();
            if (!script.download) return std::unexpected(script.download.error());
            // Three bytes, which the install step records as "install 3".
            return shell::DownloadedPackage{update, {1, 2, 3}};
        };
        steps.install = [&](const shell::DownloadedPackage& package,
                            const std::function<bool()>& may_swap) -> std::expected<bool, std::string> {
            script.asked.push_back("install " + std::to_string(package.bytes.size()));
            if (!script.install) return std::unexpected(script.install.error());
            if (script.during_install) script.during_install();
            // When may_swap refuses, the step records "put off" and reports that no swap happened
            // by returning false.
            if (!may_swap()) {
                script.asked.push_back("put off");
                return false;
            }
            return true;
        };
        steps.restart = [&] { script.asked.push_back("restart"); return script.restart; };
        // On a worker, as setup starts it.
        std::thread worker([&] { run_update(app_.app(), steps); });
        // Joined and then settled, so the events delivered by the update are recorded before
        // heard() reads them.
        worker.join();
        app_.settle();
    }
    // The events the main page was handed, in order, as "name payload".
    std::vector<std::string> heard() {
        const std::string prefix = "window.__SHELL_IPC__ && window.__SHELL_IPC__.__deliver(";
        // The record is shared with the app's threads, so its mutex is held while reading.
        std::lock_guard lock(app_.record().mutex);
        std::vector<std::string> out;
        for (const auto& script : app_.record().windows.at("main").evals) {
            if (!script.starts_with(prefix)) continue;
            auto args = Json::parse("[" + script.substr(prefix.size(), script.size() - prefix.size() - 1) + "]");
            out.push_back(args[0].get<std::string>() + " " + args[1].dump());
        }
        return out;
    }
    // A second window whose label starts with "game-", which the tests use as a running game.
    void open_game() { ASSERT_TRUE(app_.app().build_window(page("game-tamsk"))); }

    shell::testing::HeadlessApp app_{listening_context()};
};

TEST_F(SelfUpdate, AnnouncesDownloadsInstallsAndRestarts) {
    Script script;
    run(script);
    EXPECT_EQ(script.asked, (std::vector<std::string>{"check", "download 0.8.0", "install 3", "restart"}));
    EXPECT_EQ(heard(), (std::vector<std::string>{"glimra://updating \"0.8.0\""}));
}

TEST_F(SelfUpdate, StaysSilentWithoutAnUpdateOrWhenAGameIsRunning) {
    struct Case {
        const char* name;
        std::expected<std::optional<shell::AvailableUpdate>, std::string> check;
        bool game;
        bool installs_here = true;
    };
    for (auto& c : std::vector<Case>{{"no newer version", std::optional<shell::AvailableUpdate>(), false},
                                     {"a failed check", std::unexpected(std::string("offline")), false},
                                     {"not an installed tree", Script().check, false, false},
                                     {"a game window open", Script().check, true}}) {
        SCOPED_TRACE(c.name);
        if (c.game) open_game();
        Script script;
        script.check = c.check;
        script.installs_here = c.installs_here;
        run(script);
        EXPECT_EQ(script.asked, (std::vector<std::string>{"check"}));
        // The events accumulate across cases, so empty means no case produced any.
        EXPECT_TRUE(heard().empty());
    }
}

TEST_F(SelfUpdate, AGameOpenedDuringTheDownloadPutsTheInstallOff) {
    Script script;
    // The window opens while the download runs, so the install is never asked for, and the notice
    // is followed by updated-later.
    script.during_download = [&] { open_game(); };
    run(script);
    EXPECT_EQ(script.asked, (std::vector<std::string>{"check", "download 0.8.0"}));
    EXPECT_EQ(heard(), (std::vector<std::string>{"glimra://updating \"0.8.0\"", "glimra://updated-later null"}));
}

// The unpack and the new program's check take seconds: a game opened meanwhile keeps running.
TEST_F(SelfUpdate, AGameOpenedDuringTheInstallPutsTheSwapOff) {
    Script script;
    // Opens the game after the install has succeeded but before may_swap is asked, so the install
    // reports "put off".
    script.during_install = [&] { open_game(); };
    run(script);
    EXPECT_EQ(script.asked, (std::vector<std::string>{"check", "download 0.8.0", "install 3", "put off"}));
    EXPECT_EQ(heard(), (std::vector<std::string>{"glimra://updating \"0.8.0\"", "glimra://updated-later null"}));
}

TEST_F(SelfUpdate, TakesTheNoticeBackWhenAnyLaterStepFails) {
    struct Case { const char* name; int failing; std::vector<std::string> asked; };
    const std::vector<Case> cases = {
        {"download or signature", 0, {"check", "download 0.8.0"}},
        {"install", 1, {"check", "download 0.8.0", "install 3"}},
        {"restart", 2, {"check", "download 0.8.0", "install 3", "restart"}},
    };
    // Events accumulate across cases in the same app, so each case checks only the two events
    // after `before`.
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        const auto failure = std::unexpected(std::string("broken"));
        if (c.failing == 0) script.download = failure;
        if (c.failing == 1) script.install = failure;
        // failing picks the step that returns the error; the steps before it succeed and none
        // after it are asked.
        if (c.failing == 2) script.restart = failure;
        run(script);
        EXPECT_EQ(script.asked, c.asked);
        auto events = heard();
        ASSERT_EQ(events.size(), before + 2);
        EXPECT_EQ(events[before], "glimra://updating \"0.8.0\"");
        EXPECT_EQ(events[before + 1], "glimra://update-failed \"0.8.0\"");
        before = events.size();
    }
}

}  // namespace
}  // namespace glimra
