/*
 * Reads a command call's named arguments with the shell's argument parsers and turns a bad
 * argument into a rejection. Each getter passes the call's arguments, key and command name to a
 * parser. take rejects the call on error, so a body can stop at the first empty result without
 * answering. answer sends a body's expected result the same way.
 */
#pragma once
// Reads a call's inputs in order; the first bad argument answers the call and stops it.
#include <expected>
#include <optional>
#include <string>

#include "shell/args.h"
#include "shell/invoke.h"

namespace glimra {

// Holds a reference to the call, so it must not outlive it; the async bodies use it inside the
// task that owns the call.
class CommandReader {
public:
    explicit CommandReader(shell::Invoke& call) : call_(call) {}

    std::optional<std::string> text(const char* key) { return take(shell::args::text(call_.args, key, call_.command)); }
    // Doubly optional: the outer level is argument validity, the inner is presence.
    std::optional<std::optional<std::string>> optional_text(const char* key) {
        return take(shell::args::optional_text(call_.args, key, call_.command));
    }
    std::optional<bool> boolean(const char* key) { return take(shell::args::boolean(call_.args, key, call_.command)); }
    std::optional<std::optional<bool>> optional_boolean(const char* key) {
        return take(shell::args::optional_boolean(call_.args, key, call_.command));
    }
    std::optional<double> number(const char* key) { return take(shell::args::number(call_.args, key, call_.command)); }
    std::optional<shell::Json> any(const char* key) { return take(shell::args::any(call_.args, key, call_.command)); }

private:
    // Rejects at most once per bad argument; after an empty result the caller must stop reading
    // and not answer.
    template <class T>
    std::optional<T> take(std::expected<T, std::string> value) {
        if (value) return std::move(*value);
        call_.responder.reject(value.error());
        return std::nullopt;
    }
    shell::Invoke& call_;
};

// Sends a body's answer: a value, or its error text.
inline void answer(const shell::Invoke& call, const std::expected<shell::Json, std::string>& result) {
    // Every call is answered exactly once, with either the value or the error text.
    if (result)
        call.responder.resolve(*result);
    else
        call.responder.reject(result.error());
}

}  // namespace glimra
