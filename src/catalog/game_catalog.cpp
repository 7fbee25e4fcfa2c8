/*
 * Defines the constant table of built-in games. Each start address is joined at compile time from
 * an address setting and the path pieces below: Pettovan, for example, is hosts_remix + "/g/" +
 * its slug. Four entries take rooms (vorniset, pettovan, aldrune, brawnix) and two run on Remix
 * (pettovan, aldrune). Room tests and site scripts are JavaScript texts that the page-script code
 * inserts.
 */
#include <cstdint>

#include "catalog/catalog.h"
#include "catalog/joined_text.h"
#include "catalog_texts.h"
#include "glimra/addresses.h"

namespace glimra {
namespace {

#include "catalog_icon_bytes.inc"

namespace paths {
// The flagship's path has no trailing slash; play_dir below has one, to sit before an experience
// path.
constexpr std::string_view play = "/play";
constexpr std::string_view play_dir = "/play/";
constexpr std::string_view vorniset = "/vorniset/";
constexpr std::string_view remix_games = "/g/";
// Aldrune's full path is given here instead of being joined to a slug setting.
constexpr std::string_view aldrune = "/g/aldrune";
constexpr std::string_view morrowick = "/morrowick/game.html";
constexpr std::string_view fennix = "/fennix/";
constexpr std::string_view html_uploads = "/html/";
// Used both after an upload folder and directly after a host.
constexpr std::string_view index_html = "/index.html";
constexpr std::string_view webgl_index_html = "/WebGL/index.html";
constexpr std::string_view root = "/";
constexpr std::string_view first_world = "/play/?world=0";
}  // namespace paths

// Remix games: whether the room may be joined, given the room of the site's game interface.
namespace room_tests {
// Open while the game shows its lobby.
constexpr std::string_view pettovan =
    "function(room){var e=document.getElementsByClassName('vf-staging-lobby')[0];return!!e&&!e.hidden}";
// Open while the room has space: 11 others and the player fill it.
constexpr std::string_view aldrune = "function(room){return(room.peers||[]).length<11}";
}  // namespace room_tests

namespace a = addresses;
using catalog_detail::joined_text;

}  // namespace

// constinit makes the table constant-initialised, so it is ready before any code runs. Designated
// initialisers must follow the member order of CatalogGame, and members left out keep their
// defaults (false or empty).
constinit const std::array<CatalogGame, kCatalogSize> GAME_CATALOG{{
    {
        .id = "quillmar",
        .title = "QUILLMAR",
        .url = joined_text<a::game_site, paths::play>,
        .icon = icon_quillmar,
        .session_game = true,
    },
    {
        .id = "kelvo",
        .title = "Kelvo Drift",
        .url = joined_text<a::hosts_engine_studio, paths::play_dir, a::game_paths_kelvo_experience>,
        .icon = icon_kelvo,
        .pad_map = catalog_texts::KELVO_PAD_MAP,
    },
    {
        .id = "brisna",
        .title = "Brisna Hollow",
        .url = joined_text<a::hosts_engine_studio, paths::play_dir, a::game_paths_brisna_experience>,
        .icon = icon_brisna,
    },
    {
        .id = "vorniset",
        .title = "Vorniset",
        .url = joined_text<a::game_site, paths::vorniset>,
        .icon = icon_vorniset,
        .rooms = true,
    },
    {
        .id = "pettovan",
        .title = "Pettovan Bites",
        .url = joined_text<a::hosts_remix, paths::remix_games, a::game_paths_pettovan_slug>,
        .icon = icon_pettovan,
        .rooms = true,
        .remix = true,
        .room_open = room_tests::pettovan,
        .site_script = catalog_texts::PETTOVAN_BITES_SCORE,
    },
    {
        .id = "aldrune",
        .title = "Aldrune",
        .url = joined_text<a::hosts_remix, paths::aldrune>,
        .icon = icon_aldrune,
        .rooms = true,
        .remix = true,
        .room_open = room_tests::aldrune,
    },
    {
        .id = "morrowick",
        .title = "Morrowick Halt",
        .url = joined_text<a::hosts_shared, paths::morrowick>,
        .icon = icon_morrowick,
        .adapter = catalog_texts::MORROWICK_ADAPTER,
    },
    {
        .id = "fennix",
        .title = "Fennix Trail",
        .url = joined_text<a::hosts_shared, paths::fennix>,
        .icon = icon_fennix,
        .adapter = catalog_texts::FENNIX_ADAPTER,
    },
    {
        .id = "vessaly",
        .title = "Vessaly Oath",
        .url = joined_text<a::hosts_html5, paths::html_uploads, a::game_paths_vessaly_upload, paths::index_html>,
        .icon = icon_vessaly,
    },
    {
        .id = "orlimb",
        .title = "Orlimb Station",
        .url = joined_text<a::hosts_orlimb, paths::root>,
        .icon = icon_orlimb,
        .site_script = catalog_texts::ORLIMB_SITE_SCRIPT,
    },
    {
        .id = "tamsk",
        .title = "Tamsk",
        .url = joined_text<a::hosts_tamsk, paths::first_world>,
        .icon = icon_tamsk,
    },
    {
        .id = "yuvane",
        .title = "Yuvane Dusk",
        .url = joined_text<a::hosts_html5, paths::html_uploads, a::game_paths_yuvane_upload, paths::webgl_index_html>,
        .icon = icon_yuvane,
        .site_script = catalog_texts::YUVANE_SITE_SCRIPT,
    },
    {
        .id = "brawnix",
        .title = "Brawnix Arena",
        .url = joined_text<a::hosts_brawnix, paths::index_html>,
        .icon = icon_brawnix,
        .rooms = true,
        .name_key = "brawnex.username.v1",
        .room_open = catalog_texts::BRAWNIX_ROOM_SCRIPT,
    },
}};

}  // namespace glimra
