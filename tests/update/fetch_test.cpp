// Which addresses the update check may fetch, the secret in an address, and the GET itself
// against the loopback test server: headers, statuses, redirects, certificates, caps, bodies
// that break off or stall.
#include "update/fetch.hpp"

#include "support/update_server.hpp"
#include "update/release.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace twk;
using test::HttpReply;
using test::TestHttpServer;

namespace {

UpdateConfig config_for(const TestHttpServer& server) {
    return {.running_version = "3.1", .timeout_ms = 30'000, .ca_file = server.ca_file().native()};
}

std::string text_of(const Result<ByteBuffer>& r) {
    return r ? std::string(r.value().begin(), r.value().end()) : "error: " + r.error().text;
}

} // namespace

TEST(UpdateAddress, HttpsAnywherePlainHttpOnlyToThisMachine) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.tarnwick.app/latest.json", true},
        {"HTTPS://Updates.Example/x?y=1", true},
        {"https://user:secret@updates.example/", true},
        {"http://localhost/latest.json", true},
        {"HTTP://LOCALHOST:8123", true},
        {"http://LocalHost:1/x", true},
        {"http://127.0.0.1:9000/x", true},
        {"http://127.255.3.4/", true},
        {"http://example.com/latest.json", false},
        {"http://localhost.attacker.example/", false},
        {"http://127.example.com/", false},
        {"http://localhost@attacker.example/", false},
        {"http://user@localhost/", false},
        {"http://user:pw@127.0.0.1/", false},
        {"http://128.0.0.1/", false},
        {"http://[::1]/", false},
        {"http://localhost./", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"localhost/latest.json", false},
        {"", false},
        {"https://", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_address_allowed(c.address), c.allowed) << c.address;
}

// A user-info is hidden up to the last "@", whatever characters a typed password holds; an
// address the parser cannot read is not shown at all; nothing in what is shown is a control
// character.
TEST(UpdateAddress, UserInfoIsShownAsStars) {
    struct Case {
        const char* address;
        std::string shown;
    };
    const std::string none(unreadable_address);
    const Case cases[] = {
        {"https://user:secret@host.example/latest.json", "https://***@host.example/latest.json"},
        {"http://localhost@attacker.example/", "http://***@attacker.example/"},
        {"HTTPS://a:p@ss@Host:8/p", none},
        {"HTTPS://a:b@Host:8/p", "HTTPS://***@Host:8/p"},
        {"https://user:pa/ss@host.example/x", none},
        {"https://user:12/ss@host.example/x", "https://***@host.example/x"},
        {"https://user:pa?ss@host.example/x", none},
        {"https://us?er:pass@host.example/x", "https://***@host.example/x"},
        {"https://us/er:pass@host.example/x", "https://***@host.example/x"},
        {"https://user:pa#ss@host.example/x", none},
        {"https://us#er:pass@host.example/x", "https://***@host.example/x"},
        // An "@" further on hides more than the user-info, never less.
        {"https://host.example/p@q", "https://***@q"},
        {"https://plain.example/latest.json?cv=1.0&r=5",
         "https://plain.example/latest.json?cv=1.0&r=5"},
        {"user:pw@host/x", none},
        {"", none},
        {"https://host.example/\n[0] forged", none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_address(c.address), c.shown) << c.address;
        for (const char* secret : {"secret", "pa/ss", "12/ss", "pa?ss", "pass", "pa#ss", "pw"})
            EXPECT_EQ(redact_address(c.address).find(secret), std::string::npos) << c.address;
    }
}

