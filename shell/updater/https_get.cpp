#include "https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace shell {
namespace {

struct Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t length = size * count;
    if (sink->bytes.size() + length > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // curl then ends the transfer with CURLE_WRITE_ERROR
    }
    sink->bytes.insert(sink->bytes.end(), data, data + length);
    return length;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("cannot start a transfer"));
    CURL* handle = curl.get();
    Sink sink;
    sink.max_bytes = options.max_bytes;
    char error[CURL_ERROR_SIZE] = "";

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    // A stalled server must not hold the task for the life of the process.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    if (!options.accept.empty()) {
        headers.reset(curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }

    CURLcode result = curl_easy_perform(handle);
    if (sink.too_large || result == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(url + ": the answer is larger than " + std::to_string(options.max_bytes) + " bytes");
    if (result != CURLE_OK)
        return std::unexpected(url + ": " + (error[0] ? std::string(error) : std::string(curl_easy_strerror(result))));
    return std::move(sink.bytes);
}

}  // namespace shell
