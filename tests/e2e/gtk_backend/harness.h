#pragma once
// The pieces every test shares: the real backend running on the main thread, a sink that
// records what it reports, and ways for a test thread to act on the UI thread and wait.
#include <atomic>
#include <chrono>
#include <expected>
#include <stdexcept>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "shell/backend.h"

namespace e2e {

using Json = nlohmann::json;
using namespace std::chrono_literals;

struct BridgeCall {
    std::string label;
    std::string origin;  // of the calling document, as the engine reported it
    bool main_frame = false;
    std::string command;
    Json args;
};

struct EventRecord {
    std::string label;
    shell::WindowEvent event;
    bool still_registered = false;  // for Destroyed: was the label still known to the backend
};

struct LoadRecord {
    std::string label;
    std::string url;
    shell::PageLoadStage stage;
};

// Answers: "echo" with its arguments (from another thread), "fail" with args.text as the
// error, "hold" never (the reply is dropped), "park" only when release_parked is called,
// "shell:event|listen" refuses test://refused, "slow" with null after holding the UI thread
// for kSlowCallMs (counted, not recorded); everything else with null.
class FakeSink final : public shell::BackendSink {
public:
    static constexpr int kSlowCallMs = 5;
    std::size_t slow_calls() const { return slow_calls_.load(); }

    void set_backend(shell::Backend* backend) { backend_ = backend; }

    void on_bridge_message(const std::string& label, const shell::PageCall& call, Reply reply) override;
    void on_window_event(const std::string& label, const shell::WindowEvent& event) override;
    void on_page_load(const std::string& label, const std::string& url, shell::PageLoadStage stage) override;

    std::optional<BridgeCall> wait_call(const std::function<bool(const BridgeCall&)>& match,
                                        std::chrono::milliseconds timeout = 15s);
    std::optional<BridgeCall> wait_report(const std::string& label, const std::string& kind,
                                          std::chrono::milliseconds timeout = 15s);
    std::vector<BridgeCall> calls() const;
    // Answers every parked call with null; how many there were.
    std::size_t release_parked();
    std::vector<EventRecord> events_of(const std::string& label) const;
    bool wait_event(const std::string& label, shell::WindowEvent::Kind kind, std::optional<bool> focused,
                    std::chrono::milliseconds timeout = 15s);
    std::vector<LoadRecord> loads_of(const std::string& label) const;
    bool wait_load(const std::string& label, const std::string& url, shell::PageLoadStage stage,
                   std::chrono::milliseconds timeout = 15s);

private:
    shell::Backend* backend_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BridgeCall> calls_;
    std::vector<Reply> parked_;
    std::atomic<std::size_t> slow_calls_{0};
    std::vector<EventRecord> events_;
    std::vector<LoadRecord> loads_;
};

struct Fixture {
    shell::Backend* backend = nullptr;
    FakeSink* sink = nullptr;
    LoopbackServer* server = nullptr;
    std::string temp_dir;
};
Fixture& fixture();

// Runs fn on the UI thread and waits for its result.
template <class F>
auto on_ui(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto result = task->get_future();
    if (!fixture().backend->post([task] { (*task)(); })) throw std::runtime_error("the loop has ended");
    return result.get();
}

// Polls cond on the UI thread until it holds or the time is up.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s);

// Builds a window on the UI thread.
std::expected<void, std::string> build(shell::WindowSpec spec);
shell::WindowSpec app_window(const std::string& label, const std::string& path);

// Runs a command line (test tools: xdotool, xprop, wmctrl) and returns its output.
std::string run_tool(const std::string& command_line);

}  // namespace e2e
