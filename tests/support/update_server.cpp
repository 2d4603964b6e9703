// The loopback test server on POSIX sockets and OpenSSL; the signer on libsodium.
#include "support/update_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace twk::test {

namespace {

// Serves canned HTTP replies on a loopback port from one background thread, and makes keys,
// signatures and files for tests. The constructor has the socket listening before the thread
// starts; from then on the thread accepts one connection at a time, records the request, looks up
// the reply for its path and closes. Routes and recorded requests are shared with the test's
// thread and guarded by one mutex. A pipe that is written but never read tells the thread to stop.
// The signer and manifest builder don't depend on the server, so their output can be passed to it
// as a reply body.
constexpr int io_timeout_seconds = 10;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test server: " + what);
}

// Two lowercase digits per byte, high half first: the byte 0x3f becomes "3f".
std::string hex(const u8* p, std::size_t n) {
    std::string out(n * 2, '0');
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 0xf];
    }
    return out;
}

// A P-256 key and a self-signed certificate for 127.0.0.1 and localhost, valid for a day.
SSL_CTX* make_tls_context(const std::filesystem::path& pem_out) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) fail("key generation");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    // The shift leaves 31 bits, so the serial stays non-negative even where long has 32 bits.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(randombytes_random() >> 1));
    // Starting an hour in the past keeps the certificate valid for a client whose clock runs
    // slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // The certificate is both issuer and subject. The "hash" key identifier below is computed from
    // the subject's public key, so the key must already be set.
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,digitalSignature,keyCertSign"},
        {NID_subject_key_identifier, "hash"},
        {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
    };
    for (auto [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (!ext) fail("certificate extension");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The signature covers all fields and extensions, so nothing may be changed after this.
    if (!X509_sign(cert, key, EVP_sha256())) fail("certificate signature");

    FILE* f = std::fopen(pem_out.c_str(), "w");
    if (!f) fail("writing the certificate");
    // Just the certificate is written; the private key stays in memory.
    PEM_write_X509(f, cert);
    std::fclose(f);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
        fail("TLS context");
    // The context holds its own references to both, so these are dropped here.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// One accepted connection, plain or TLS.
struct Conn {
    int fd = -1;
    SSL* ssl = nullptr;

    // Loops because one call may take only part of the data. False means an error, a timeout or a
    // closed peer, possibly after some bytes went out.
    bool write(std::string_view data) {
        while (!data.empty()) {
            // SSL_write takes an int length, hence the cap of 1 MiB per call. It has no
            // counterpart to MSG_NOSIGNAL, so TLS writes rely on SIGPIPE being ignored
            // process-wide.
            int n = ssl ? SSL_write(ssl, data.data(),
                                    static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)))
                        : static_cast<int>(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    int read(char* buf, int n) {
        return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::recv(fd, buf, n, 0));
    }
};

} // namespace

TestHttpServer::TestHttpServer(Mode mode) : mode_(mode) {
    // A client that hangs up mid-reply must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    // A repeated call returns 1, not an error, so only negative values fail.
    if (sodium_init() < 0) fail("libsodium");
    char tmpl[] = "/tmp/twk_http_XXXXXX";
    if (!::mkdtemp(tmpl)) fail("temporary folder");
    dir_ = tmpl;
    if (mode_ == Mode::Tls) {
        ca_file_ = dir_ / "server.pem";
        tls_ = make_tls_context(ca_file_);
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below; servers can
    // thus run side by side.
    addr.sin_port = 0;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ||
        ::listen(listen_fd_, 16))
        fail("listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) fail("pipe");
    // Started last, since the thread uses the sockets, pipe and TLS context set up above.
    thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
    // The byte is never read, so the pipe stays readable: it ends a stalled reply's wait first and
    // then the accept loop. The descriptors are closed only after the join, while nobody uses
    // them.
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TestHttpServer::base() const {
    return fmt::format("{}://127.0.0.1:{}", mode_ == Mode::Tls ? "https" : "http", port_);
}

// The body moves into a shared pointer so that the server thread copies a route under the lock
// without copying the body. Setting a path again replaces its reply; one already being sent keeps
// its old body.
void TestHttpServer::route(const std::string& path, HttpReply reply) {
    auto body = std::make_shared<const std::string>(std::move(reply.body));
    reply.body.clear();
    std::lock_guard lock(mutex_);
    routes_[path] = Route{std::move(reply), std::move(body)};
}

std::vector<HttpRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked before the listening socket, so stopping wins over a waiting client.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Bounds each read and write, so a silent client can't hold up the single thread for good.
        timeval tv{io_timeout_seconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        handle(fd);
        ::close(fd);
    }
}

void TestHttpServer::handle(int fd) {
    Conn c{fd, nullptr};
    if (tls_) {
        c.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) { // e.g. the client refused the certificate
            SSL_free(c.ssl);
            ERR_clear_error();
            return;
        }
    }
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the headers. If it never comes, no request is recorded
    // and no reply sent.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        int n = c.read(buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
        HttpRequest req;
        std::size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        req.method = line.substr(0, sp1);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving the 6 characters "/a?b=1";
        // the route path is then "/a".
        if (sp1 != std::string::npos && sp2 > sp1) req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        // `end` is also where the last header's line break starts, so that header is still read
        // and `at` then passes `end`.
        for (std::size_t at = line_end + 2; at < end;) {
            std::size_t next = head.find("\r\n", at);
            std::string h = head.substr(at, next - at);
            std::size_t colon = h.find(':');
            if (colon != std::string::npos) {
                std::string name = h.substr(0, colon);
                for (char& ch : name)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                std::size_t v = h.find_first_not_of(' ', colon + 1);
                // Names are stored in lowercase, so tests must look them up that way. A repeated
                // header keeps its last value.
                req.headers[name] = v == std::string::npos ? "" : h.substr(v);
            }
            at = next + 2;
        }
        const std::string path = req.target.substr(0, req.target.find('?'));
        Route route{HttpReply{.status = 404}, std::make_shared<const std::string>("not found")};
        {
            std::lock_guard lock(mutex_);
            // Recorded before replying, so a client that has its answer will find the request in
            // the list. The full target is kept, query included.
            requests_.push_back(std::move(req));
            if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
        }
        const HttpReply& r = route.meta;
        const std::string& body = *route.body;
        std::string out =
            fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", r.status, reason(r.status));
        // With a body of 10 bytes and short_by 5, 15 are announced and the connection closes after
        // 10. Unannounced bodies end only with the close.
        if (!r.unannounced) out += fmt::format("Content-Length: {}\r\n", body.size() + r.short_by);
        for (const auto& [name, value] : r.headers) out += fmt::format("{}: {}\r\n", name, value);
        out += "\r\n";
        if (c.write(out)) {
            if (r.stall_after) {
                if (c.write(std::string_view(body).substr(0, *r.stall_after))) {
                    // Wait for the client to give up (its close makes the socket readable).
                    for (;;) {
                        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                        // No timeout here: the wait ends when the client acts or the destructor
                        // writes to the pipe.
                        if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
                        break;
                    }
                }
            } else {
                (void)c.write(body);
            }
        }
    }
    if (c.ssl) {
        SSL_shutdown(c.ssl);
        // This leaves the socket open; serve() closes it.
        SSL_free(c.ssl);
        ERR_clear_error();
    }
}

