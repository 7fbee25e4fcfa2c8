#pragma once
// An in-process backend with a real loop and no pixels. It records window operations in
// order and lets a test play page events: a call, a navigation, a focus change, a close.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/backend.h"
#include "shell/json.h"

namespace shell {

class HeadlessBackend : public Backend {
public:
    struct WindowState {
        WindowSpec spec;
        bool visible = false;
        bool focused = false;
        bool minimized = false;
        unsigned presses = 0;  // presses of the user not yet taken
        bool fullscreen = false;
        bool maximized = false;
        bool always_on_top = false;
        PhysicalPosition position;
        PhysicalSize size;
        std::string url;
        std::vector<std::string> evals;
    };

    // The shared part, kept by tests after the backend moved into the app.
    struct Record {
        mutable std::mutex mutex;
        std::vector<std::string> operations;
        std::vector<std::string> opened_urls;
        std::map<std::string, WindowState> windows;
        std::optional<std::string> fail_next_create;
        std::optional<std::string> fail_next_open_url;
    };

    HeadlessBackend();
    const std::shared_ptr<Record>& record() const { return record_; }

    // Test controls: callable from any thread; they run on the loop and wait for it.
    // Returns the bridge's reply JSON text. call names the calling document's address;
    // call_as gives the origin and the arguments' text as the engine would hand them over.
    std::string call(const std::string& label, const std::string& frame_url, const std::string& command,
                     const Json& args, bool main_frame = true);
    std::string call_as(const std::string& label, const std::string& origin, const std::string& command,
                        const std::string& args_json, bool main_frame = true);
    void user_close(const std::string& label);
    void focus_change(const std::string& label, bool focused);
    // A press of the user in the window (it counts only while the window has the focus).
    void user_press(const std::string& label);
    void page_load(const std::string& label, const std::string& url, PageLoadStage stage);
    std::optional<NewWindowAnswer> new_window_request(const std::string& label, const NewWindowRequest& request);
    bool navigation_request(const std::string& label, const std::string& url);

    // Backend
    void attach(BackendSink* sink, const AppContext* context) override;
    int run(std::function<void()> on_ready) override;
    bool quit(int code) override;
    bool post(std::function<void()> task) override;
    bool is_ui_thread() const override;

    std::expected<void, std::string> create_window(const WindowSpec& spec) override;
    bool has_window(const std::string& label) const override;
    std::vector<std::string> window_labels() const override;

    std::expected<void, std::string> show(const std::string& label) override;
    std::expected<void, std::string> hide(const std::string& label) override;
    std::expected<void, std::string> set_focus(const std::string& label) override;
    std::expected<void, std::string> unminimize(const std::string& label) override;
    std::expected<void, std::string> close(const std::string& label) override;
    std::expected<void, std::string> set_fullscreen(const std::string& label, bool on) override;
    std::expected<void, std::string> maximize(const std::string& label) override;
    std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) override;
    std::expected<void, std::string> set_outer_position(const std::string& label, PhysicalPosition position) override;
    std::expected<void, std::string> set_outer_size(const std::string& label, PhysicalSize size) override;
    std::expected<void, std::string> navigate(const std::string& label, const std::string& url) override;
    std::expected<void, std::string> eval(const std::string& label, const std::string& script) override;

    std::expected<bool, std::string> is_visible(const std::string& label) const override;
    std::expected<bool, std::string> is_focused(const std::string& label) const override;
    std::expected<bool, std::string> is_fullscreen(const std::string& label) const override;
    std::expected<bool, std::string> is_minimized(const std::string& label) const override;
    std::expected<bool, std::string> take_user_press(const std::string& label) override;
    std::expected<PhysicalPosition, std::string> outer_position(const std::string& label) const override;
    std::expected<PhysicalSize, std::string> outer_size(const std::string& label) const override;
    std::expected<std::string, std::string> url(const std::string& label) const override;

    std::expected<void, std::string> open_url(const std::string& url) override;

    // Marks a window minimized, as a user would.
    void minimize(const std::string& label);

private:
    template <class F>
    auto on_loop(F fn) -> decltype(fn());
    void log(const std::string& op);
    void destroy(const std::string& label);
    void move_focus(const std::string& label);
    std::string page_url(const WindowSpec& spec) const;

    std::shared_ptr<Record> record_;
    BackendSink* sink_ = nullptr;
    const AppContext* context_ = nullptr;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool ended_ = false;
    bool quit_requested_ = false;
    int exit_code_ = 0;
    // Read from any thread without the lock: is_ui_thread must not wait on the queue.
    std::atomic<std::thread::id> ui_thread_;
};

}  // namespace shell
