// libcurl, loaded when the program first fetches something rather than linked: libcurl and the
// libraries it pulls in (HTTP/2, SSH, LDAP, Kerberos, two TLS stacks, IDN, PSL, brotli) cost
// every start tens of milliseconds of mapping and relocation, also the runs that never fetch.
// Only the header is used at build time, for the functions' types and the constants.
#pragma once

#include "base/result.hpp"

#include <curl/curl.h>

namespace twk {

// The library the update check loads on its first request.
inline constexpr const char* curl_library_name = "libcurl.so.4";

// The curl functions the update check calls, with the types of their declarations.
struct CurlFunctions {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_free) free = nullptr;
};

// The library, loaded and globally set up (curl_global_init) once, by whichever thread asks
// first; later calls from any thread get the same table. When it cannot be loaded, has not
// every function or fails its set-up, every call gets the same error: "load the download
// library: " and the loader's text, or "set up the download library: " and curl's.
const Result<CurlFunctions>& curl_library();

// Loads `library` and looks up every function the update check calls, without setting it up.
// The error, "load the download library: " and the loader's text, names what is missing.
Result<CurlFunctions> load_curl_library(const char* library);

} // namespace twk
