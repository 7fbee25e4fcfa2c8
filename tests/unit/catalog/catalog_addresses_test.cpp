/*
 * Checks the catalog's game start addresses against the settings files. Each row of kRows gives,
 * for one game in catalog order, the host setting to take and the path to append, with {name}
 * filled from game_paths. The tests rebuild every address from its row and compare it with the
 * compiled catalog. They also parse the release addresses with libcurl to check scheme, port and
 * path, and check which games share a host.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"

namespace {

using glimra::GAME_CATALOG;
using nlohmann::json;

// own marks a host that serves a single game; the other kinds are hosts that several games may
// share.
enum class HostKind { game_site, engine_studio, remix, shared, html5, own };

// How each start address is made: a host from the settings and a path, where {name} stands
// for the settings value game_paths.name.
struct AddressRow {
    std::string_view id;
    HostKind kind;
    // JSON pointer into the settings that names the host setting.
    std::string_view host_pointer;
    std::string_view path;
};

// Rows are in the same order as GAME_CATALOG, which the first test compares index by index.
constexpr AddressRow kRows[] = {
    {"quillmar", HostKind::game_site, "/game_site", "/play"},
    {"kelvo", HostKind::engine_studio, "/hosts/engine_studio", "/play/{kelvo_experience}"},
    {"brisna", HostKind::engine_studio, "/hosts/engine_studio", "/play/{brisna_experience}"},
    {"vorniset", HostKind::game_site, "/game_site", "/vorniset/"},
    {"pettovan", HostKind::remix, "/hosts/remix", "/g/{pettovan_slug}"},
    {"aldrune", HostKind::remix, "/hosts/remix", "/g/aldrune"},
    {"morrowick", HostKind::shared, "/hosts/shared", "/morrowick/game.html"},
    {"fennix", HostKind::shared, "/hosts/shared", "/fennix/"},
    {"vessaly", HostKind::html5, "/hosts/html5", "/html/{vessaly_upload}/index.html"},
    {"orlimb", HostKind::own, "/hosts/orlimb", "/"},
    {"tamsk", HostKind::own, "/hosts/tamsk", "/play/?world=0"},
    {"yuvane", HostKind::html5, "/hosts/html5", "/html/{yuvane_upload}/WebGL/index.html"},
    {"brawnix", HostKind::own, "/hosts/brawnix", "/index.html"},
};

json load_settings(const char* path) {
    std::ifstream in(path);
    return json::parse(in);
}

// Copies the pattern, replacing each {name} with the settings value game_paths.name. With
// game_paths.kelvo_experience set to 123, '/play/{kelvo_experience}' becomes '/play/123'. at()
// throws when the name is not set.
std::string expand_path(std::string_view pattern, const json& settings) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        std::size_t close = pattern.find('}', i);
        std::string name(pattern.substr(i + 1, close - i - 1));
        out += settings.at("game_paths").at(name).get<std::string>();
        // Continues after the closing brace.
        i = close;
    }
    return out;
}

std::string expected_url(const AddressRow& row, const json& settings) {
    return settings.at(json::json_pointer(std::string(row.host_pointer))).get<std::string>() +
           expand_path(row.path, settings);
}

struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;
    std::string path_and_query;
};

std::optional<ParsedUrl> parse_url(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // Parsing with no flags rejects a string without a scheme, so a relative address gives
    // nullopt.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Copies each part out of libcurl's allocated string and frees it. A part that is absent gives
    // nullopt.
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK) return std::nullopt;
        std::string copy(value);
        curl_free(value);
        return copy;
    };
    ParsedUrl parsed{part(CURLUPART_SCHEME).value_or(""), part(CURLUPART_HOST).value_or(""),
                     part(CURLUPART_PORT), part(CURLUPART_PATH).value_or("")};
    // The query is appended back, so '/play/?world=0' reads back as it was written.
    if (auto query = part(CURLUPART_QUERY)) parsed.path_and_query += "?" + *query;
    return parsed;
}

TEST(StartAddresses, EachIsItsRowBuiltFromTheBuildSettings) {
    const json settings = load_settings(CATALOG_BUILD_SETTINGS);
    ASSERT_EQ(GAME_CATALOG.size(), std::size(kRows));
    for (std::size_t i = 0; i < GAME_CATALOG.size(); ++i) {
        SCOPED_TRACE(std::string(kRows[i].id));
        EXPECT_EQ(GAME_CATALOG[i].id, kRows[i].id);
        EXPECT_EQ(GAME_CATALOG[i].url, expected_url(kRows[i], settings));
    }
}

TEST(StartAddresses, AreAbsoluteHttpsWithTheirPathInTheReleaseSettings) {
    const json settings = load_settings(CATALOG_RELEASE_SETTINGS);
    for (const auto& row : kRows) {
        const std::string url = expected_url(row, settings);
        SCOPED_TRACE(url);
        auto parsed = parse_url(url);
        ASSERT_TRUE(parsed.has_value()) << "not an absolute URL";
        EXPECT_EQ(parsed->scheme, "https");
        EXPECT_FALSE(parsed->host.empty());
        EXPECT_FALSE(parsed->port.has_value()) << "a host setting carries no port";
        // Any path carried in the host setting would show up here ahead of the row's own path.
        EXPECT_EQ(parsed->path_and_query, expand_path(row.path, settings))
            << "a host setting must be scheme and host only";
    }
}

TEST(StartAddresses, HostKindsShareHostsOnlyWithinTheirKind) {
    const json settings = load_settings(CATALOG_RELEASE_SETTINGS);
    std::map<std::string, std::set<std::string_view>> ids_by_host;
    std::map<HostKind, std::set<std::string>> hosts_by_kind;
    for (const auto& row : kRows) {
        auto parsed = parse_url(expected_url(row, settings));
        ASSERT_TRUE(parsed.has_value()) << row.id;
        ids_by_host[parsed->host].insert(row.id);
        hosts_by_kind[row.kind].insert(parsed->host);
    }
    for (const auto& [kind, hosts] : hosts_by_kind) {
        if (kind == HostKind::own) {
            for (const auto& host : hosts) EXPECT_EQ(ids_by_host[host].size(), 1u) << host << " serves one game only";
            // Three games have hosts of their own.
            EXPECT_EQ(hosts.size(), 3u);
        } else {
            EXPECT_EQ(hosts.size(), 1u) << "one host per kind";
        }
    }
    // Five shared kinds with one host each, plus three own hosts, make eight distinct hosts, so no
    // two kinds share a host.
    EXPECT_EQ(ids_by_host.size(), 8u) << "five shared kinds and three own hosts";
}

}  // namespace
