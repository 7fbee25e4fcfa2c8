/*
 * Runs the app core: it owns the backend, the app context, the handlers and the type-keyed states,
 * and receives the backend's page calls, window events and page loads. A page call passes a size
 * limit, a permission check on its engine-given origin and a JSON parse, then goes to the built-in
 * commands before the app's command handler. Events go straight to windows that listen and are
 * otherwise held per page under listeners_mutex_ until that page listens. Kept services are
 * released on teardown or hand_over and restored if a hand-over fails; shared_from_this calls
 * require the core to be owned by a std::shared_ptr.
 */
#include "shell/app_core.h"

#include <cstdio>
#include <cstdlib>

#include "shell/args.h"
#include "shell/call_limits.h"
#include "shell/permissions.h"
#include "shell/url.h"

namespace shell {

std::string window_not_found_text(const std::string& label) { return "window not found: " + label; }
std::string label_in_use_text(const std::string& label) {
    return "a window with the label `" + label + "` already exists";
}

// Members are initialised before the body runs, so the backend gets a pointer to this core's own
// context_ and not to the moved-from argument.
AppCore::AppCore(std::unique_ptr<Backend> backend, AppContext context, Handlers handlers,
                 std::map<std::type_index, std::shared_ptr<void>> states)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      handlers_(std::move(handlers)),
      states_(std::move(states)) {
    backend_->attach(this, &context_);
}

// An unregistered type yields nullptr; the caller must cast the pointer back to the type it looked
// up.
void* AppCore::state(std::type_index type) const {
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second.get();
}

// Returns the backend's exit code; the start-up task holds a shared pointer, so the core outlives
// the backend's copy of the task.
int AppCore::run() {
    auto self = shared_from_this();
    return backend_->run([self] {
        if (!self->handlers_.setup) return;
        auto result = self->handlers_.setup(self->app());
        if (!result) {
            // A host that cannot set up must not linger half-started.
            std::fprintf(stderr, "setup failed: %s\n", result.error().c_str());
            std::fflush(stderr);
            std::abort();
        }
    });
}

namespace {

// Each reply to a page has one of two JSON shapes, {"ok":true,"value":...} or
// {"ok":false,"error":...}, and is sent as text.
Json reply_ok(const Json& value) { return Json{{"ok", true}, {"value", value}}; }
Json reply_error(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

}  // namespace

void AppCore::on_bridge_message(const std::string& label, const PageCall& page_call, Reply reply) {
    // The same closure becomes the call's responder, so refusals here and results from handlers
    // share one reply format.
    auto send = [reply](bool ok, const Json& value, const std::string& error) {
        reply((ok ? reply_ok(value) : reply_error(error)).dump());
    };
    // A refusal costs the UI thread little, whatever the page sent: the size first, then the
    // name, and the arguments are read only for a call that may go on.
    if (page_call.command.size() + page_call.args_json.size() > kMaxCallBytes) {
        send(false, nullptr, call_too_large_text());
        return;
    }
    const std::string command(page_call.command);
    // The origin is the engine's, of the document that made the call, never the page's word.
    const std::string origin(page_call.origin);
    if (!is_allowed(context_.permissions, command, label, origin)) {
        send(false, nullptr, not_allowed_text(command));
        return;
    }
    // Exceptions are off, so malformed text yields a discarded value rather than a throw.
    Json args = Json::parse(page_call.args_json.begin(), page_call.args_json.end(), nullptr, false);
    if (args.is_discarded()) {
        send(false, nullptr, "malformed bridge message");
        return;
    }
    Invoke call;
    call.command = command;
    // Only an object replaces the default args; an array, string, number or null is dropped, and a
    // handler reading any key then reports it missing.
    if (args.is_object()) call.args = std::move(args);
    call.window_label = label;
    call.origin = origin;
    call.responder = Responder(send);
    run_allowed(std::move(call));
}

// Calls raised in-process pass the same permission check on their own command, label and origin,
// and a refusal goes through their responder.
void AppCore::dispatch(Invoke call) {
    if (!is_allowed(context_.permissions, call.command, call.window_label, call.origin)) {
        call.responder.reject(not_allowed_text(call.command));
        return;
    }
    run_allowed(std::move(call));
}

// Built-ins are tried first, so the app's handler cannot take over listen, unlisten or URL
// opening; a command nobody claims is rejected as not found.
void AppCore::run_allowed(Invoke call) {
    if (handle_builtin(call)) return;
    App app = this->app();
    if (handlers_.command && handlers_.command(app, call)) return;
    call.responder.reject(not_found_text(call.command));
}

// Returns true whenever it owns the command, even after rejecting the call, so a built-in never
// reaches the app's handler.
bool AppCore::handle_builtin(Invoke& call) {
    if (call.command == kListenCommand || call.command == kUnlistenCommand) {
        auto event = args::text(call.args, "event", call.command);
        if (!event) {
            call.responder.reject(event.error());
            return true;
        }
        // Held payloads are delivered only after the lock is released and the call resolved, so
        // script evaluation never runs under listeners_mutex_.
        std::vector<Json> held;
        {
            std::lock_guard lock(listeners_mutex_);
            if (call.command == kListenCommand) {
                listeners_[call.window_label].insert(*event);
                // Unlisten leaves this mark, so hold_locked then drops the event's payloads
                // instead of storing them for a page that stopped listening.
                pages_[call.window_label].heard.insert(*event);
                held = take_held_locked(call.window_label, *event);
            } else {
                listeners_[call.window_label].erase(*event);
            }
        }
        call.responder.resolve(nullptr);
        // The page's handler exists once it asked to listen, so what waited for it goes now.
        for (const auto& payload : held) deliver_on_ui(call.window_label, *event, payload);
        return true;
    }
    if (call.command == kOpenUrlCommand) {
        auto url = args::text(call.args, "url", call.command);
        if (!url) {
            call.responder.reject(url.error());
            return true;
        }
        auto parsed = parse_url(*url);
        // Only these schemes may be opened whatever the permission table says; an address
        // parse_url rejects is refused too.
        static const std::set<std::string> scope = {"mailto", "tel", "http", "https"};
        if (!parsed || !scope.contains(parsed->scheme)) {
            call.responder.reject("the address is outside the opener's scope");
            return true;
        }
        auto opened = backend_->open_url(parsed->serialization);
        if (opened)
            call.responder.resolve(nullptr);
        else
            call.responder.reject(opened.error());
        return true;
    }
    return false;
}

// Returns a snapshot taken under the lock; later listens or unlistens do not change it.
std::vector<std::string> AppCore::listeners_of(const std::string& event) {
    std::lock_guard lock(listeners_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, events] : listeners_)
        if (events.contains(event)) labels.push_back(label);
    return labels;
}

// With a label only that window is targeted, without one every window the backend reports; the
// work runs inline on the UI thread or is posted with copies of its arguments.
void AppCore::emit(const std::optional<std::string>& label, const std::string& event,
                   const Json& payload) {
    auto self = shared_from_this();
    auto send = [self, label, event, payload] {
        auto targets = label ? std::vector<std::string>{*label} : self->backend_->window_labels();
        for (const auto& target : targets) {
            if (!self->backend_->has_window(target)) continue;
            bool listening = false;
            {
                std::lock_guard lock(self->listeners_mutex_);
                auto it = self->listeners_.find(target);
                // Checking and holding under one lock means a listen cannot slip between them:
                // each payload is either delivered or held.
                listening = it != self->listeners_.end() && it->second.contains(event);
                if (!listening) self->hold_locked(target, event, payload);
            }
            if (listening) self->deliver(target, event, payload);
        }
    };
    if (backend_->is_ui_thread())
        send();
    else
        backend_->post(send);
}

// Caller holds listeners_mutex_. At most kHeldEventsPerPage payloads are kept per page: with a
// limit of 3, a fourth event pushes out the first.
void AppCore::hold_locked(const std::string& label, const std::string& event, const Json& payload) {
    auto& page = pages_[label];
    if (page.heard.contains(event)) return;  // the page listened and let go: it wants no more
    auto& held = page.held;
    if (held.size() >= kHeldEventsPerPage) held.pop_front();
    held.push_back({event, payload});
}

// Caller holds listeners_mutex_. Removes every payload of this event in emit order, leaving other
// events held; an unknown page yields an empty list.
std::vector<Json> AppCore::take_held_locked(const std::string& label, const std::string& event) {
    std::vector<Json> taken;
    auto page = pages_.find(label);
    if (page == pages_.end()) return taken;
    auto& held = page->second.held;
    for (auto it = held.begin(); it != held.end();) {
        if (it->event == event) {
            taken.push_back(std::move(it->payload));
            it = held.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void AppCore::deliver_on_ui(const std::string& label, const std::string& event, const Json& payload) {
    if (backend_->is_ui_thread()) {
        deliver(label, event, payload);
        return;
    }
    auto self = shared_from_this();
    backend_->post([self, label, event, payload] { self->deliver(label, event, payload); });
}

void AppCore::deliver(const std::string& label, const std::string& event, const Json& payload) {
    // The existence guard makes a page without the bridge ignore the call; dumping the event as
    // JSON quotes it, and invalid UTF-8 is replaced instead of throwing.
    std::string script = "window.__SHELL_IPC__ && window.__SHELL_IPC__.__deliver(" +
                         Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + ", " +
                         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    (void)backend_->eval(label, script);
}

void AppCore::on_window_event(const std::string& label, const WindowEvent& event) {
    // A destroyed window's listeners and page state go before the app's handler runs.
    if (event.kind == WindowEvent::Kind::Destroyed) {
        std::lock_guard lock(listeners_mutex_);
        listeners_.erase(label);
        pages_.erase(label);
    }
    if (handlers_.window_event) handlers_.window_event(app(), Window(shared_from_this(), label), event);
}

void AppCore::on_page_load(const std::string& label, const std::string&, PageLoadStage stage) {
    // A new page starts without listeners; the old page's are gone with it. Events held
    // since the window was built wait for its first page; later pages drop what the page
    // before them left unheard.
    if (stage == PageLoadStage::Started) {
        std::lock_guard lock(listeners_mutex_);
        listeners_.erase(label);
        auto& page = pages_[label];
        // Clearing heard lets the new page receive held events again; load_started tells the first
        // load from later ones.
        page.heard.clear();
        if (page.load_started) page.held.clear();
        page.load_started = true;
    }
}

}  // namespace shell

namespace shell {

// One mutex per label, made on first request; the same label always gets the same shared mutex.
std::shared_ptr<std::mutex> AppCore::replace_lock(const std::string& label) {
    std::lock_guard lock(replace_locks_mutex_);
    auto& slot = replace_locks_[label];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

void AppCore::keep_service(std::shared_ptr<void> service, std::function<std::shared_ptr<void>()> take_back) {
    std::lock_guard lock(services_mutex_);
    services_.push_back({std::move(service), std::move(take_back)});
}

void AppCore::release_services() {
    // The teardown and a restart from a worker may both get here.
    std::lock_guard lock(services_mutex_);
    // Resets from newest to oldest but keeps each entry and its take_back so hand_over can refill
    // it.
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) it->service.reset();
}

// On success the services stay released; on failure each emptied one with a take_back is
// recreated, staying empty if take_back returns null, and the start's error is returned.
std::expected<void, std::string> AppCore::hand_over(const std::function<std::expected<void, std::string>()>& start) {
    release_services();
    auto started = start();
    if (started) return started;
    std::lock_guard lock(services_mutex_);
    for (auto& kept : services_)
        if (!kept.service && kept.take_back) kept.service = kept.take_back();
    return started;
}

}  // namespace shell
