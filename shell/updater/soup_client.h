#pragma once
// One libsoup session on a main context of its own, made, used and dropped on the calling
// thread, so a transfer on the update task's worker shares no loop with the UI thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "https_get.h"
#include "soup_library.h"

namespace shell {

struct HttpAnswer {
    unsigned status = 0;
    std::string reason;
    std::string location;            // a redirect's target, as the server wrote it
    std::vector<std::uint8_t> body;  // read for a 2xx answer only
};

class SoupClient {
public:
    static std::expected<std::unique_ptr<SoupClient>, std::string> open(const HttpsGetOptions& options);
    ~SoupClient();
    SoupClient(const SoupClient&) = delete;
    SoupClient& operator=(const SoupClient&) = delete;

    // One GET within the options' limits; a redirect is answered, not followed.
    std::expected<HttpAnswer, std::string> get(GUri* address);

private:
    SoupClient(const SoupLibrary& soup, const HttpsGetOptions& options);

    const SoupLibrary& soup_;
    HttpsGetOptions options_;
    GMainContext* context_;
    SoupSession* session_ = nullptr;
    bool lends_default_store_ = false;
};

}  // namespace shell
