/*
 * Holds the shared test fixture and a fake sink. The sink records each bridge call, window event
 * and page load under one mutex, wakes waiters through one condition variable, and answers each
 * call according to its command. Helpers build windows on the UI thread, poll conditions there and
 * capture a tool's output. Every wait scans the records from the start, so an entry that arrived
 * before the wait began still matches.
 */
#include "harness.h"

#include <cstdio>
#include <thread>

namespace e2e {

// Made on first use and shared by every test.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

namespace {
// Replies are JSON envelopes: ok with a value, or not ok with the error text.
std::string reply_ok(const Json& value) { return Json{{"ok", true}, {"value", value}}.dump(); }
std::string reply_error(const std::string& text) { return Json{{"ok", false}, {"error", text}}.dump(); }
}  // namespace

void FakeSink::on_bridge_message(const std::string& label, const shell::PageCall& page_call, Reply reply) {
    // slow is answered before anything is recorded, so it never shows up in calls(). It spins the
    // handling thread for kSlowCallMs.
    if (page_call.command == "slow") {
        // A call that costs the UI thread its time, as every call does on a busy machine.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSlowCallMs);
        while (std::chrono::steady_clock::now() < until) {
        }
        slow_calls_.fetch_add(1);
        reply(reply_ok(nullptr));
        return;
    }
    BridgeCall call{label, std::string(page_call.origin), page_call.main_frame, std::string(page_call.command),
                    Json::object()};
    // Parsed without exceptions. Bad JSON or a non-object, such as "[1]", leaves args as the empty
    // object, so later value lookups still work.
    Json args = Json::parse(page_call.args_json.begin(), page_call.args_json.end(), nullptr, false);
    if (args.is_object()) call.args = std::move(args);
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Waiters are woken after the lock is released.
    changed_.notify_all();

    if (call.command == "echo") {
        // echo answers from a detached thread with a copy of the args, so its reply comes from a
        // thread other than the one that took the call.
        std::thread([reply, args = call.args] { reply(reply_ok(args)); }).detach();
    } else if (call.command == "fail") {
        reply(reply_error(call.args.value("text", "")));
    } else if (call.command == "hold") {
        // dropped unanswered
    } else if (call.command == "park") {
        std::lock_guard lock(mutex_);
        // park keeps the reply until release_parked answers it.
        parked_.push_back(std::move(reply));
    } else if (call.command == "shell:event|listen" && call.args.value("event", "") == "test://refused") {
        reply(reply_error("listening refused"));
    } else {
        reply(reply_ok(nullptr));
    }
}

void FakeSink::on_window_event(const std::string& label, const shell::WindowEvent& event) {
    // Records whether the backend still has the window when the event comes; this is false when no
    // backend is set.
    EventRecord record{label, event, backend_ ? backend_->has_window(label) : false};
    {
        std::lock_guard lock(mutex_);
        events_.push_back(record);
    }
    changed_.notify_all();
}

void FakeSink::on_page_load(const std::string& label, const std::string& url, shell::PageLoadStage stage) {
    {
        std::lock_guard lock(mutex_);
        loads_.push_back({label, url, stage});
    }
    changed_.notify_all();
}

std::optional<BridgeCall> FakeSink::wait_call(const std::function<bool(const BridgeCall&)>& match,
                                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<BridgeCall> found;
    // The predicate runs under the lock at each wake and scans from the first call, so an earlier
    // call matches at once. found holds a copy.
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& call : calls_)
            if (match(call)) {
                found = call;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<BridgeCall> FakeSink::wait_report(const std::string& label, const std::string& kind,
                                                std::chrono::milliseconds timeout) {
    return wait_call(
        [&](const BridgeCall& call) {
            return call.label == label && call.command == "report" && call.args.is_object() &&
                   call.args.value("kind", "") == kind;
        },
        timeout);
}

std::vector<BridgeCall> FakeSink::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Replies go out after the lock is dropped, so a reply that reaches the sink again does not block
// on mutex_.
std::size_t FakeSink::release_parked() {
    std::vector<Reply> parked;
    {
        std::lock_guard lock(mutex_);
        parked.swap(parked_);
    }
    for (const auto& reply : parked) reply(reply_ok(nullptr));
    return parked.size();
}

std::vector<EventRecord> FakeSink::events_of(const std::string& label) const {
    std::lock_guard lock(mutex_);
    std::vector<EventRecord> out;
    for (const auto& record : events_)
        if (record.label == label) out.push_back(record);
    return out;
}

bool FakeSink::wait_event(const std::string& label, shell::WindowEvent::Kind kind, std::optional<bool> focused,
                          std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // When focused is empty, any event of that kind matches.
    return changed_.wait_for(lock, timeout, [&] {
        for (const auto& record : events_)
            if (record.label == label && record.event.kind == kind &&
                (!focused || record.event.focused == *focused))
                return true;
        return false;
    });
}

std::vector<LoadRecord> FakeSink::loads_of(const std::string& label) const {
    std::lock_guard lock(mutex_);
    std::vector<LoadRecord> out;
    for (const auto& record : loads_)
        if (record.label == label) out.push_back(record);
    return out;
}

bool FakeSink::wait_load(const std::string& label, const std::string& url, shell::PageLoadStage stage,
                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const auto& record : loads_)
            if (record.label == label && record.url == url && record.stage == stage) return true;
        return false;
    });
}

// cond runs on the UI thread every 50ms, and once more after the deadline, so a late success still
// counts.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (on_ui([&] { return cond(); })) return true;
        std::this_thread::sleep_for(50ms);
    }
    return on_ui([&] { return cond(); });
}

// The spec moves into the lambda, and create_window runs on the UI thread.
std::expected<void, std::string> build(shell::WindowSpec spec) {
    return on_ui([spec = std::move(spec)] { return fixture().backend->create_window(spec); });
}

// App-scheme content at 480 by 360, titled after the label.
shell::WindowSpec app_window(const std::string& label, const std::string& path) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.title = "e2e " + label;
    spec.content = shell::WindowContent::app(path);
    spec.inner_size = {480, 360};
    return spec;
}

// Returns the command's standard output. It is empty if popen fails, and the exit status is never
// looked at.
std::string run_tool(const std::string& command_line) {
    std::string output;
    FILE* pipe = ::popen(command_line.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

}  // namespace e2e
