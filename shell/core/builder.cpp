#include "shell/builder.h"

#include "minisign_key.h"
#include "shell/app_core.h"
#include "shell/single_instance.h"

namespace shell {

Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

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

std::expected<Builder::Built, std::string> Builder::build(AppContext context) {
    if (!backend_) return std::unexpected(std::string("the builder was already used"));
    std::string identifier = context.identifier;
    UpdateSettings updates = context.updates;
    auto core = std::make_shared<AppCore>(std::move(backend_), std::move(context),
                                          AppCore::Handlers{command_, window_event_, setup_},
                                          std::move(states_));

    // Services start in the order of registration; the single instance comes first.
    for (const auto& entry : log_) {
        if (entry == "single-instance") {
            auto callback = *on_second_instance_;
            std::weak_ptr<AppCore> weak = core;
            auto started = start_single_instance(
                identifier,
                [weak, callback](InstanceSignal signal) {
                    if (auto strong = weak.lock())
                        callback(strong->app(), signal.arguments, signal.working_folder);
                },
                [weak](std::function<void()> task) {
                    auto strong = weak.lock();
                    return strong && strong->backend().post(std::move(task));
                });
            if (!started) return std::unexpected("single instance: " + started.error());
            if (started->role == InstanceRole::Signalled) return Built{};
            if (started->service) core->keep_service(std::shared_ptr<void>(std::move(started->service)));
        } else if (entry == "updater") {
            auto key = parse_minisign_public_key(updates.pubkey);
            if (!key) return std::unexpected("updater: " + key.error());
            if (updates.endpoints.empty()) return std::unexpected(std::string("updater: no endpoints"));
        }
    }
    return Built{App(core)};
}

int run(const App& app) {
    int code = app.core()->run();
    app.core()->release_services();
    return code;
}

}  // namespace shell
