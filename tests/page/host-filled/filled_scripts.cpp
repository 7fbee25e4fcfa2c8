// Prints the Remix scripts exactly as the host fills them, for the browser tests: the
// page scripts of the two Remix game windows and the sign-in window's script, with the
// Remix site named by the first argument (the tests' own host name).
#include <cstdio>
#include <string>

#include "catalog/catalog.h"
#include "game/page_scripts.h"
#include "game/remix_scripts.h"
#include "game/script_texts.h"
#include "json/host_json.h"

namespace {

using shell::Json;

Json listed(const std::vector<shell::InitScript>& scripts) {
    Json out = Json::array();
    for (const auto& script : scripts)
        out.push_back({{"source", script.source},
                       {"frames", script.frames == shell::ScriptFrames::AllFrames ? "all" : "main"}});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: filled_scripts <remix-site-host>\n");
        return 2;
    }
    const std::string site = argv[1];
    glimra::PageScriptValues values;
    values.version = "0.7.3";
    values.engine_domain = "engine.test";
    values.remix_site = site;
    Json games = Json::object();
    for (const char* id : {"pettovan", "aldrune"}) {
        const glimra::CatalogGame* game = glimra::find_game(id);
        if (!game) return 1;
        games[id] = listed(glimra::game_page_scripts(*game, values, glimra::scripts::find));
    }
    auto connect = glimra::remix_connect_script(true, site, glimra::scripts::find("REMIX_CONNECT_SCRIPT"));
    if (!connect) return 1;
    Json out = {{"games", games}, {"signInWindow", listed({*connect})}};
    std::fputs(glimra::write_json(out).c_str(), stdout);
    return 0;
}
