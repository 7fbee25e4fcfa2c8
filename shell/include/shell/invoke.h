#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/json.h"

namespace shell {

// One-shot answer channel back to the calling page. Copies share one channel;
// only the first answer goes out, later ones are dropped.
class Responder {
public:
    using Send = std::function<void(bool ok, const Json& value, const std::string& error)>;

    Responder() = default;
    explicit Responder(Send send);

    void resolve(const Json& value) const;
    void reject(const std::string& error) const;
    bool answered() const;

private:
    struct State {
        Send send;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

// A page's call of a host command, as the bridge hands it over.
struct Invoke {
    std::string command;
    Json args = Json::object();
    std::string window_label;  // the calling window
    std::string origin;        // the calling frame's origin, as the engine reports it
    // Whether the call came of a press of the player in the calling window; a handler that
    // needs to know asks the window on arrival, on the UI thread (Window::take_user_press).
    bool player_pressed = false;
    Responder responder;
};

// The shell's own rejection texts.
std::string not_allowed_text(const std::string& command);
std::string not_found_text(const std::string& command);
std::string argument_error_text(const std::string& command, const std::string& key,
                                const std::string& reason);

}  // namespace shell
