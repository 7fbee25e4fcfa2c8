/*
 * Responder keeps a send callback in shared state, so all copies of one Responder answer a call at
 * most once; the free functions build the error texts for commands.
 */
#include "shell/invoke.h"

namespace shell {

Responder::Responder(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

void Responder::resolve(const Json& value) const {
    // exchange returns the flag's old value, so of two racing answers only the first sees false
    // and sends; a Responder without state sends nothing.
    if (!state_ || state_->answered.exchange(true)) return;
    state_->send(true, value, {});
}

void Responder::reject(const std::string& error) const {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->send(false, nullptr, error);
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

std::string not_allowed_text(const std::string& command) {
    return "command " + command + " is not allowed in this window";
}

std::string not_found_text(const std::string& command) { return "command " + command + " not found"; }

std::string argument_error_text(const std::string& command, const std::string& key,
                                const std::string& reason) {
    return "invalid argument `" + key + "` for command `" + command + "`: " + reason;
}

}  // namespace shell
