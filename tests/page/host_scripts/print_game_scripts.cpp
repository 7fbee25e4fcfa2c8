// Prints a catalog game's page scripts exactly as the host fills them for a new window, so
// the browser tests run the very texts a game window gets.
//   print_game_scripts GAME [--name NAME] [--join CODE]
//   print_game_scripts --remix-window      the Remix sign-in window instead
// Output: {"url": the window's address, "scripts": [{"frames": "all" | "main", "source": text}]}
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "accounts/remix_connection.h"
#include "catalog/catalog.h"
#include "game/game_url.h"
#include "game/join_rules.h"
#include "game/page_scripts.h"
#include "game/player_name.h"
#include "page_scripts/remix_scripts.h"
#include "page_scripts/script_texts.h"
#include "glimra/addresses.h"
#include "glimra/generated_context.h"
#include "json/host_json.h"

namespace {

// Maps each script to one JSON object in input order, writing "all" for AllFrames and "main" for
// every other frames value, so the array has one entry per script.
shell::Json listed(const std::vector<shell::InitScript>& scripts) {
    shell::Json out = shell::Json::array();
    for (const auto& script : scripts)
        out.push_back({{"frames", script.frames == shell::ScriptFrames::AllFrames ? "all" : "main"},
                       {"source", script.source}});
    return out;
}

// Builds the sign-in window's single connect script with its flag set to true, the Remix site host
// and the REMIX_CONNECT_SCRIPT text; if the start address or that script is missing, nothing goes
// to standard output and the exit code is 1.
int print_remix_window() {
    using namespace glimra;
    auto url = remix_start_address();
    auto connect = remix_connect_script(true, remix_site_host(), scripts::find("REMIX_CONNECT_SCRIPT"));
    if (!url || !connect) {
        std::fprintf(stderr, "print_game_scripts: no Remix sign-in window in this build\n");
        return 1;
    }
    std::cout << write_json(shell::Json{{"scripts", listed({*connect})}, {"url", *url}}) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace glimra;
    if (argc < 2) {
        std::fprintf(stderr, "usage: print_game_scripts GAME [--name NAME] [--join CODE] | --remix-window\n");
        return 2;
    }
    // The switch is only recognised as the first argument, and any arguments after it are ignored.
    if (std::string(argv[1]) == "--remix-window") return print_remix_window();
    std::optional<std::string> name;
    std::optional<std::string> join;
    // Options are read in pairs from argv[2]; a trailing flag without a value fails i + 1 < argc
    // and is dropped silently, so "tamsk --name" runs with no name. A repeated flag keeps its last
    // value.
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--name") name = argv[i + 1];
        else if (flag == "--join") join = argv[i + 1];
        else {
            std::fprintf(stderr, "print_game_scripts: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    const CatalogGame* game = find_game(argv[1]);
    if (!game) {
        std::fprintf(stderr, "print_game_scripts: no game %s\n", argv[1]);
        return 1;
    }
    auto code = accepted_join_code(*game, join);
    // Only games with rooms carry the code in their address, yet values.join below gets the
    // accepted code for every game.
    auto url = game_url(game->url, game->rooms ? code : std::nullopt);
    if (!url) {
        std::fprintf(stderr, "print_game_scripts: %s\n", url.error().c_str());
        return 1;
    }
    PageScriptValues values;
    values.version = generated_context().version;
    values.join = code;
    // The deadline counts from the moment of the run, so two runs print different scripts.
    values.join_until = join_deadline_ms(std::chrono::system_clock::now());
    // Without --name the player name is empty rather than a cleaned text.
    values.player_name = name ? clean_player_name(*name) : std::string();
    values.host = url_host(*url);
    values.engine_domain = std::string(addresses::engine_domain);
    values.remix_site = remix_site_host();

    std::cout << write_json(shell::Json{{"scripts", listed(game_page_scripts(*game, values, scripts::find))},
                                        {"url", *url}})
              << '\n';
    return 0;
}
