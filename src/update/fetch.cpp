// fetch_url on libcurl. The address is parsed once with curl's URL parser, checked, and that same
// parsed handle is what the request uses, so the check and the connection never disagree. Every
// curl call goes through the table of the library loaded on the first request.
#include "update/fetch.hpp"

#include "update/curl_library.hpp"
#include "update/release.hpp"
#include "update/shown_text.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace twk {

namespace {

// The handles free themselves through the table they were made with.
struct UrlFree {
    const CurlFunctions* curl;
    void operator()(CURLU* u) const { curl->url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

struct EasyFree {
    const CurlFunctions* curl;
    void operator()(CURL* c) const { curl->easy_cleanup(c); }
};
struct ListFree {
    const CurlFunctions* curl;
    void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};

UrlHandle new_url(const CurlFunctions& curl) {
    return UrlHandle(curl.url(), UrlFree{&curl});
}

// One part of a parsed address, or nothing when the address has none.
std::optional<std::string> url_part(const CurlFunctions& curl, CURLU* u, CURLUPart part) {
    char* text = nullptr;
    if (curl.url_get(u, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl.free(text);
    return out;
}

bool iequal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool loopback_ipv4(const std::string& host) {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

// The parsed address when the check may fetch it.
UrlHandle allowed_url(const CurlFunctions& curl, std::string_view address) {
    UrlHandle none(nullptr, UrlFree{&curl});
    UrlHandle u = new_url(curl);
    if (!u) return none;
    std::string text(address);
    if (curl.url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return none;
    std::optional<std::string> scheme = url_part(curl, u.get(), CURLUPART_SCHEME);
    if (!scheme) return none;
    if (iequal(*scheme, "https")) return u;
    if (!iequal(*scheme, "http")) return none;
    if (url_part(curl, u.get(), CURLUPART_USER) || url_part(curl, u.get(), CURLUPART_PASSWORD))
        return none;
    std::optional<std::string> host = url_part(curl, u.get(), CURLUPART_HOST);
    if (!host) return none;
    if (iequal(*host, "localhost") || loopback_ipv4(*host)) return u;
    return none;
}

// Hashes a buffer that is being filled at a fixed address, on a thread of its own, so that a
// large body's digest is ready about when its last byte arrives. The filling thread publishes
// how much is written; the hasher reads only below that mark.
class BackgroundSha256 {
public:
    explicit BackgroundSha256(const u8* base) : base_(base) {
        crypto_hash_sha256_init(&state_);
        thread_ = std::thread([this] { run(); });
    }
    ~BackgroundSha256() { (void)finish(); }
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    void publish(std::size_t filled) {
        published_.store(filled, std::memory_order_release);
        // Waking the hasher for every network chunk would cost more than it saves.
        if (filled - woken_at_ >= wake_step) {
            woken_at_ = filled;
            std::lock_guard lock(mutex_);
            cv_.notify_one();
        }
    }
    // The digest of everything published; joins the hasher.
    std::array<u8, 32> finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
            }
            cv_.notify_one();
            thread_.join();
            crypto_hash_sha256_final(&state_, digest_.data());
        }
        return digest_;
    }

private:
    static constexpr std::size_t wake_step = std::size_t{1} << 20;

    void run() {
        std::size_t hashed = 0;
        for (;;) {
            bool last = false;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] {
                    return done_ ||
                           published_.load(std::memory_order_acquire) - hashed >= wake_step;
                });
                last = done_;
            }
            const std::size_t upto = published_.load(std::memory_order_acquire);
            crypto_hash_sha256_update(&state_, base_ + hashed, upto - hashed);
            hashed = upto;
            if (last) return;
        }
    }

    const u8* base_;
    crypto_hash_sha256_state state_;
    std::atomic<std::size_t> published_{0};
    std::size_t woken_at_ = 0; // filling thread only
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
    std::array<u8, 32> digest_{};
};

struct Sink {
    const CurlFunctions* lib = nullptr;
    CURL* curl = nullptr;
    u64 cap = 0;
    ByteBuffer body;
    bool sized = false;
    bool over_cap = false;
    bool want_digest = false;
    std::optional<BackgroundSha256> hasher; // only over a buffer that never moves
};

bool success_status(long code) {
    return code >= 200 && code <= 299;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    Sink& s = *static_cast<Sink*>(user);
    const std::size_t len = size * count;
    long code = 0;
    s.lib->easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &code);
    if (!success_status(code)) return len; // the status decides; its body is not kept
    if (!s.sized) {
        s.sized = true;
        curl_off_t announced = -1;
        s.lib->easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<u64>(announced) > s.cap) {
            s.over_cap = true;
            return 0;
        }
        // One allocation for the whole body keeps a large download at its own size in memory.
        if (announced > 0) {
            s.body.reserve(static_cast<std::size_t>(announced));
            if (s.want_digest) {
                try {
                    s.hasher.emplace(s.body.data());
                } catch (const std::system_error&) {
                    // No thread to spare: the digest is taken after the download instead.
                }
            }
        }
    }
    if (len > s.cap - s.body.size()) {
        s.over_cap = true;
        return 0;
    }
    // A body longer than announced would move the buffer under the hasher: stop it first, and
    // the digest is taken afterwards.
    if (s.hasher && len > s.body.capacity() - s.body.size()) s.hasher.reset();
    s.body.insert(s.body.end(), reinterpret_cast<const u8*>(data),
                  reinterpret_cast<const u8*>(data) + len);
    if (s.hasher) s.hasher->publish(s.body.size());
    return len;
}

