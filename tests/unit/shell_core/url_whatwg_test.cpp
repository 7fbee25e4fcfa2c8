// The reader against a WHATWG parser: whatwg/url_readings.json holds node's reading of each
// address (made by whatwg/make_url_readings.js). What the reader accepts it must read as
// node does, part by part and in its serialization; what it refuses it must refuse, even
// where node reads something.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/json.h"
#include "shell/url.h"

namespace shell {
namespace {

Json readings() {
    std::ifstream file(URL_READINGS_FILE);
    return Json::parse(file, nullptr, false);
}

std::optional<std::string> first_token(const ParsedUrl& url) {
    for (auto& [name, value] : query_pairs(url.query))
        if (name == "token") return value;
    return std::nullopt;
}

template <class T>
std::optional<T> optional_field(const Json& object, const char* key) {
    const auto& value = object.at(key);
    if (value.is_null()) return std::nullopt;
    return value.get<T>();
}

TEST(UrlAsTheEngineReadsIt, AcceptedAddressesReadAsNodesUrlAndTheRestAreRefused) {
    const Json fixture = readings();
    ASSERT_TRUE(fixture.is_object()) << URL_READINGS_FILE;
    ASSERT_GT(fixture.at("addresses").size(), 50u);
    for (const auto& row : fixture.at("addresses")) {
        const auto input = row.at("input").get<std::string>();
        SCOPED_TRACE(Json(input).dump() + " " + row.at("note").get<std::string>());
        const auto parsed = parse_url(input);
        if (row.at("reader") == "refuse") {
            EXPECT_FALSE(parsed) << "read as " << parsed->serialization;
            continue;
        }
        if (!parsed) {
            ADD_FAILURE() << "refused; node reads " << row.at("node").at("href");
            continue;
        }
        const auto& node = row.at("node");
        EXPECT_EQ(parsed->serialization, node.at("href").get<std::string>());
        EXPECT_EQ(parsed->scheme, node.at("scheme").get<std::string>());
        EXPECT_EQ(parsed->host, node.at("host").get<std::string>());
        EXPECT_EQ(parsed->port, optional_field<int>(node, "port"));
        EXPECT_EQ(parsed->path, node.at("path").get<std::string>());
        EXPECT_EQ(parsed->query, optional_field<std::string>(node, "query").value_or(""));
        EXPECT_EQ(first_token(*parsed), optional_field<std::string>(node, "token"));
        // The serialization reads back as itself: what was checked is what loads.
        auto again = parse_url(parsed->serialization);
        EXPECT_EQ(again ? again->serialization : "(refused)", parsed->serialization);
    }
}

TEST(UrlAsTheEngineReadsIt, QueriesDecodeAsNodesUrlSearchParams) {
    const Json fixture = readings();
    ASSERT_TRUE(fixture.is_object()) << URL_READINGS_FILE;
    for (const auto& row : fixture.at("queries")) {
        const auto query = row.at("query").get<std::string>();
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& pair : row.at("pairs")) expected.emplace_back(pair.at(0), pair.at(1));
        EXPECT_EQ(query_pairs(query), expected) << query;
    }
}

}  // namespace
}  // namespace shell
