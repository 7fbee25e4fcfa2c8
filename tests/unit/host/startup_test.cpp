/*
 * Tests the host's startup wiring with HostFixture, which records registrations and window
 * operations on a headless backend. start() runs setup, settle() lets posted work finish, and
 * window_state and operations() read what the backend recorded. The cases cover registration
 * order, the main window's spec, rebuilding main after a game window kept the host alive, the
 * saved fullscreen flag, the big-stack context thread and a fatal setup failure.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host_fixture.h"
#include "main/context_thread.h"
#include "windows/main_window.h"

namespace glimra {
namespace {

using testing::HostFixture;

TEST_F(HostFixture, RegistersEverythingInStartupOrder) {
    // Exactly ten registrations, in this order; slots 3 to 6 are matched by substring, so only the
    // named state has to appear somewhere in each recorded entry.
    ASSERT_EQ(registrations_.size(), 10u);
    EXPECT_EQ(registrations_[0], "single-instance");
    EXPECT_EQ(registrations_[1], "url-opener");
    EXPECT_EQ(registrations_[2], "updater");
    EXPECT_NE(registrations_[3].find("ActiveGame"), std::string::npos);
    EXPECT_NE(registrations_[4].find("Rooms"), std::string::npos);
    EXPECT_NE(registrations_[5].find("FullscreenPacing"), std::string::npos);
    EXPECT_NE(registrations_[6].find("OverlayPacing"), std::string::npos);
    EXPECT_EQ(registrations_[7], "window-event-handler");
    EXPECT_EQ(registrations_[8], "command-handler");
    EXPECT_EQ(registrations_[9], "setup");
}

TEST_F(HostFixture, SetupBuildsTheMainWindowOnceAndRebuildsDoNotRunItAgain) {
    start();
    auto main = window_state("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->spec.title, "GLIMRA");
    EXPECT_EQ(main->spec.content, shell::WindowContent::app("index.html"));
    EXPECT_EQ(main->spec.inner_size, (shell::LogicalSize{1280, 800}));
    EXPECT_EQ(main->spec.min_inner_size, (shell::LogicalSize{900, 600}));
    EXPECT_TRUE(main->spec.centered);
    EXPECT_FALSE(main->spec.fullscreen);
    EXPECT_EQ(main->spec.theme, shell::Theme::Dark);
    EXPECT_EQ(main->spec.window_background, (shell::Rgba{13, 20, 24, 255}));
    EXPECT_EQ(main->spec.webview_background, (shell::Rgba{13, 20, 24, 255}));
    EXPECT_TRUE(main->spec.init_scripts.empty());

    // main closed while a game runs: the host stays, and a second start builds main again.
    ASSERT_TRUE(app_->build_window({.label = "game-tamsk", .content = shell::WindowContent::external("https://tamsk.example/")}));
    backend_->user_close("main");
    settle();
    EXPECT_FALSE(window_state("main"));
    // The lambda holds its own copy of the app object and runs on the loop; the argument list and
    // working directory given here do not stop main from being rebuilt.
    app_->post([app = *app_] { on_second_instance(app, {"/usr/bin/glimra", "--ignored"}, "/tmp"); });
    settle();
    ASSERT_TRUE(window_state("main"));
    auto ops = operations();
    // Two creations: one from setup and one from the second instance, so setup itself did not run
    // a second time.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "create main"), 2);
}

TEST_F(HostFixture, SecondInstanceRestoresShowsAndFocusesInThatOrder) {
    start();
    backend_->minimize("main");
    app_->post([app = *app_] { on_second_instance(app, {}, ""); });
    settle();
    auto ops = operations();
    auto at = std::find(ops.begin(), ops.end(), "unminimize main");
    ASSERT_NE(at, ops.end());
    // The unminimize must be among the last three operations, so show and focus follow it directly
    // with nothing after them.
    ASSERT_LE(std::distance(at, ops.end()), 3);
    EXPECT_EQ(*(at + 1), "show main");
    EXPECT_EQ(*(at + 2), "focus main");
    EXPECT_FALSE(window_state("main")->minimized);
    EXPECT_TRUE(window_state("main")->focused);
}

TEST_F(HostFixture, SavedFullscreenIsReadAnewAtEveryBuild) {
    std::filesystem::create_directories(home_.data_folder());
    std::ofstream(home_.data_folder() / "settings.json") << R"({"fullscreen":true})";
    start();
    EXPECT_TRUE(window_state("main")->spec.fullscreen);
    // The ofstream truncates, so the file now holds a non-boolean value, which the next build must
    // read as not fullscreen.
    std::ofstream(home_.data_folder() / "settings.json") << R"({"fullscreen":"yes"})";
    ASSERT_TRUE(app_->build_window({.label = "game-tamsk", .content = shell::WindowContent::external("https://tamsk.example/")}));
    backend_->user_close("main");
    show_main_window(*app_);
    settle();
    EXPECT_FALSE(window_state("main")->spec.fullscreen);
}

TEST(ContextThread, RunsOnABigStack) {
    auto context = make_context_on_thread([] {
        // More than the default 8 MiB would need stack beyond a small thread's.
        volatile char big[6 * 1024 * 1024];
        big[0] = 1;
        big[sizeof(big) - 1] = 2;
        shell::AppContext made;
        // Reading back through the volatile array keeps both writes, so the stack space is really
        // touched before the context is returned.
        made.identifier = big[0] == 1 ? "made" : "broken";
        return made;
    });
    ASSERT_TRUE(context);
    EXPECT_EQ(context->identifier, "made");
}

TEST(SetupFailure, IsFatal) {
    // The whole run happens in the death-test child: the backend fails the next window creation,
    // setup fails, and the process must die printing this text.
    EXPECT_DEATH(
        {
            testing::TempHome home;
            auto backend = std::make_unique<shell::HeadlessBackend>();
            backend->record()->fail_next_create = "no web view";
            shell::Builder builder(std::move(backend));
            register_host(builder);
            auto built = builder.build(generated_context());
            if (built && built->app) shell::run(*built->app);
        },
        "setup failed: no web view");
}

}  // namespace
}  // namespace glimra