// The port was bound but never listened on, so connecting to it is refused while nothing else
// takes it.
int closed_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TestSigner::TestSigner() {
    if (sodium_init() < 0) fail("libsodium");
    crypto_sign_keypair(public_key.data(), secret_key.data());
}

// The same seed gives the same key pair on each run.
TestSigner::TestSigner(const std::array<u8, 32>& seed) {
    if (sodium_init() < 0) fail("libsodium");
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
}

std::string TestSigner::public_key_hex() const {
    return hex(public_key.data(), public_key.size());
}

std::string TestSigner::sign_hex(std::string_view message) const {
    std::array<u8, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const u8*>(message.data()),
                         message.size(), secret_key.data());
    return hex(sig.data(), sig.size());
}

std::string signed_manifest(const TestSigner& signer, std::string_view tag,
                            std::string_view version, std::string_view url, std::string_view body) {
    std::array<u8, 32> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const u8*>(body.data()), body.size());
    const std::string digest_hex = hex(digest.data(), digest.size());
    // The signed text is four lines, each ended by a newline. For a body "abc" the last is "3".
    // The url is not part of it, so changing it leaves the signature valid.
    const std::string text = fmt::format("{}\n{}\n{}\n{}\n", tag, version, digest_hex, body.size());
    return fmt::format(
        R"({{"version": "{}", "url": "{}", "sha256": "{}", "size": {}, "sig": "{}"}})", version,
        url, digest_hex, body.size(), signer.sign_hex(text));
}

// An empty file gives an empty string; nothing is returned only when opening fails.
std::optional<std::string> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The mode is set after the stream closes, so the process's umask doesn't alter it and a read-only
// mode doesn't block the write.
void write_file(const std::filesystem::path& p, std::string_view bytes, unsigned mode) {
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) fail("writing " + p.string());
    }
    ::chmod(p.c_str(), mode);
}

// Reads a link itself, not its target. The mask drops the file type: 0100755 gives 0755. A missing
// file gives 0.
unsigned file_mode(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

} // namespace twk::test
