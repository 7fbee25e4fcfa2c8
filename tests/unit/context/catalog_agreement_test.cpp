#include <gtest/gtest.h>

#include <set>

#include "catalog/catalog.h"
#include "glimra/addresses.h"
#include "glimra/generated_context.h"

namespace {

std::string origin_of(std::string_view address) {
    const auto path = address.find('/', address.find("://") + 3);
    return std::string(address.substr(0, path));
}

}  // namespace

// The catalog, the permissions and the settings name the same hosts.
TEST(CatalogAgreement, EveryGameStartsOnAnOriginItsWindowMayCallFrom) {
    const auto context = glimra::generated_context();
    std::set<std::string> used;
    for (const auto& game : glimra::GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        const std::string origin = origin_of(game.url);
        used.insert(origin);
        const std::string label = "game-" + std::string(game.id);
        for (const char* command : {"report_score", "set_fullscreen", "set_remix", "set_room", "toggle_overlay"})
            EXPECT_TRUE(shell::is_allowed(context.permissions, command, label, origin)) << command << " " << origin;
    }
    // Each game origin of the settings hosts a game, but for the game site's bare host.
    namespace a = glimra::addresses;
    for (auto host : {a::game_site, a::hosts_engine_studio, a::hosts_remix, a::hosts_shared, a::hosts_brawnix,
                      a::hosts_html5, a::hosts_orlimb, a::hosts_tamsk})
        EXPECT_TRUE(used.contains(origin_of(host))) << host;
    EXPECT_FALSE(used.contains(origin_of(a::game_site_bare)));
}
