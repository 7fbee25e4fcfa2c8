// Handing the instance over to a new process: released for it, taken back when it cannot start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <thread>

#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/headless_backend.h"
#include "shell/platform/single_instance.h"
#include "shell/platform/tree_check.h"
#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a fresh folder as XDG_RUNTIME_DIR. TearDown clears both variables and removes the
// folder.
class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the pattern must be a writable array, not a string
        // literal.
        char pattern[] = "/tmp/glimra-hand-over-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv(kTreeCheckVariable);
        glimra::testing::remove_scratch_folder(folder_);
    }
    AppContext context() const {
        AppContext made;
        made.identifier = identifier_;
        return made;
    }
    // What a later start of the program finds.
    InstanceRole later_start() const {
        // A second start, with a callback that does nothing and a poster that accepts every task,
        // waiting up to two seconds. If it fails, the test records the failure and reports
        // Further.
        auto later = start_single_instance(identifier_, [](InstanceSignal) {}, [](std::function<void()>) { return true; }, 2s);
        EXPECT_TRUE(later) << later.error();
        return later ? later->role : InstanceRole::Further;
    }

    std::string folder_;
    std::string identifier_ = "com.glimra.hand-over-test";
};

TEST_F(HandOver, AFailedStartTakesTheInstanceBackAndALaterStartSignalsIt) {
    // Set by the running instance's callback with the arguments a later start sent.
    std::promise<std::vector<std::string>> signalled;
    Builder builder(std::make_unique<HeadlessBackend>());
    builder.single_instance([&](const App&, const std::vector<std::string>& arguments, const std::string&) {
        signalled.set_value(arguments);
    });
    auto built = builder.build(context());
    ASSERT_TRUE(built) << built.error();
    ASSERT_TRUE(built->app);
    // The lambda holds its own copy of the App, so the loop does not depend on built outliving
    // this scope.
    std::thread loop([app = *built->app] { run(app); });

    // Starts as Signalled so the later check fails if the hand-over function never ran.
    InstanceRole during = InstanceRole::Signalled;
    // The test expects the instance to be free while the function runs, and taken back when the
    // function returns an error, with that error passed through.
    auto handed = built->app->core()->hand_over([&]() -> std::expected<void, std::string> {
        during = later_start();  // the new process would find the lock free
        return std::unexpected(std::string("cannot start: Exec format error"));
    });
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), "cannot start: Exec format error");
    EXPECT_EQ(during, InstanceRole::First);

    // Once the lock is taken back, a later start finds the running instance and signals it, which
    // fulfils the promise.
    EXPECT_EQ(later_start(), InstanceRole::Signalled) << "the lock was not taken back";
    auto arrived = signalled.get_future();
    EXPECT_EQ(arrived.wait_for(5s), std::future_status::ready) << "the running instance got no signal";

    built->app->request_exit(0);
    loop.join();
    // After the loop exits, the instance is free again.
    EXPECT_EQ(later_start(), InstanceRole::First) << "the teardown leaves the lock held";
}

TEST_F(HandOver, AStartedSuccessorKeepsTheLock) {
    Builder builder(std::make_unique<HeadlessBackend>());
    builder.single_instance([](const App&, const std::vector<std::string>&, const std::string&) {});
    auto built = builder.build(context());
    ASSERT_TRUE(built && built->app);
    // Empty unless the hand-over function ran.
    std::optional<std::expected<SingleInstanceStart, std::string>> successor;
    auto handed = built->app->core()->hand_over([&]() -> std::expected<void, std::string> {
        // The successor's start stands in for the new process taking the instance during the
        // hand-over.
        successor = start_single_instance(identifier_, [](InstanceSignal) {}, [](std::function<void()>) { return true; });
        return {};
    });
    ASSERT_TRUE(handed);
    ASSERT_TRUE(*successor);
    EXPECT_EQ((*successor)->role, InstanceRole::First);
    EXPECT_EQ(later_start(), InstanceRole::Signalled) << "the successor holds the instance";
}

// With the tree-check variable set, the backend factory is asked once. A made backend prints the
// version and a newline, and the build succeeds without an app. A failed backend prints nothing
// and its error becomes the build's error. Neither case takes the instance lock.
TEST_F(HandOver, ATreeCheckMakesOnlyTheBackendTakesNoLockAndReportsItsVersion) {
    ::setenv(kTreeCheckVariable, "1", 1);
    struct Case {
        const char* name;
        bool backend_made;
    };
    for (const Case& c : {Case{"a backend that loads", true}, Case{"a module that does not load", false}}) {
        int asked = 0;
        Builder builder([&]() -> std::expected<std::unique_ptr<Backend>, std::string> {
            ++asked;
            if (!c.backend_made) return std::unexpected(std::string("the web-process extension is missing"));
            return std::make_unique<HeadlessBackend>();
        });
        builder.single_instance([](const App&, const std::vector<std::string>&, const std::string&) {});
        AppContext carried = context();
        carried.version = "0.8.0-rc.2+build.5";
        ::testing::internal::CaptureStdout();
        auto built = builder.build(carried);
        const std::string reported = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reported, c.backend_made ? "0.8.0-rc.2+build.5\n" : "") << c.name;
        EXPECT_EQ(asked, 1) << c.name;
        EXPECT_EQ(built.has_value(), c.backend_made) << c.name;
        if (built) {
            EXPECT_FALSE(built->app) << c.name;
        } else {
            EXPECT_EQ(built.error(), "the web-process extension is missing") << c.name;
        }
        EXPECT_EQ(later_start(), InstanceRole::First) << c.name << ": the check took the instance lock";
    }
}

}  // namespace
}  // namespace shell
