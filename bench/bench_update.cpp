// The update bench: the tests' loopback server with one large signed release, and the check as
// the program runs it, to be timed from outside (hyperfine) beside curl and sha256sum.
#include "bench_update.hpp"

#include "support/update_server.hpp"
#include "update/update_check.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace twk::bench {

namespace {

void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace

int run_update_serve(int argc, char** args) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = args[0];
    const std::size_t size = std::size_t(std::strtoull(args[1], nullptr, 10)) << 20;
    std::filesystem::create_directories(dir);
    test::TestHttpServer server(test::TestHttpServer::Mode::Tls);
    test::TestSigner signer;
    std::string body(size, '\0');
    randombytes_buf(body.data(), body.size());
    const std::string url = server.base() + "/dl/tarnwick";
    server.route("/latest.json",
                 {.body = test::signed_manifest(signer, default_release_tag, "9.0", url, body)});
    server.route("/dl/tarnwick", {.body = std::move(body)});
    std::filesystem::copy_file(server.ca_file(), dir / "ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
    write_text(dir / "key.txt", signer.public_key_hex());
    write_text(dir / "release.txt", url);
    write_text(dir / "base.txt", server.base());
    fmt::print("serving {} bytes at {}\n", size, url);
    std::fflush(stdout);
    char c;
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
    if (auto* r = std::get_if<update::Ready>(&s)) {
        fmt::print("staged {}\n", r->version);
        return 0;
    }
    if (auto* f = std::get_if<update::Failed>(&s)) fmt::print(stderr, "failed: {}\n", f->error);
    return 1;
}

} // namespace twk::bench
