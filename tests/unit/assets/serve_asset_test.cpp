#include <gtest/gtest.h>

#include "fixture.h"

using namespace assets_test;

namespace {

struct Route {
    const char* request;
    const char* answered_by;
};

}  // namespace

TEST(ServeAsset, RequestPathsAnswerWithTheRightStoredFile) {
    const Route routes[] = {
        // The root and the page itself.
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        // Stored files, with one trailing slash removed.
        {"/app.js", "/app.js"},
        {"/app.js/", "/app.js"},
        {"/img/mark.png", "/img/mark.png"},
        {"img/mark.png", "/img/mark.png"},
        {"/fonts/fixture-latin-400-normal.woff2", "/fonts/fixture-latin-400-normal.woff2"},
        // key.html, then key/index.html.
        {"/about", "/about.html"},
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        // Anything that names no file is the launcher page.
        {"/missing.png", "/index.html"},
        {"/img/missing.png", "/index.html"},
        {"/img", "/index.html"},
        {"/APP.JS", "/index.html"},
        // Query and fragment are not part of the key.
        {"/app.js?v=3", "/app.js"},
        {"/about?x=1#top", "/about.html"},
        {"/?", "/index.html"},
        // Percent-escapes, whether or not the engine already decoded them.
        {"/%61pp.js", "/app.js"},
        {"/img%2Fmark.png", "/img/mark.png"},
        {"/img%2fmark.png", "/img/mark.png"},
        {"/d%6fcs/", "/docs/index.html"},
        // Traversal and malformed paths never reach a file by a side way.
        {"/img/../app.js", "/index.html"},
        {"/../app.js", "/index.html"},
        {"/%2e%2e/app.js", "/index.html"},
        {"/img/%2E%2E/app.js", "/index.html"},
        {"/./app.js", "/index.html"},
        {"/img/..", "/index.html"},
        {"/bad%zz", "/index.html"},
        {"/app.js%", "/index.html"},
        {"/app.js%0", "/index.html"},
        {"/app.js%00", "/index.html"},
        {"/img\\mark.png", "/index.html"},
        {"//app.js", "/index.html"},
    };
    const auto& table = fixture_release::embedded_assets();
    for (const auto& route : routes) {
        SCOPED_TRACE(route.request);
        auto served = shell::serve_asset(table, "default-src 'self'", route.request);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->path, route.answered_by);
        if (!std::string_view(route.answered_by).ends_with(".html")) {
            EXPECT_EQ(text(served->body), read_file(kUiDir / std::string(route.answered_by).substr(1)));
        }
    }
}

TEST(ServeAsset, ContentTypeFollowsExtensionThenFirstBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/fonts.css", "text/css; charset=utf-8"},
        {"/fonts/fixture-latin-400-normal.woff2", "font/woff2"},
        {"/img/mark.png", "image/png"},
        {"/img/mark.svg", "image/svg+xml"},
        {"/logo.jpg", "image/jpeg"},
        {"/blob", "image/png"},                  // no extension: PNG signature
        {"/notes", "text/plain; charset=utf-8"},  // no extension: UTF-8 text
        {"/data", "application/octet-stream"},    // no extension: neither
    };
    const auto& table = fixture_release::embedded_assets();
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        auto served = shell::serve_asset(table, "default-src 'self'", path);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->path, path);
        EXPECT_EQ(served->content_type, type);
        EXPECT_EQ(served->content_security_policy.has_value(), std::string_view(type).starts_with("text/html"));
    }
}

TEST(ServeAsset, ContentTypeRules) {
    const std::string png = read_file(kUiDir / "img/mark.png");
    const std::span<const std::uint8_t> png_bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    const std::span<const std::uint8_t> none;
    EXPECT_EQ(shell::asset_content_type("/LOGO.JPG", none), "image/jpeg");
    EXPECT_EQ(shell::asset_content_type("/a.b/file", png_bytes), "image/png");  // a dot in a folder is no extension
    EXPECT_EQ(shell::asset_content_type("/picture.unknown", png_bytes), "image/png");
    // Markup is never sniffed into a page: without an .html name it is plain text.
    const std::string page = "<!doctype html><script>alert(1)</script>";
    EXPECT_EQ(shell::asset_content_type("/page",
                                        {reinterpret_cast<const std::uint8_t*>(page.data()), page.size()}),
              "text/plain; charset=utf-8");
    const std::uint8_t broken_utf8[] = {'a', 0xc3};
    EXPECT_EQ(shell::asset_content_type("/x", broken_utf8), "application/octet-stream");
}