// An error that arrives once the body has begun is a read failure; one before it (connection,
// certificate, time limit) a failed request.
bool body_error(CURLcode rc) {
    return rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_WRITE_ERROR ||
           rc == CURLE_BAD_CONTENT_ENCODING;
}

} // namespace

bool update_address_allowed(std::string_view address) {
    const Result<CurlFunctions>& curl = curl_library();
    return curl && allowed_url(curl.value(), address) != nullptr;
}

std::string redact_address(std::string_view address) {
    // An address the parser cannot read may hold a secret anywhere: none of it is shown. Nor
    // is any of it without the parser.
    const Result<CurlFunctions>& lib = curl_library();
    if (!lib) return std::string(unreadable_address);
    const CurlFunctions& curl = lib.value();
    UrlHandle u = new_url(curl);
    const std::string text(address);
    if (!u ||
        curl.url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::string(unreadable_address);
    // A typed password may hold "/", "?" or "#", which end the authority for a parser:
    // everything after the scheme up to the last "@" counts as user-info. An "@" further on
    // (in a path or query) hides a little more than needed, never less.
    const std::size_t scheme_end = address.find("://");
    const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at < start) return escape_controls(address);
    return fmt::format("{}***{}", address.substr(0, start), escape_controls(address.substr(at)));
}

Result<ByteBuffer> fetch_url(const UpdateConfig& config, std::string_view address, u64 cap,
                             std::array<u8, 32>* sha256_out) {
    // Without the library nothing can be checked or sent; the loader's reason goes to the
    // check's failure like any other.
    const Result<CurlFunctions>& lib = curl_library();
    if (!lib) return lib.error();
    const CurlFunctions& f = lib.value();
    UrlHandle url = allowed_url(f, address);
    if (!url) {
        // An https address is refused only when the parser cannot read it, most often for a
        // password holding a character that ends the user-info: calling it non-https would
        // send the user looking at the wrong part.
        constexpr std::string_view https = "https://";
        if (address.size() >= https.size() && iequal(address.substr(0, https.size()), https))
            return Error{
                fmt::format("{}: {}", unreadable_update_address_text, redact_address(address))};
        return Error{fmt::format("refusing non-https update URL: {}", redact_address(address))};
    }

    std::unique_ptr<CURL, EasyFree> curl(f.easy_init(), EasyFree{&f});
    if (!curl) return Error{"request failed: cannot start the HTTP client"};
    CURL* c = curl.get();
    std::unique_ptr<curl_slist, ListFree> headers(nullptr, ListFree{&f});
    for (const char* h : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist* grown = f.slist_append(headers.get(), h);
        if (!grown) return Error{"request failed: out of memory"};
        (void)headers.release();
        headers.reset(grown);
    }
    const std::string agent = fmt::format("Tarnwick/{}", config.running_version);
    char error_text[CURL_ERROR_SIZE] = {};
    Sink sink{.lib = &f, .curl = c, .cap = cap, .want_digest = sha256_out != nullptr};

    f.easy_setopt(c, CURLOPT_CURLU, url.get());
    f.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    f.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    f.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    f.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    f.easy_setopt(c, CURLOPT_TIMEOUT_MS, config.timeout_ms);
    f.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    f.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.ca_file.empty()) f.easy_setopt(c, CURLOPT_CAINFO, config.ca_file.c_str());
    f.easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    f.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    f.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    f.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    f.easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = f.easy_perform(c);
    std::optional<std::array<u8, 32>> digest;
    if (sink.hasher) digest = sink.hasher->finish();
    long code = 0;
    f.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    const std::string detail = error_text[0] ? std::string(error_text) : f.easy_strerror(rc);

    if (code != 0 && !success_status(code))
        return Error{fmt::format("request failed: the server answered {}", code)};
    if (sink.over_cap)
        return Error{fmt::format("read failed: the body is longer than {} bytes", cap)};
    if (rc != CURLE_OK)
        return Error{fmt::format("{} failed: {}", body_error(rc) ? "read" : "request", detail)};
    if (sha256_out) *sha256_out = digest ? *digest : sha256(sink.body);
    return std::move(sink.body);
}

} // namespace twk
