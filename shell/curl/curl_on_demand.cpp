// The libcurl functions the program uses, each loading the library the first time one of
// them is called: the update check and the decoding of a Last.fm callback run well after
// start-up, and a later start that only signals the running instance never loads libcurl
// and its many libraries. Linked in place of libcurl itself.
#include <curl/curl.h>

#include <cstdarg>

#include "shell/on_demand.h"

namespace {

constexpr char kCurl[] = "libcurl.so.4";

template <auto Declared>
auto library_function(const char* name) {
    return shell::on_demand::function<kCurl, Declared>(name);
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    if (!shell::on_demand::library<kCurl>()) return CURLE_FAILED_INIT;
    return library_function<&::curl_global_init>("curl_global_init")(flags);
}

CURL* curl_easy_init(void) {
    if (!shell::on_demand::library<kCurl>()) return nullptr;
    return library_function<&::curl_easy_init>("curl_easy_init")();
}

// The option's number says the type of its value, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    auto setopt = library_function<&::curl_easy_setopt>("curl_easy_setopt");
    va_list value;
    va_start(value, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = setopt(curl, option, va_arg(value, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = setopt(curl, option, va_arg(value, curl_off_t));
    else
        result = setopt(curl, option, va_arg(value, void*));  // data, string, list and function pointers
    va_end(value);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) { return library_function<&::curl_easy_perform>("curl_easy_perform")(curl); }

void curl_easy_cleanup(CURL* curl) { library_function<&::curl_easy_cleanup>("curl_easy_cleanup")(curl); }

const char* curl_easy_strerror(CURLcode code) {
    return library_function<&::curl_easy_strerror>("curl_easy_strerror")(code);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    return library_function<&::curl_slist_append>("curl_slist_append")(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
    library_function<&::curl_slist_free_all>("curl_slist_free_all")(list);
}

char* curl_easy_unescape(CURL* curl, const char* input, int inlength, int* outlength) {
    if (!shell::on_demand::library<kCurl>()) return nullptr;
    return library_function<&::curl_easy_unescape>("curl_easy_unescape")(curl, input, inlength, outlength);
}

void curl_free(void* p) { library_function<&::curl_free>("curl_free")(p); }

}  // extern "C"
