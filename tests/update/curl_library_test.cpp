#include "update/curl_library.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace twk;

// The download library is loaded on the first request: the installed one has every function
// the update check calls, and it sets up.
TEST(CurlLibrary, TheInstalledLibcurlHasEveryFunctionTheCheckCalls) {
    Result<CurlFunctions> loaded = load_curl_library(curl_library_name);
    EXPECT_TRUE(loaded.ok()) << loaded.error().text;
    const Result<CurlFunctions>& ready = curl_library();
    EXPECT_TRUE(ready.ok()) << ready.error().text;
}

TEST(CurlLibrary, AMissingLibraryOrFunctionIsNamedInTheError) {
    struct Case {
        const char* library;
        const char* starts; // the error's beginning
        const char* holds;  // and what else it names
    };
    const Case cases[] = {
        {"libtwk-no-such-download-library.so.4",
         "load the download library: libtwk-no-such-download-library.so.4", ""},
        // A library that loads but is not curl: the first function looked up is named.
        {"libz.so.1", "load the download library: ", "undefined symbol: curl_global_init"},
    };
    for (const Case& c : cases) {
        Result<CurlFunctions> r = load_curl_library(c.library);
        ASSERT_FALSE(r.ok()) << c.library;
        EXPECT_TRUE(r.error().text.starts_with(c.starts)) << r.error().text;
        EXPECT_NE(r.error().text.find(c.holds), std::string::npos) << r.error().text;
    }
}
