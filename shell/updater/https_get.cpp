/*
 * Fetches one HTTPS resource into memory and follows redirects. https_get parses the URL, opens a
 * SoupClient with the caller's options, then loops. A 2xx answer returns its body, and a redirect
 * with a Location is resolved against the current address and checked again. Any other answer
 * fails with the URL put in front of the reason.
 */
#include "https_get.h"

#include <glib.h>
#include <malloc.h>

#include <memory>

#include "soup_client.h"

namespace shell {
namespace {

constexpr int kMaxRedirects = 5;
constexpr auto kHttpFlags = GUriFlags(SOUP_HTTP_URI_FLAGS);

using Address = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

std::string error_text(GError* error) {
    // A null error stands for a parse that failed without saying why. A given error is freed here,
    // so callers must not free it again.
    std::string text = error ? error->message : "not an address";
    if (error) g_error_free(error);
    return text;
}

std::expected<Address, std::string> https_address(GUri* base, const std::string& text) {
    GError* error = nullptr;
    GUri* parsed = base ? g_uri_parse_relative(base, text.c_str(), kHttpFlags, &error)
                        : g_uri_parse(text.c_str(), kHttpFlags, &error);
    if (!parsed) return std::unexpected(error_text(error));
    Address address(parsed, g_uri_unref);
    const char* scheme = g_uri_get_scheme(parsed);
    // The scheme is compared without regard to case. Every redirect target passes through this
    // check too.
    if (g_ascii_strcasecmp(scheme, "https") != 0)
        return std::unexpected(std::string("the scheme \"") + scheme + "\" is not supported, only https");
    const char* host = g_uri_get_host(parsed);
    if (!host || !*host) return std::unexpected(std::string("the address names no host"));
    return address;
}

bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
    auto fail = [&](const std::string& reason) { return std::unexpected(url + ": " + reason); };
    auto address = https_address(nullptr, url);
    if (!address) return fail(address.error());
    // The trust store and the TLS state are several MiB that the host would otherwise keep for
    // the rest of its life: given back to the system once the client below is gone.
    struct GiveBack {
        ~GiveBack() { ::malloc_trim(0); }
    } give_back;
    auto client = SoupClient::open(options);
    if (!client) return fail(client.error());
    for (int redirects = 0;; ++redirects) {
        auto answer = (*client)->get(address->get());
        if (!answer) return fail(answer.error());
        if (answer->status >= 200 && answer->status <= 299) return std::move(answer->body);
        if (!is_redirect(answer->status) || answer->location.empty())
            return fail("the server answered " + std::to_string(answer->status) + " " + answer->reason);
        // redirects counts the redirects already followed, so at most 5 are followed and a sixth
        // redirect answer fails.
        if (redirects == kMaxRedirects) return fail("more than " + std::to_string(kMaxRedirects) + " redirects");
        auto next = https_address(address->get(), answer->location);
        if (!next) return fail("a redirect to " + answer->location + ": " + next.error());
        address = std::move(next);
    }
}

}  // namespace shell
