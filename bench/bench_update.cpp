// The update bench: the tests' loopback server with one large signed release, and the check as
// the program runs it, to be timed from outside (hyperfine) beside curl and sha256sum.
#include "bench_update.hpp"

#include "support/update_server.hpp"
#include "update/release.hpp"
#include "update/update_check.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace twk::bench {

namespace {

// Runs the two ends of a self-update as separate processes: one serves a signed release over
// loopback, the other checks for it and stages it. The server writes its base address, release key
// and, over TLS, its certificate into a folder, and these are the values the check takes as
// arguments. Those files are written before the "serving" line is printed, so a script that waits
// for that line can read them at once.
void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace

int run_update_serve(int argc, char** args) {
    if (argc < 2) return 2;
    const std::filesystem::path dir = args[0];
    const std::string source = args[1];
    bool plain = false, stall = false;
    std::string version = "9.0";
    std::optional<std::array<u8, 32>> seed;
    for (int i = 2; i < argc; ++i) {
        const std::string a = args[i];
        if (a == "--plain") {
            plain = true;
        } else if (a == "--stall") {
            stall = true;
        } else if (a == "--version" && i + 1 < argc) {
            // The i + 1 < argc test guards this step to the value; an option given last without
            // one falls through to the final branch and returns 2.
            version = args[++i];
        } else if (a == "--seed" && i + 1 < argc) {
            std::optional<std::vector<u8>> bytes = decode_hex(args[++i]);
            // The seed must be exactly 32 bytes, that is 64 hex digits.
            if (!bytes || bytes->size() != 32) return 2;
            seed.emplace();
            std::copy(bytes->begin(), bytes->end(), seed->begin());
        } else {
            return 2;
        }
    }
    std::string body;
    // An existing file wins over a number: "64" is read as a file if one has that name, else it
    // means 64 MiB.
    if (std::filesystem::is_regular_file(source)) {
        std::ifstream in(source, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        // Shifting by 20 turns mebibytes into bytes: 3 becomes 3,145,728.
        body.resize(std::size_t(std::strtoull(source.c_str(), nullptr, 10)) << 20);
        randombytes_buf(body.data(), body.size());
    }
    std::filesystem::create_directories(dir);
    test::TestHttpServer server(plain ? test::TestHttpServer::Mode::Plain
                                      : test::TestHttpServer::Mode::Tls);
    const test::TestSigner signer = seed ? test::TestSigner(*seed) : test::TestSigner();
    const std::string url = server.base() + "/dl/tarnwick";
    // Taken now because body is moved into its route below; the manifest, made from the body too,
    // also has to come before that move.
    const std::size_t size = body.size();
    test::HttpReply manifest{
        .body = test::signed_manifest(signer, default_release_tag, version, url, body)};
    // Only the manifest's reply stalls; the download's route is left as it is.
    if (stall) manifest.stall_after = 1;
    server.route("/latest.json", std::move(manifest));
    server.route("/dl/tarnwick", {.body = std::move(body)});
    if (!plain)
        std::filesystem::copy_file(server.ca_file(), dir / "ca.pem",
                                   std::filesystem::copy_options::overwrite_existing);
    write_text(dir / "key.txt", signer.public_key_hex());
    write_text(dir / "release.txt", url);
    write_text(dir / "base.txt", server.base());
    fmt::print("serving {} {} bytes at {}\n", version, size, url);
    // Standard output to a pipe is buffered in blocks, so without the flush the line would stay
    // unseen while the loop below waits.
    std::fflush(stdout);
    char c;
    // Bytes read are thrown away; end of input or a read error ends the loop, and returning
    // destroys the server.
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

int run_update_check(int argc, char** args) {
    if (argc != 4) return 2;
    UpdateConfig config{.base_address = args[0],
                        .running_version = "1.0",
                        .release_key = args[2],
                        .exe_path = std::filesystem::path(args[3]),
                        .ca_file = args[1]};
    SharedUpdateState state;
    check_for_update(config, state, true);
    UpdateState s = state.copy();
    // Only a staged release gives status 0. Failed prints its error, and a state that is neither
    // returns 1 without a message.
    if (auto* r = std::get_if<update::Ready>(&s)) {
        fmt::print("staged {}\n", r->version);
        return 0;
    }
    if (auto* f = std::get_if<update::Failed>(&s)) fmt::print(stderr, "failed: {}\n", f->error);
    return 1;
}

} // namespace twk::bench
