#include "shell/builder.h"

#include <cstdio>
#include <mutex>

#include "shell/minisign_key.h"
#include "shell/app_core.h"
#include "shell/platform/single_instance.h"
#include "shell/platform/tree_check.h"

namespace shell {

Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Builder::Builder(BackendFactory make_backend) : make_backend_(std::move(make_backend)) {}

Builder& Builder::single_instance(SecondInstanceCallback on_second_instance) {
    on_second_instance_ = std::move(on_second_instance);
    log_.push_back("single-instance");
    return *this;
}

Builder& Builder::url_opener() {
    url_opener_ = true;
    log_.push_back("url-opener");
    return *this;
}

Builder& Builder::updater() {
    updater_ = true;
    log_.push_back("updater");
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    window_event_ = std::move(handler);
    log_.push_back("window-event-handler");
    return *this;
}

Builder& Builder::on_command(CommandHandler handler) {
    command_ = std::move(handler);
    log_.push_back("command-handler");
    return *this;
}

Builder& Builder::setup(SetupHandler handler) {
    setup_ = std::move(handler);
    log_.push_back("setup");
    return *this;
}

namespace {

// Signals may arrive before the backend exists; they wait here and go to its loop once it does.
class PostRelay {
public:
    void set_backend(Backend* backend) {
        if (!backend) return;
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(mutex_);
            backend_ = backend;
            waiting.swap(waiting_);
        }
        for (auto& task : waiting) backend->post(std::move(task));
    }
    bool post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        if (backend_) return backend_->post(std::move(task));
        waiting_.push_back(std::move(task));
        return true;
    }

private:
    std::mutex mutex_;
    Backend* backend_ = nullptr;
    std::vector<std::function<void()>> waiting_;
};

std::expected<void, std::string> check_update_settings(const AppContext& context) {
    auto key = parse_minisign_public_key(context.updates.pubkey);
    if (!key) return std::unexpected("updater: " + key.error());
    if (context.updates.endpoints.empty()) return std::unexpected(std::string("updater: no endpoints"));
    return {};
}

}  // namespace

std::expected<void, std::string> Builder::ensure_backend() {
    if (backend_) return {};
    auto made = make_backend_();
    make_backend_ = nullptr;
    if (!made) return std::unexpected(made.error());
    backend_ = std::move(*made);
    return {};
}

std::expected<Builder::Built, std::string> Builder::check_tree(const AppContext& context) {
    if (updater_)
        if (auto checked = check_update_settings(context); !checked) return std::unexpected(checked.error());
    if (auto made = ensure_backend(); !made) return std::unexpected(made.error());
    // The updater installs a tree only when its program is the version the package was signed as.
    if (std::printf("%s\n", context.version.c_str()) < 0 || std::fflush(stdout) != 0)
        return std::unexpected(std::string("cannot report the version"));
    return Built{};
}

std::expected<Builder::Built, std::string> Builder::build(AppContext context) {
    if (!backend_ && !make_backend_) return std::unexpected(std::string("the builder was already used"));
    if (tree_check_requested()) return check_tree(context);

    // The single instance comes first and before the window system is touched, so that a
    // later start hands over and ends without bringing up a display connection or web engine.
    auto relay = std::make_shared<PostRelay>();
    relay->set_backend(backend_.get());
    auto core_slot = std::make_shared<std::weak_ptr<AppCore>>();
    std::shared_ptr<void> instance_service;
    std::function<std::shared_ptr<void>()> take_instance_back;
    if (on_second_instance_) {
        auto callback = *on_second_instance_;
        auto start = [identifier = context.identifier, core_slot, callback, relay] {
            return start_single_instance(
                identifier,
                [core_slot, callback](InstanceSignal signal) {
                    // Runs on the UI thread, after setup; the core exists by then.
                    if (auto core = core_slot->lock()) callback(core->app(), signal.arguments, signal.working_folder);
                },
                [relay](std::function<void()> task) { return relay->post(std::move(task)); });
        };
        auto started = start();
        if (!started) return std::unexpected("single instance: " + started.error());
        if (started->role == InstanceRole::Signalled) return Built{};
        instance_service = std::shared_ptr<void>(std::move(started->service));
        // After a failed hand-over to a new process. A start that took the lock in the
        // meantime keeps it (and was signalled): this process then runs on unreachable.
        take_instance_back = [start]() -> std::shared_ptr<void> {
            auto again = start();
            if (!again || again->role != InstanceRole::First) return nullptr;
            return std::shared_ptr<void>(std::move(again->service));
        };
    }
    if (updater_)
        if (auto checked = check_update_settings(context); !checked) return std::unexpected(checked.error());

    if (auto made = ensure_backend(); !made) return std::unexpected(made.error());
    relay->set_backend(backend_.get());
    auto core = std::make_shared<AppCore>(std::move(backend_), std::move(context),
                                          AppCore::Handlers{command_, window_event_, setup_},
                                          std::move(states_));
    *core_slot = core;
    if (instance_service) core->keep_service(std::move(instance_service), std::move(take_instance_back));
    return Built{App(core)};
}

int run(const App& app) {
    int code = app.core()->run();
    app.core()->release_services();
    return code;
}

}  // namespace shell
