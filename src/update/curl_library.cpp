#include "update/curl_library.hpp"

#include "platform/library.hpp"

namespace twk {

namespace {

using platform::look_up;

Error load_error() {
    return step_error("load the download library", platform::last_library_error());
}

} // namespace

Result<CurlFunctions> load_curl_library(const char* library_name) {
    // Local: nothing else in the process looks up curl's symbols. Never unloaded: curl keeps
    // global state (the TLS library's set-up) for the life of the process.
    void* library = platform::load_library(library_name, false);
    if (!library) return load_error();
    CurlFunctions f;
    const bool all = look_up(library, "curl_global_init", f.global_init) &&
                     look_up(library, "curl_easy_init", f.easy_init) &&
                     look_up(library, "curl_easy_setopt", f.easy_setopt) &&
                     look_up(library, "curl_easy_perform", f.easy_perform) &&
                     look_up(library, "curl_easy_getinfo", f.easy_getinfo) &&
                     look_up(library, "curl_easy_strerror", f.easy_strerror) &&
                     look_up(library, "curl_easy_cleanup", f.easy_cleanup) &&
                     look_up(library, "curl_slist_append", f.slist_append) &&
                     look_up(library, "curl_slist_free_all", f.slist_free_all) &&
                     look_up(library, "curl_url", f.url) &&
                     look_up(library, "curl_url_set", f.url_set) &&
                     look_up(library, "curl_url_get", f.url_get) &&
                     look_up(library, "curl_url_cleanup", f.url_cleanup) &&
                     look_up(library, "curl_free", f.free);
    if (!all) return load_error();
    return f;
}

const Result<CurlFunctions>& curl_library() {
    // The static's one-time initialisation is also the guard curl_global_init needs: it runs
    // once, before any thread can reach another curl function through the table.
    static const Result<CurlFunctions> loaded = []() -> Result<CurlFunctions> {
        Result<CurlFunctions> curl = load_curl_library(curl_library_name);
        if (!curl) return curl;
        if (const CURLcode rc = curl.value().global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            return step_error("set up the download library", curl.value().easy_strerror(rc));
        return curl;
    }();
    return loaded;
}

} // namespace twk
