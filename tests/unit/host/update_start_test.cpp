// The update check starts once, at setup, without waiting for the launcher page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "host_fixture.h"

namespace glimra::testing {
namespace {

using namespace std::chrono_literals;

// Counts the starts of the update task.
struct StartCount {
    std::mutex mutex;
    std::condition_variable changed;
    int starts = 0;

    void add() {
        {
            std::lock_guard lock(mutex);
            ++starts;
        }
        changed.notify_all();
    }
    // The count once it is at least one or the time is up.
    int after(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [this] { return starts > 0; });
        return starts;
    }
};

class UpdateStartOnHost : public HostFixture {
protected:
    UpdateStart update_start() override {
        return {[count = count_](shell::App) { count->add(); }};
    }
    void page_load(shell::PageLoadStage stage) {
        backend_->page_load("main", "app://localhost/index.html", stage);
        settle();
    }

    std::shared_ptr<StartCount> count_ = std::make_shared<StartCount>();
};

TEST_F(UpdateStartOnHost, TheCheckStartsOnceAtSetupWithoutWaitingForThePage) {
    start();
    ASSERT_TRUE(window_state("main")) << "setup built the main window";
    EXPECT_EQ(count_->after(3s), 1) << "the update task waited for the launcher page";
    // Loads of the page start nothing more.
    page_load(shell::PageLoadStage::Started);
    page_load(shell::PageLoadStage::Finished);
    page_load(shell::PageLoadStage::Started);
    page_load(shell::PageLoadStage::Finished);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count_->after(0ms), 1);
}

// The first start of a new tree says, once its launcher page has loaded, that it runs.
class ConfirmationOnHost : public UpdateStartOnHost {
protected:
    UpdateStart update_start() override {
        UpdateStart start = UpdateStartOnHost::update_start();
        start.tree.awaiting_confirmation = awaiting_;
        start.confirm = [confirmed = confirmed_] { ++*confirmed; };
        return start;
    }
    bool awaiting_ = true;
    std::shared_ptr<std::atomic<int>> confirmed_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(ConfirmationOnHost, TheNewTreeIsConfirmedOnceWhenItsLauncherPageHasLoaded) {
    start();
    page_load(shell::PageLoadStage::Started);
    EXPECT_EQ(*confirmed_, 0) << "confirmed before the page had loaded";
    page_load(shell::PageLoadStage::Finished);
    EXPECT_EQ(*confirmed_, 1);
    page_load(shell::PageLoadStage::Started);
    page_load(shell::PageLoadStage::Finished);
    EXPECT_EQ(*confirmed_, 1);
}

class UnwatchedStartOnHost : public ConfirmationOnHost {
protected:
    UnwatchedStartOnHost() { awaiting_ = false; }
};

TEST_F(UnwatchedStartOnHost, AStartNobodyWaitsForConfirmsNothing) {
    start();
    page_load(shell::PageLoadStage::Finished);
    EXPECT_EQ(*confirmed_, 0);
}

}  // namespace
}  // namespace glimra::testing
