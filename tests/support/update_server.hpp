// A small HTTP/1.1 server on 127.0.0.1 for the update tests and the update bench: plain or TLS
// with a self-signed certificate made at each start, an ephemeral port, one connection at a
// time, and replies that can be made to fail (wrong status, redirect, a body cut short or
// stalled). Also an Ed25519 key pair made at each run that signs release texts.
#pragma once

#include "base/types.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace twk::test {

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // sent after the standard ones
    // Announce this many bytes more than the body holds, send the body, and close.
    u64 short_by = 0;
    // When set: send the headers and this many bytes of the body, then wait until the client
    // goes away or the server stops.
    std::optional<std::size_t> stall_after;
    // Send no Content-Length: the body ends where the connection does.
    bool unannounced = false;
};

struct HttpRequest {
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
};

class TestHttpServer {
public:
    enum class Mode { Plain, Tls };
    explicit TestHttpServer(Mode mode);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:{port}" or "http://127.0.0.1:{port}".
    std::string base() const;
    // The certificate as a PEM file, for the client to trust (TLS only).
    const std::filesystem::path& ca_file() const { return ca_file_; }

    // The reply for a path (the target without its query); other paths get 404.
    void route(const std::string& path, HttpReply reply);
    std::vector<HttpRequest> requests() const;

private:
    struct Route {
        HttpReply meta; // without its body
        std::shared_ptr<const std::string> body;
    };
    void serve();
    void handle(int fd);

    Mode mode_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::filesystem::path dir_;
    std::filesystem::path ca_file_;
    void* tls_ = nullptr; // SSL_CTX
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int closed_loopback_port();

// An Ed25519 key pair made afresh.
struct TestSigner {
    TestSigner();
    // The key pair of a fixed 32-byte seed (RFC 8032's secret key).
    explicit TestSigner(const std::array<u8, 32>& seed);
    std::string public_key_hex() const;
    // The signature of `message` as 128 lower-case hex digits.
    std::string sign_hex(std::string_view message) const;
    std::array<u8, 32> public_key{};
    std::array<u8, 64> secret_key{};
};

// latest.json for a release body served at `url`, signed over the release text by `signer`.
std::string signed_manifest(const TestSigner& signer, std::string_view tag,
                            std::string_view version, std::string_view url, std::string_view body);

// Whole-file helpers of the update tests: nothing when the file cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes, unsigned mode = 0644);
// The permission bits of a file (without following a link).
unsigned file_mode(const std::filesystem::path& p);

} // namespace twk::test
