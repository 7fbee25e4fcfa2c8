/*
 * Assembles the init scripts a game page gets. Each script text is looked up by name, its
 * placeholders are filled with JSON literals, and it is added in a fixed order with the frames it
 * runs in. ScriptList skips any name the lookup does not supply, and code that comes from the
 * catalog goes in unchanged.
 */
#include "game/page_scripts.h"

#include <initializer_list>

#include "page_scripts/fill_placeholders.h"
#include "page_scripts/remix_scripts.h"
#include "json/host_json.h"

namespace glimra {
namespace {

using shell::Json;
using shell::ScriptFrames;

// An absent value fills its placeholder with the JSON literal null.
std::string json_or_null(const std::optional<Json>& value) { return value ? write_json(*value) : "null"; }

// The pad map is a JSON object: written again by the host's writer so that only JSON goes in.
std::string pad_literal(std::string_view pad_map) {
    // A pad map that does not parse or is not an object becomes null rather than its own text.
    auto parsed = read_json(pad_map);
    return parsed && parsed->is_object() ? write_json(*parsed) : "null";
}

class ScriptList {
public:
    explicit ScriptList(const ScriptTexts& texts) : texts_(texts) {}

    void add(std::string_view name, ScriptFrames frames, std::initializer_list<Fill> fills = {}) {
        // An empty lookup function or an unknown name drops this script without error; the rest of
        // the list still builds.
        auto text = texts_ ? texts_(name) : std::nullopt;
        if (!text) return;
        scripts_.push_back({fill_placeholders(*text, std::span(fills.begin(), fills.size())), frames});
    }
    void add_as_is(std::string_view source, ScriptFrames frames) { scripts_.push_back({std::string(source), frames}); }
    std::vector<shell::InitScript> take() { return std::move(scripts_); }

private:
    // Held by reference, so the list must not outlive the texts it was made with.
    const ScriptTexts& texts_;
    std::vector<shell::InitScript> scripts_;
};

}  // namespace

std::int64_t join_deadline_ms(std::chrono::system_clock::time_point now) {
    auto since = now.time_since_epoch();
    // A clock before 1970 gives 0; otherwise the deadline is the epoch milliseconds plus
    // kJoinWindowMs.
    if (since < decltype(since)::zero()) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + kJoinWindowMs;
}

std::vector<shell::InitScript> game_page_scripts(const CatalogGame& game, const PageScriptValues& values,
                                                 const ScriptTexts& texts) {
    // Only the session game sees the session; every other game gets null in {SESSION}.
    std::optional<Json> session = game.session_game ? values.session : std::nullopt;
    std::optional<Json> join = values.join ? std::optional<Json>(*values.join) : std::nullopt;
    std::optional<Json> player;
    // A player name goes in only for room games or games with a name key, and only when it is not
    // empty.
    if ((game.rooms || game.name_key) && !values.player_name.empty()) player = Json{{"name", values.player_name}};

    ScriptList list(texts);
    list.add("INIT_SCRIPT", ScriptFrames::AllFrames,
             {{"{VERSION}", write_json(values.version)},
              {"{SESSION}", json_or_null(session)},
              {"{JOIN}", json_or_null(join)},
              {"{JOIN_UNTIL}", write_json(values.join_until)},
              {"{PLAYER}", json_or_null(player)},
              {"{ENGINE_DOMAIN}", write_json(values.engine_domain)}});
    list.add("GAME_SCRIPT", ScriptFrames::MainFrame);
    if (game.pad_map) list.add("PAD_SCRIPT", ScriptFrames::AllFrames, {{"{PAD}", pad_literal(*game.pad_map)}});
    const std::string site = write_json(values.remix_site);
    if (game.remix) {
        list.add("REMIX_PAGE_SCRIPT", ScriptFrames::MainFrame, {{"{SITE}", site}});
        // The connect script comes back complete with its own frames, so it is added without
        // filling.
        if (auto connect = remix_connect_script(false, values.remix_site, texts ? texts("REMIX_CONNECT_SCRIPT") : std::nullopt))
            list.add_as_is(connect->source, connect->frames);
    }
    if (game.rooms && game.room_open) {
        if (game.remix)
            list.add("REMIX_ROOM_SCRIPT", ScriptFrames::AllFrames,
                     {{"{SITE}", site}, {"{OPEN}", std::string(*game.room_open)}});
        else
            list.add_as_is(*game.room_open, ScriptFrames::AllFrames);
    }
    if (game.adapter) list.add("ADAPTER_SCRIPT", ScriptFrames::AllFrames, {{"{ADAPTER}", std::string(*game.adapter)}});
    if (game.site_script) list.add_as_is(*game.site_script, ScriptFrames::AllFrames);
    if (game.name_key)
        list.add("PLAYER_NAME_SCRIPT", ScriptFrames::MainFrame,
                 {{"{HOST}", write_json(values.host)}, {"{KEY}", write_json(std::string(*game.name_key))}});
    return list.take();
}

}  // namespace glimra
