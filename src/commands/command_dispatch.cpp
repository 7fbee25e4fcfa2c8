/*
 * Routes every host command from the pages through one name table. command_dispatch finds the
 * entry by exact name and, for toggle_overlay, reads the player's press first. A Sync entry runs
 * before dispatch returns; an Async one is moved into a spawned task. Each entry reads its
 * arguments with CommandReader, which rejects the call on the first bad one. The entry then calls
 * the body and answers through the responder directly or through answer.
 */
#include "commands/command_dispatch.h"

#include <functional>
#include <map>
#include <memory>

#include "accounts/lastfm_connection.h"
#include "accounts/remix_connection.h"
#include "commands/command_reader.h"
#include "rooms/room_commands.h"
#include "data/data_commands.h"
#include "data/display_window.h"
#include "data/user_data.h"
#include "game/play.h"
#include "overlay/overlay.h"

namespace glimra {
namespace {

using shell::Json;

// Sync bodies run on the dispatching thread before command_dispatch returns; Async bodies run
// later on a spawned task.
enum class Runs { Sync, Async };

// Reads the inputs and runs the body; answers the call in every case.
using Runner = std::function<void(const shell::App&, shell::Invoke&)>;

// One table entry; only toggle_overlay sets takes_press.
struct Command {
    Runs runs;
    Runner run;
    // Asks the calling window on arrival whether a press of the player made the call.
    bool takes_press = false;
};

// Built fresh for each call from the app's identifier, so nothing is cached between commands.
UserData user_of(const shell::App& app) { return user_data(app.context().identifier); }

// A handle to the window that sent the call, built from its label.
shell::Window caller_of(const shell::App& app, const shell::Invoke& call) {
    return shell::Window(app.core(), call.window_label);
}

// A function-local static is built once, the first time it is used, and that start is thread-safe.
// std::less<> lets find take the command name without building a key string.
const std::map<std::string, Command, std::less<>>& command_table() {
    static const std::map<std::string, Command, std::less<>> table = {
        {"games_open", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             call.responder.resolve(games_open(app));
         }}},
        {"game_rooms", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             call.responder.resolve(game_rooms(app));
         }}},
        {"set_room", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             auto caller = caller_of(app, call);
             CommandReader read(call);
             auto code = read.text("code");
             // A bare return is correct here: the reader has already rejected the call, and
             // answering again would send a second answer.
             if (!code) return;
             set_room(app, caller, *code);
             call.responder.resolve(nullptr);
         }}},
        {"report_score", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             auto caller = caller_of(app, call);
             CommandReader read(call);
             // Any JSON value is accepted; report_score gets it as it is.
             auto result = read.any("result");
             if (!result) return;
             report_score(app, caller, *result);
             call.responder.resolve(nullptr);
         }}},
        {"set_fullscreen", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             auto caller = caller_of(app, call);
             CommandReader read(call);
             auto on = read.boolean("on");
             if (!on) return;
             set_fullscreen(app, caller, *on);
             call.responder.resolve(nullptr);
         }}},
        {"get_settings", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             call.responder.resolve(get_settings(user_of(app)));
         }}},
        {"set_display", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             CommandReader read(call);
             auto fullscreen = read.boolean("fullscreen");
             if (!fullscreen) return;
             // The overload called here takes the app, not user data.
             answer(call, set_display(app, *fullscreen));
         }}},
        {"session", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             call.responder.resolve(session(user_of(app)));
         }}},
        {"set_session", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             CommandReader read(call);
             auto token = read.text("token");
             if (!token) return;
             auto address = read.text("address");
             if (!address) return;
             auto career = read.text("career");
             if (!career) return;
             auto expires_at = read.number("expiresAt");
             if (!expires_at) return;
             // The four are read in order, so a call missing both token and expiresAt is rejected
             // for token alone.
             answer(call, set_session(user_of(app), *token, *address, *career, *expires_at));
         }}},
        {"clear_session", {Runs::Sync, [](const shell::App& app, shell::Invoke& call) {
             clear_session(user_of(app));
             // clear_session's return value is dropped; the answer is always null.
             call.responder.resolve(nullptr);
         }}},
        {"play", {Runs::Async, [](const shell::App& app, shell::Invoke& call) {
             CommandReader read(call);
             auto game = read.text("game");
             if (!game) return;
             // The outer optional empty means a bad argument that is already rejected; the inner
             // one empty means the key was absent.
             auto join = read.optional_text("join");
             if (!join) return;
             auto replace = read.optional_boolean("replace");
             if (!replace) return;
             auto name = read.optional_text("name");
             if (!name) return;
             // An absent replace counts as false.
             auto played = play(app, {.game = *game, .join = *join, .replace = replace->value_or(false), .name = *name});
             if (played)
                 call.responder.resolve(nullptr);
             else
                 call.responder.reject(played.error());
         }}},
        {"exit_game", {Runs::Async, [](const shell::App& app, shell::Invoke& call) {
             exit_game(app);
             call.responder.resolve(nullptr);
         }}},
        {"toggle_overlay", {Runs::Async, [](const shell::App& app, shell::Invoke& call) {
             // player_pressed was filled in by command_dispatch, because this entry has
             // takes_press.
             toggle_overlay(app, caller_of(app, call), call.player_pressed);
             call.responder.resolve(nullptr);
         }, true}},
        {"set_remix", {Runs::Async, [](const shell::App& app, shell::Invoke& call) {
             auto caller = caller_of(app, call);
             CommandReader read(call);
             auto connected = read.boolean("connected");
             if (!connected) return;
             auto done = read.boolean("done");
             if (!done) return;
             set_remix(app, caller, *connected, *done);
             call.responder.resolve(nullptr);
         }}},
        {"connect_remix", {Runs::Async, [](const shell::App& app, shell::Invoke& call) {
             // Async, since it may build a window.
             answer(call, connect_remix(app));
         }}},
        {"connect_lastfm", {Runs::Async, [](const shell::App& app, shell::Invoke& call) {
             CommandReader read(call);
             auto url = read.text("url");
             if (!url) return;
             answer(call, connect_lastfm(app, *url));
         }}},
    };
    return table;
}

}  // namespace

// Names match exactly and are case-sensitive, so "Play" is not handled.
bool command_dispatch(const shell::App& app, shell::Invoke& call) {
    const auto& table = command_table();
    auto it = table.find(call.command);
    // False lets the caller hand an unknown name elsewhere; no answer is sent.
    if (it == table.end()) return false;
    const Command& command = it->second;
    // The press is read now, on the UI thread, before the window's focus can change.
    if (command.takes_press) call.player_pressed = caller_of(app, call).take_user_press().value_or(false);
    if (command.runs == Runs::Sync) {
        command.run(app, call);
        return true;
    }
    // The task owns the whole call, arguments included; nothing waits for it.
    app.spawn([app, run = command.run, owned = std::make_shared<shell::Invoke>(std::move(call))] {
        run(app, *owned);
    });
    return true;
}

}  // namespace glimra
