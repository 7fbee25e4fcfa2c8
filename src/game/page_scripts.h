#pragma once
// The page scripts of a new game window, in their order, with their frames and values.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "shell/json.h"
#include "shell/window_spec.h"

namespace glimra {

inline constexpr std::int64_t kJoinWindowMs = 120000;

// What the host fills into a game window's scripts when it builds the window.
struct PageScriptValues {
    std::string version;
    std::optional<shell::Json> session;  // the stored session; given to the session game only
    std::optional<std::string> join;     // the accepted join code
    std::int64_t join_until = 0;
    std::string player_name;             // already cleaned
    std::string host;                    // of the game's URL; empty when it has none
    std::string engine_domain;           // whose frames alone get the session and the join code
    std::string remix_site;              // the Remix site's host, which the Remix scripts test
};

// A script text by name (INIT_SCRIPT, PAD_SCRIPT, ...); none when the build has none.
using ScriptTexts = std::function<std::optional<std::string_view>(std::string_view name)>;

// Now plus the join window in Unix milliseconds; 0 for a clock before 1970.
std::int64_t join_deadline_ms(std::chrono::system_clock::time_point now);

// Every script that applies to the game, each filled in one pass with JSON literals from
// the host's writer; the record's own script texts (room_open, adapter, site_script) are
// build-time source and go in as they are. A script whose text the build does not carry
// is left out.
std::vector<shell::InitScript> game_page_scripts(const CatalogGame& game, const PageScriptValues& values,
                                                 const ScriptTexts& texts);

}  // namespace glimra
