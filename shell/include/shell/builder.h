#pragma once
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"

namespace shell {

using SecondInstanceCallback =
    std::function<void(const App&, const std::vector<std::string>& arguments, const std::string& working_folder)>;

// Assembles the application: services, shared state and handlers, then builds it.
class Builder {
public:
    using BackendFactory = std::function<std::expected<std::unique_ptr<Backend>, std::string>()>;

    explicit Builder(std::unique_ptr<Backend> backend);
    // The backend is made only after the single-instance check, when this process will run.
    explicit Builder(BackendFactory make_backend);

    Builder& single_instance(SecondInstanceCallback on_second_instance);
    Builder& url_opener();
    Builder& updater();
    template <class T>
    Builder& manage(T value) {
        states_[typeid(T)] = std::make_shared<T>(std::move(value));
        log_.push_back(std::string("state:") + typeid(T).name());
        return *this;
    }
    template <class T>
    Builder& manage_default() {
        states_[typeid(T)] = std::make_shared<T>();
        log_.push_back(std::string("state:") + typeid(T).name());
        return *this;
    }
    Builder& on_window_event(WindowEventHandler handler);
    Builder& on_command(CommandHandler handler);
    Builder& setup(SetupHandler handler);

    // What was registered, in order (services by name, states by type).
    const std::vector<std::string>& registrations() const { return log_; }

    struct Built {
        // None: this process is done (a running instance was signalled, or the tree was checked).
        std::optional<App> app;
    };
    // Starts the services in the order they were registered. When the process was started
    // for a check of its tree (shell/platform/tree_check.h), it only makes the backend and the
    // answer has no app.
    std::expected<Built, std::string> build(AppContext context);

private:
    std::expected<Built, std::string> check_tree(const AppContext& context);
    std::expected<void, std::string> ensure_backend();
    std::unique_ptr<Backend> backend_;
    BackendFactory make_backend_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    std::vector<std::string> log_;
    std::optional<SecondInstanceCallback> on_second_instance_;
    bool url_opener_ = false;
    bool updater_ = false;
    WindowEventHandler window_event_;
    CommandHandler command_;
    SetupHandler setup_;
};

// Runs the event loop until an exit is requested, then tears the shell down.
int run(const App& app);

}  // namespace shell