TEST(Fetch, SendsTheThreeHeadersAndReturnsTheBody) {
    TestHttpServer server(TestHttpServer::Mode::Tls);
    server.route("/f", {.body = "hello"});
    Result<ByteBuffer> r = fetch_url(config_for(server), server.base() + "/f?cv=3.1&r=5", 5);
    EXPECT_EQ(text_of(r), "hello"); // a body of exactly the cap passes
    ASSERT_EQ(server.requests().size(), 1u);
    const test::HttpRequest req = server.requests()[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/f?cv=3.1&r=5");
    EXPECT_EQ(req.headers.at("user-agent"), "Tarnwick/3.1");
    EXPECT_EQ(req.headers.at("cache-control"), "no-cache");
    EXPECT_EQ(req.headers.at("pragma"), "no-cache");
}

TEST(Fetch, FailureTexts) {
    TestHttpServer server(TestHttpServer::Mode::Tls);
    server.route("/missing", {.status = 404, .body = "no"});
    server.route("/moved", {.status = 302, .body = "", .headers = {{"Location", "/f"}}});
    server.route("/f", {.body = "0123456789"});
    server.route("/short", {.body = "0123456789", .short_by = 5});
    server.route("/stall", {.body = "0123456789", .stall_after = 4});
    struct Case {
        std::string path;
        u64 cap;
        std::string error; // the whole text, or its start when `prefix`
        bool prefix = false;
        long timeout_ms = 30'000;
    };
    const Case cases[] = {
        {"/missing", 100, "request failed: the server answered 404"},
        {"/moved", 100, "request failed: the server answered 302"},
        {"/f", 9, "read failed: the body is longer than 9 bytes"},
        {"/short", 100, "read failed: ", true},
        {"/stall", 100, "request failed: Operation timed out", true, 1'000},
    };
    for (const Case& c : cases) {
        UpdateConfig config = config_for(server);
        config.timeout_ms = c.timeout_ms;
        Result<ByteBuffer> r = fetch_url(config, server.base() + c.path, c.cap);
        ASSERT_FALSE(r.ok()) << c.path;
        if (c.prefix)
            EXPECT_EQ(r.error().text.substr(0, c.error.size()), c.error) << r.error().text;
        else
            EXPECT_EQ(r.error().text, c.error) << c.path;
    }
    // The redirect was not followed.
    int to_target = 0;
    for (const test::HttpRequest& req : server.requests()) to_target += req.target == "/f";
    EXPECT_EQ(to_target, 1); // only the cap case asked for it
}

TEST(Fetch, CertificatesAreCheckedAgainstTheTrustedStore) {
    TestHttpServer server(TestHttpServer::Mode::Tls);
    server.route("/f", {.body = "x"});
    UpdateConfig system_store = config_for(server);
    system_store.ca_file.clear(); // the test certificate is in no system store
    Result<ByteBuffer> r = fetch_url(system_store, server.base() + "/f", 10);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text.substr(0, 16), "request failed: ") << r.error().text;
    EXPECT_TRUE(server.requests().empty());
    // By name too: the certificate names localhost as well as 127.0.0.1.
    EXPECT_EQ(text_of(fetch_url(config_for(server),
                                fmt::format("https://localhost:{}/f", server.port()), 10)),
              "x");
}

TEST(Fetch, NoServerListening) {
    Result<ByteBuffer> r =
        fetch_url(UpdateConfig{},
                  fmt::format("http://127.0.0.1:{}/latest.json", test::closed_loopback_port()), 10);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text.substr(0, 16), "request failed: ") << r.error().text;
}

// Lookalikes of a local address never reach the server, though each would connect to it.
TEST(Fetch, RefusedAddressesSendNothing) {
    TestHttpServer server(TestHttpServer::Mode::Plain);
    server.route("/f", {.body = "local"});
    const int port = server.port();
    const std::string refused[] = {
        fmt::format("http://localhost@127.0.0.1:{}/f", port),
        fmt::format("http://user:secret@localhost:{}/f", port),
        fmt::format("http://localhost.:{}/f", port),
        fmt::format("http://[::ffff:127.0.0.1]:{}/f", port),
    };
    for (const std::string& address : refused) {
        Result<ByteBuffer> r = fetch_url(UpdateConfig{}, address, 100);
        ASSERT_FALSE(r.ok()) << address;
        EXPECT_EQ(r.error().text, "refusing non-https update URL: " + redact_address(address));
        EXPECT_EQ(r.error().text.find("secret"), std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
    // An https address is refused only when it cannot be read, and says so, its secret unshown.
    for (const char* address :
         {"https://user:pa/secret@host.example/x", "https://user:pa#secret@host.example/x",
          "HTTPS://a:p@secret@Host:8/p"}) {
        Result<ByteBuffer> r = fetch_url(UpdateConfig{}, address, 100);
        ASSERT_FALSE(r.ok()) << address;
        EXPECT_EQ(r.error().text,
                  "refusing an update URL that cannot be read (a password must write \"/\", "
                  "\"?\", \"#\" and \"@\" percent-encoded): (an address that cannot be read)")
            << address;
    }
    EXPECT_EQ(text_of(fetch_url(UpdateConfig{}, fmt::format("HTTP://LOCALHOST:{}/f", port), 100)),
              "local");
    EXPECT_EQ(server.requests().size(), 1u);
}

// The digest taken while the body arrives equals the digest of the whole body, for a large body
// with its length announced and for one whose end is the end of the connection.
TEST(Fetch, DigestWhileDownloadingMatchesTheBody) {
    TestHttpServer server(TestHttpServer::Mode::Tls);
    std::string body(5 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7919 >> 3);
    server.route("/announced", {.body = body});
    server.route("/unannounced", {.body = body, .unannounced = true});
    const std::array<u8, 32> expected =
        sha256({reinterpret_cast<const u8*>(body.data()), body.size()});
    for (const char* path : {"/announced", "/unannounced"}) {
        std::array<u8, 32> digest{};
        Result<ByteBuffer> r =
            fetch_url(config_for(server), server.base() + path, body.size(), &digest);
        ASSERT_TRUE(r.ok()) << path << ": " << r.error().text;
        EXPECT_EQ(r.value().size(), body.size()) << path;
        EXPECT_EQ(std::memcmp(r.value().data(), body.data(), body.size()), 0) << path;
        EXPECT_EQ(digest, expected) << path;
    }
}
