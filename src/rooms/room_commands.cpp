#include "rooms/room_commands.h"

#include <algorithm>
#include <cmath>

#include "catalog/catalog.h"
#include "rooms/fullscreen_pacing.h"
#include "state/shared_state.h"
#include "windows/window_labels.h"

namespace glimra {

bool valid_room_code(std::string_view code) {
    if (code.size() < 4 || code.size() > 96) return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        // These are plain ASCII ranges, not locale classes, so only these characters pass.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

namespace {

double score_field(const shell::Json& result, const char* key) {
    if (!result.is_object()) return 0.0;
    auto it = result.find(key);
    if (it == result.end() || !it->is_number()) return 0.0;
    double value = it->get<double>();
    // NaN, infinities and negatives count as 0; for example, 12.9 kills become 12.
    if (!std::isfinite(value) || value < 0) return 0.0;
    return std::floor(value) + 0.0;  // -0 becomes 0
}

}  // namespace

shell::Json make_score_run(std::string_view game, const shell::Json& result) {
    shell::Json run = shell::Json::object();
    run["game"] = std::string(game);
    // Every key is always present in the run; a key that is missing or not a number reads 0.
    for (const char* key : {"score", "kills", "time", "amt", "place"}) run[key] = score_field(result, key);
    return run;
}

void set_room(const shell::App& app, const shell::Window& caller, const std::string& code) {
    if (!is_game_label(caller.label())) return;
    std::string id(game_id_of(caller.label()));
    const CatalogGame* game = find_game(id);
    // Games without rooms in the catalog are ignored, so their codes never enter the map.
    if (!game || !game->rooms) return;
    auto& rooms = app.state<Rooms>();
    std::lock_guard lock(rooms.mutex);
    // An invalid code clears the game's entry rather than keeping the old one.
    if (valid_room_code(code))
        rooms.codes[id] = code;
    else
        rooms.codes.erase(id);
}

shell::Json game_rooms(const shell::App& app) {
    std::map<std::string, std::string> copy;
    {
        auto& rooms = app.state<Rooms>();
        std::lock_guard lock(rooms.mutex);
        // The map is copied under the lock so that the JSON is built without holding it.
        copy = rooms.codes;
    }
    shell::Json answer = shell::Json::object();
    for (auto& [id, code] : copy) answer[id] = code;
    return answer;
}

shell::Json games_open(const shell::App& app) {
    shell::Json ids = shell::Json::array();
    for (const auto& label : app.window_labels())
        if (is_game_label(label)) ids.push_back(std::string(game_id_of(label)));
    return ids;
}

void report_score(const shell::App& app, const shell::Window& caller, const shell::Json& result) {
    if (!is_game_label(caller.label())) return;
    std::string_view id = game_id_of(caller.label());
    if (std::find(SCORE_GAMES.begin(), SCORE_GAMES.end(), id) == SCORE_GAMES.end()) return;
    app.emit_to(std::string(kMainLabel), "glimra://score", make_score_run(id, result));
}

void set_fullscreen(const shell::App& app, const shell::Window& caller, bool on) {
    app.state<FullscreenPacing>().request(app, caller.label(), on);
}

}  // namespace glimra
