// Runs the GTK backend for real (under Xvfb with a window manager) and the tests on a
// thread of their own, as the shell core would: posting to the UI thread and waiting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "fixture_assets.h"
#include "harness.h"
#include "loopback_server.h"
#include "shell/gtk_backend.h"
#include "scratch_folder.h"

namespace {

// Content security policy for the app's pages; frame-src admits the loopback server on any port,
// because start picks the port only at run time.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "frame-src 'self' http://127.0.0.1:*; connect-src 'self'";

// A private desktop: data folders, and a default handler for web and mail addresses that
// writes down the arguments it was started with.
std::string make_desktop() {
    // mkdtemp replaces the XXXXXX in pattern and returns it, so root names a fresh folder for this
    // run only.
    char pattern[] = "/tmp/gtk-backend-e2e-XXXXXX";
    std::string root = ::mkdtemp(pattern);
    namespace fs = std::filesystem;
    fs::create_directories(root + "/data/applications");
    fs::create_directories(root + "/config");
    fs::create_directories(root + "/cache");
    const std::string recorder = root + "/record-open.sh";
    {
        std::ofstream script(recorder);
        // The recorder appends its argument count and then each argument on its own line to
        // opened.txt; one address opened gives "1\n<address>\n", which the OpenUrl test compares
        // against.
        script << "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '"
               << root << "/opened.txt'\n";
    }
    fs::permissions(recorder, fs::perms::owner_all);
    {
        std::ofstream desktop(root + "/data/applications/e2e-opener.desktop");
        // Exec hands over the address as %u, a single argument, and MimeType claims the five
        // schemes that mimeapps.list below makes this entry the default for.
        desktop << "[Desktop Entry]\nType=Application\nName=e2e opener\nExec=" << recorder
                << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                   "x-scheme-handler/tel;x-scheme-handler/file;\nNoDisplay=true\n";
    }
    {
        std::ofstream mime(root + "/config/mimeapps.list");
        mime << "[Default Applications]\n";
        for (const char* scheme : {"http", "https", "mailto", "tel", "file"})
            mime << "x-scheme-handler/" << scheme << "=e2e-opener.desktop\n";
    }
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    // The XDG variables set above point data, config and cache at this folder for the whole
    // process, before the backend is made.
    return root;
}

// Every file under the fixture's remote folder is served at its path, as JavaScript when the name
// ends in .js and as UTF-8 HTML otherwise.
void add_remote_pages(e2e::LoopbackServer& server) {
    for (const auto& [path, body] : e2e::read_tree(FIXTURE_DIR "/remote"))
        server.add(path, path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8", body);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string temp_dir = make_desktop();

    e2e::LoopbackServer server;
    add_remote_pages(server);
    server.challenge("/auth-challenge");
    server.start();

    e2e::FixtureAssets assets(e2e::read_tree(FIXTURE_DIR "/app"));
    shell::AppContext context;
    context.product_name = "e2e";
    context.identifier = "com.example.gtk-backend-e2e";
    context.content_security_policy = kPolicy;
    context.assets = &assets.table();
    // A 2 by 2 default icon at four bytes per pixel, 16 bytes in all; the window-events test looks
    // for this size on a window that has no icon of its own.
    context.default_icon = shell::Icon{2, 2, std::vector<std::uint8_t>(16, 200)};

    e2e::FakeSink sink;
    auto made = shell::make_gtk_backend(WEBEXT_DIR);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    auto backend = std::move(*made);
    sink.set_backend(backend.get());
    backend->attach(&sink, &context);
    // Filled before run, because each test reaches the backend, sink, server and temp folder
    // through fixture().
    e2e::fixture() = {backend.get(), &sink, &server, temp_dir};

    // The loop's own contract, checked around the tests.
    std::vector<std::string> order;  // touched on the UI thread only
    // Called before run, so it must answer false; the answer is checked after the loop ends.
    bool quit_before_run = backend->quit(1);
    // Queued before run: it must run right after on_ready and before the task that on_ready posts.
    backend->post([&] { order.push_back("posted before run"); });

    int test_result = 1;
    std::promise<void> dropped;
    std::future<void> dropped_future = dropped.get_future();
    bool post_during_tests = false;
    std::thread tests;
    // run blocks this thread, which is the UI thread, until the quit(7) posted by the tests thread
    // ends the loop, and then returns that code.
    const int code = backend->run([&] {
        order.push_back("ready");
        backend->post([&] { order.push_back("posted in ready"); });
        // The tests get a thread of their own so the UI thread stays free to run what on_ui and
        // eventually post to it.
        tests = std::thread([&] {
            post_during_tests = backend->post([] {});
            test_result = RUN_ALL_TESTS();
            // A quit drops what is still queued behind it, breaking its waiter's promise.
            backend->post([&] { backend->quit(7); });
            // Queued behind the quit, so the loop drops it unrun. The lambda's shared promise is
            // destroyed without a value, and dropped_future.get() throws future_error.
            backend->post([p = std::make_shared<std::promise<void>>(std::move(dropped))] { p->set_value(); });
        });
    });
    // Joined only after run returns; the thread's last posts come after RUN_ALL_TESTS, so
    // test_result and order are read only once both threads are done.
    tests.join();

    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "loop contract: %s\n", what);
            ++failures;
        }
    };
    check(!quit_before_run, "quit before run must answer false");
    check(code == 7, "run must return the code given to quit");
    check(order.size() >= 3 && order[0] == "ready" && order[1] == "posted before run" &&
              order[2] == "posted in ready",
          "on_ready runs first, then the tasks posted before and during it, in order");
    check(post_during_tests, "post from another thread while running answers true");
    // The loop has ended, so both post and quit must refuse.
    check(!backend->post([] {}), "post after quit answers false");
    check(!backend->quit(0), "quit after the loop ended answers false");
    bool broken = false;
    try {
        dropped_future.get();
    } catch (const std::future_error&) {
        broken = true;
    }
    check(broken, "a task queued behind quit is dropped unrun and its promise broken");
    if (failures == 0) std::fprintf(stderr, "loop contract: all checks passed\n");

    glimra::testing::remove_scratch_folder(temp_dir);
    // std::_Exit does not flush stdio, so the report lines are flushed here first.
    std::fflush(nullptr);
    // Detached engine threads must not meet static destructors.
    std::_Exit(test_result != 0 || failures != 0 ? 1 : 0);
}
