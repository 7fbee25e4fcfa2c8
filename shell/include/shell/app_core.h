#pragma once
// The shell's inner state behind every App and Window handle. Backends talk to it
// through BackendSink; host code uses App.
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/task_pool.h"

namespace shell {

// The async workers: the six async commands and the host's two tasks share them.
inline constexpr std::size_t kAsyncWorkers = 4;

class AppCore : public BackendSink, public std::enable_shared_from_this<AppCore> {
public:
    struct Handlers {
        CommandHandler command;
        WindowEventHandler window_event;
        SetupHandler setup;
    };

    AppCore(std::unique_ptr<Backend> backend, AppContext context, Handlers handlers,
            std::map<std::type_index, std::shared_ptr<void>> states);

    // Runs the loop on the calling thread; setup runs first, once. Returns the exit code.
    int run();

    Backend& backend() { return *backend_; }
    const AppContext& context() const { return context_; }
    App app() { return App(shared_from_this()); }

    void* state(std::type_index type) const;

    // Runs fn on the UI thread and waits, inline when already there.
    template <class F>
    auto on_ui(F fn) {
        return App(shared_from_this()).query(std::move(fn));
    }

    void emit(const std::optional<std::string>& label, const std::string& event, const Json& payload);
    // The labels whose current page listens to event.
    std::vector<std::string> listeners_of(const std::string& event);

    // BackendSink
    void on_bridge_message(const std::string& label, const PageCall& call, Reply reply) override;
    void on_window_event(const std::string& label, const WindowEvent& event) override;
    void on_page_load(const std::string& label, const std::string& url, PageLoadStage stage) override;

    // A call as the bridge delivers it, after the origin has been taken from the engine.
    void dispatch(Invoke call);

    // The lock that makes App::replace_window one step per label.
    std::shared_ptr<std::mutex> replace_lock(const std::string& label);

    // Runs fn on the async workers. Their tasks wait only for the UI thread, which never
    // waits for them, and for I/O with a time limit: a flood of calls queues, it cannot
    // deadlock, and it takes no more threads than the pool has.
    void spawn(std::function<void()> fn) { tasks_.submit(std::move(fn)); }

    // Services live until the shell tears down, which releases them in reverse order.
    // `take_back` makes a released service again (none: it cannot be taken back).
    void keep_service(std::shared_ptr<void> service, std::function<std::shared_ptr<void>()> take_back = {});
    void release_services();
    // Releases the services for a successor process that `start` starts. When it cannot be
    // started, the services are taken back and its error returned.
    std::expected<void, std::string> hand_over(const std::function<std::expected<void, std::string>()>& start);

private:
    // A call that passed the permission check: the shell's own commands, then the host's.
    void run_allowed(Invoke call);
    bool handle_builtin(Invoke& call);
    void deliver(const std::string& label, const std::string& event, const Json& payload);
    void deliver_on_ui(const std::string& label, const std::string& event, const Json& payload);

    std::unique_ptr<Backend> backend_;
    AppContext context_;
    Handlers handlers_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    struct KeptService {
        std::shared_ptr<void> service;  // empty once released
        std::function<std::shared_ptr<void>()> take_back;
    };
    std::mutex services_mutex_;
    std::vector<KeptService> services_;
    std::mutex replace_locks_mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> replace_locks_;

    // Events for a page that has not listened to them yet, kept until it does (a window
    // built in the same moment as the emit would otherwise miss them).
    struct HeldEvent {
        std::string event;
        Json payload;
    };
    struct PageEvents {
        bool load_started = false;    // a page load began in this window since it was built
        std::set<std::string> heard;  // events the current page has listened to at some time
        std::deque<HeldEvent> held;
    };
    // Both with listeners_mutex_ held.
    void hold_locked(const std::string& label, const std::string& event, const Json& payload);
    std::vector<Json> take_held_locked(const std::string& label, const std::string& event);

    std::mutex listeners_mutex_;
    std::map<std::string, std::set<std::string>> listeners_;  // label -> events
    std::map<std::string, PageEvents> pages_;                 // label -> held events

    TaskPool tasks_{kAsyncWorkers};
};

// At most this many events are held for one page; the oldest go first.
inline constexpr std::size_t kHeldEventsPerPage = 16;

// Shell-internal command names of the page interface.
inline constexpr const char* kListenCommand = "shell:event|listen";
inline constexpr const char* kUnlistenCommand = "shell:event|unlisten";
inline constexpr const char* kOpenUrlCommand = "shell:opener|open_url";

}  // namespace shell
