// The whole update check in process against the loopback HTTPS server: up to date, a newer
// release staged over a fake executable, every failure text, the log, the starter and the
// console run.
#include "update/update_check.hpp"

#include "platform/clock.hpp"
#include "support/temp_tree.hpp"
#include "support/update_server.hpp"
#include "update/release.hpp"
#include "update/staging.hpp"
#include "update/update_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

using namespace twk;
using test::HttpReply;
using test::read_file;
using test::TestHttpServer;
using test::write_file;

namespace {

constexpr std::string_view old_program = "#!/bin/sh\necho 1.0\n";

std::string digest_of(std::string_view body) {
    return hex_lower(sha256({reinterpret_cast<const u8*>(body.data()), body.size()}));
}

std::string manifest_json(std::string_view version, std::string_view url, std::string_view sha,
                          std::string_view size, std::string_view sig) {
    return fmt::format(
        R"({{"version": "{}", "url": "{}", "sha256": "{}", "size": {}, "sig": "{}"}})", version,
        url, sha, size, sig);
}

// A server, a signer, a fake installed program and a log folder.
struct Rig {
    TestHttpServer server{TestHttpServer::Mode::Tls};
    test::TestSigner signer;
    test::TempTree dir;
    fs::path exe = dir.path("app/tarnwick");
    fs::path logs = dir.path("logs");
    UpdateConfig config;
    std::string release_url = server.base() + "/dl/tarnwick";

    Rig() {
        fs::create_directories(exe.parent_path());
        write_file(exe, old_program, 0755);
        config = {.base_address = server.base(),
                  .running_version = "1.0",
                  .release_key = signer.public_key_hex(),
                  .timeout_ms = 30'000,
                  .log_dir = logs,
                  .exe_path = exe,
                  .ca_file = server.ca_file().native()};
    }

    std::string sign(std::string_view version, std::string_view digest, u64 size) const {
        return signer.sign_hex(release_text(default_release_tag, version, digest, size));
    }
    void serve_manifest(std::string body) {
        server.route("/latest.json", {.body = std::move(body)});
    }
    // A correctly signed release at release_url.
    void serve_release(std::string_view version, std::string body) {
        serve_manifest(
            test::signed_manifest(signer, default_release_tag, version, release_url, body));
        server.route("/dl/tarnwick", {.body = std::move(body)});
    }

    UpdateState check(bool manual = true) {
        SharedUpdateState state;
        check_for_update(config, state, manual);
        return state.copy();
    }
    // The log's messages without their time stamps.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        std::istringstream in(read_file(logs / "update.log").value_or(""));
        for (std::string line; std::getline(in, line);) {
            std::size_t close = line.find("] ");
            EXPECT_EQ(line[0], '[') << line;
            out.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        return out;
    }
    int requests_for(std::string_view path) const {
        int n = 0;
        for (const test::HttpRequest& r : server.requests())
            n += r.target.substr(0, r.target.find('?')) == path;
        return n;
    }
};

} // namespace

TEST(UpdateCheck, UpToDateWithItsLogLines) {
    Rig rig;
    rig.serve_release("1.0.0", "same version");
    const double before = platform::monotonic_seconds();
    UpdateState s = rig.check(false);
    auto* up = std::get_if<update::UpToDate>(&s);
    ASSERT_NE(up, nullptr);
    EXPECT_FALSE(up->manual);
    EXPECT_GE(up->at, before);
    ASSERT_EQ(rig.server.requests().size(), 1u); // the release is not fetched
    const std::string target = rig.server.requests()[0].target;
    const std::string start = "/latest.json?cv=1.0&r=";
    ASSERT_EQ(target.substr(0, start.size()), start);
    const u64 r = std::stoull(target.substr(start.size()));
    EXPECT_NEAR(static_cast<double>(r), static_cast<double>(platform::unix_seconds()), 60);
    EXPECT_EQ(rig.log(),
              (std::vector<std::string>{fmt::format("check {}{}", rig.server.base(), target),
                                        "up to date (server 1.0.0 vs running 1.0)"}));
    EXPECT_EQ(read_file(rig.exe), old_program);
}

TEST(UpdateCheck, NewerReleaseIsStagedOverTheExecutable) {
    Rig rig;
    ::chmod(rig.exe.c_str(), 0750);
    const std::string body = "#!/bin/sh\necho 2.0\n" + std::string(100'000, 'x');
    rig.serve_release("v2.0", body);
    // The digest may come in upper case with blanks around it.
    std::string upper = digest_of(body);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    rig.serve_manifest(manifest_json("v2.0", rig.release_url, "  " + upper + "\\n",
                                     std::to_string(body.size()),
                                     rig.sign("v2.0", digest_of(body), body.size())));
    const mode_t old_mask = ::umask(077);
    UpdateState s = rig.check();
    ::umask(old_mask);
    EXPECT_EQ(s, UpdateState(update::Ready{"v2.0"}));
    EXPECT_EQ(read_file(rig.exe), body);
    EXPECT_EQ(test::file_mode(rig.exe), 0750u);
    EXPECT_EQ(read_file(previous_file_path(rig.exe)), old_program);
    EXPECT_FALSE(fs::exists(rig.dir.path("app/tarnwick.new.exe")));
    const std::vector<std::string> log = rig.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1],
              fmt::format("downloading v2.0 ({} bytes) from {}", body.size(), rig.release_url));
    EXPECT_EQ(log[2], "staged v2.0; the next start runs it");
}

// Each failure ends the check with its text in the state and behind "FAILED: " in the log, and
// leaves the executable as it was.
TEST(UpdateCheck, EveryFailureText) {
    const std::string body = "#!/bin/sh\necho 2.0\n";
    const std::string n = std::to_string(body.size());
    struct Row {
        const char* name;
        std::function<void(Rig&)> setup;
        std::string error;          // "{base}" and "{port}" are filled in
        bool prefix = false;        // the error's start only (system texts follow)
        bool release_asked = false; // whether the release itself was requested
    };
    const std::vector<Row> rows = {
        {"no server", [](Rig& r) { r.config.base_address = " \t"; },
         "no update server is configured"},
        {"plain http elsewhere", [](Rig& r) { r.config.base_address = "http://Example.com//"; },
         "refusing non-https update URL: http://Example.com/latest.json?cv=1.0&r=", true},
        {"no manifest", [](Rig&) {}, "request failed: the server answered 404"},
        {"manifest moved",
         [](Rig& r) {
             r.server.route("/latest.json", {.status = 301, .headers = {{"Location", "/m"}}});
         },
         "request failed: the server answered 301"},
        {"untrusted certificate",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.config.ca_file.clear();
         },
         "request failed: ", true},
        {"no server listening",
         [](Rig& r) {
             r.config.base_address =
                 fmt::format("https://127.0.0.1:{}", test::closed_loopback_port());
         },
         "request failed: ", true},
        {"manifest too long",
         [](Rig& r) { r.serve_manifest("{" + std::string(65'536, ' ') + "}"); },
         "read failed: the body is longer than 65536 bytes"},
        {"manifest not JSON", [](Rig& r) { r.serve_manifest("<html>"); },
         "latest.json is malformed"},
        {"manifest without sig",
         [](Rig& r) {
             r.serve_manifest(R"({"version": "2.0", "url": "u", "sha256": "s", "size": 1})");
         },
         "latest.json is malformed"},
        {"size zero",
         [&](Rig& r) { r.serve_manifest(manifest_json("2.0", r.release_url, "00", "0", "00")); },
         "manifest size 0 is not plausible"},
        {"size over 256 MiB",
         [&](Rig& r) {
             r.serve_manifest(manifest_json("2.0", r.release_url, "00", "268435457", "00"));
         },
         "manifest size 268435457 is not plausible"},
        {"256 MiB is plausible",
         [&](Rig& r) {
             r.serve_manifest(manifest_json("2.0", r.release_url, "00", "268435456", "00"));
         },
         "request failed: the server answered 404", false, true},
        {"no usable key in this build",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.config.release_key.clear();
         },
         "the embedded update key is invalid"},
        {"release address refused",
         [&](Rig& r) {
             r.serve_manifest(test::signed_manifest(
                 r.signer, default_release_tag, "2.0",
                 fmt::format("http://localhost:secret@127.0.0.1:{}/dl/tarnwick", r.server.port()),
                 body));
         },
         "refusing non-https update URL: http://***@127.0.0.1:{port}/dl/tarnwick"},
        {"release one byte short",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.serve_manifest(manifest_json("2.0", r.release_url, digest_of(body),
                                            std::to_string(body.size() + 1), "00"));
         },
         fmt::format("downloaded {} bytes, manifest says {}", body.size(), body.size() + 1), false,
         true},
        {"release one byte long",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.serve_manifest(manifest_json("2.0", r.release_url, digest_of(body),
                                            std::to_string(body.size() - 1), "00"));
         },
         fmt::format("downloaded {} bytes, manifest says {}", body.size(), body.size() - 1), false,
         true},
        {"release far too long",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.serve_manifest(manifest_json("2.0", r.release_url, digest_of(body), "5", "00"));
         },
         "read failed: the body is longer than 6 bytes", false, true},
        {"release cut off",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.server.route("/dl/tarnwick",
                            {.body = body.substr(0, 10), .short_by = body.size() - 10});
         },
         "read failed: ", true, true},
        {"release stalls",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.server.route("/dl/tarnwick", {.body = body, .stall_after = 5});
             r.config.timeout_ms = 1'000;
         },
         "request failed: Operation timed out", true, true},
        {"release missing",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.server.route("/dl/tarnwick", {.status = 404});
         },
         "request failed: the server answered 404", false, true},
        {"digest differs",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.serve_manifest(manifest_json("2.0", r.release_url, digest_of("other"), n,
                                            r.sign("2.0", digest_of(body), body.size())));
         },
         "the download's hash does not match the manifest", false, true},
        {"signature malformed",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.serve_manifest(manifest_json("2.0", r.release_url, digest_of(body), n,
                                            r.sign("2.0", digest_of(body), body.size()).substr(1)));
         },
         "the manifest signature is malformed", false, true},
        {"signature over the upper-case digest",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             std::string upper = digest_of(body);
             for (char& c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             r.serve_manifest(manifest_json("2.0", r.release_url, digest_of(body), n,
                                            r.sign("2.0", upper, body.size())));
         },
         "the manifest signature does not verify", false, true},
        {"signed by another key",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             r.config.release_key = test::TestSigner().public_key_hex();
         },
         "the manifest signature does not verify", false, true},
        {"a previous update is still finishing",
         [&](Rig& r) {
             r.serve_release("2.0", body);
             fs::create_directory(previous_file_path(r.exe));
             write_file(previous_file_path(r.exe) / "in use", "x");
         },
         "a previous update is still finishing; restart the app and retry", false, true},
    };
    for (const Row& row : rows) {
        Rig rig;
        row.setup(rig);
        UpdateState s = rig.check();
        auto* failed = std::get_if<update::Failed>(&s);
        ASSERT_NE(failed, nullptr) << row.name;
        EXPECT_TRUE(failed->manual);
        std::string expected = row.error;
        if (auto at = expected.find("{port}"); at != std::string::npos)
            expected.replace(at, 6, std::to_string(rig.server.port()));
        const std::string& got = failed->error;
        if (row.prefix)
            EXPECT_EQ(got.substr(0, expected.size()), expected) << row.name << ": " << got;
        else
            EXPECT_EQ(got, expected) << row.name;
        ASSERT_FALSE(rig.log().empty()) << row.name;
        EXPECT_EQ(rig.log().back(), "FAILED: " + got) << row.name;
        EXPECT_EQ(rig.requests_for("/dl/tarnwick"), row.release_asked ? 1 : 0) << row.name;
        EXPECT_EQ(read_file(rig.exe), old_program) << row.name;
        EXPECT_FALSE(fs::exists(rig.dir.path("app/tarnwick.new.exe"))) << row.name;
    }
}

TEST(UpdateCheck, VersionsThatAreNotNewer) {
    for (const char* server : {"1.0", "1.0.0", "0.9.9", "1.2.x", "v1", "garbage"}) {
        Rig rig;
        rig.serve_release(server, "body");
        EXPECT_TRUE(std::holds_alternative<update::UpToDate>(rig.check())) << server;
    }
    Rig rig;
    rig.config.running_version = "1.9.9";
    rig.serve_release("V2", "body");
    EXPECT_EQ(rig.check(), UpdateState(update::Ready{"V2"}));
}

TEST(UpdateCheck, SecretsInAddressesAreNeverLogged) {
    Rig rig;
    rig.serve_release("1.0", "x");
    rig.config.base_address =
        fmt::format("https://user:hunter2@127.0.0.1:{}///", rig.server.port());
    ASSERT_TRUE(std::holds_alternative<update::UpToDate>(rig.check()));
    const std::string log = read_file(rig.logs / "update.log").value();
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_NE(log.find(fmt::format("check https://***@127.0.0.1:{}/latest.json?cv=1.0&r=",
                                   rig.server.port())),
              std::string::npos)
        << log;
}

// A version text is only the server's word until the signature covers it: every line of the
// log stays one line, and what is logged or shown is cut short, whether the release is newer
// or not.
TEST(UpdateCheck, HostileVersionTextsStayInTheirPlace) {
    const std::string long_tail(60'000, '9');
    struct Case {
        std::string json_version; // as written inside the JSON string
        std::string logged;       // the version as the log shows it
        bool newer;
    } cases[] = {
        {"1.0\\n[0] staged 9.9; the next start runs it",
         "1.0\\n[0] staged 9.9; the next start runs...", false},
        {"0." + long_tail, "0." + std::string(38, '9') + "...", false},
        {"2.0.0.\\u001b[2J\\r\\u0085" + long_tail,
         "2.0.0.\\x1b[2J\\r\\u0085" + std::string(19, '9') + "...", true},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Signed over another version: a newer one is downloaded, then refused.
        rig.serve_manifest(manifest_json(c.json_version, rig.release_url, digest_of("body"), "4",
                                         rig.sign("2.0", digest_of("body"), 4)));
        rig.server.route("/dl/tarnwick", {.body = "body"});
        UpdateState s = rig.check();
        const std::vector<std::string> log = rig.log();
        if (!c.newer) {
            EXPECT_TRUE(std::holds_alternative<update::UpToDate>(s)) << c.logged;
            ASSERT_EQ(log.size(), 2u) << c.logged;
            EXPECT_EQ(log[1], "up to date (server " + c.logged + " vs running 1.0)");
            continue;
        }
        EXPECT_EQ(s, (UpdateState(update::Failed{.error = "the manifest signature does not verify",
                                                 .at = std::get<update::Failed>(s).at,
                                                 .manual = true})));
        ASSERT_EQ(log.size(), 3u) << c.logged;
        EXPECT_EQ(log[1],
                  fmt::format("downloading {} (4 bytes) from {}", c.logged, rig.release_url));
        EXPECT_EQ(log[2], "FAILED: the manifest signature does not verify");
    }
}

TEST(UpdateBaseAddress, EnvironmentFirstUnlessBlankOrNotText) {
    struct Case {
        const char* env;
        std::optional<std::string_view> metadata;
        const char* base;
    };
    const Case cases[] = {
        {"  https://env.example/ ", "https://meta.example", "https://env.example/"},
        {" \t ", "  https://meta.example ", "https://meta.example"},
        {"", "https://meta.example", "https://meta.example"},
        {nullptr, "https://meta.example", "https://meta.example"},
        {"https://bad\xff.example", "https://meta.example", "https://meta.example"},
        {nullptr, std::nullopt, ""},
        {nullptr, "   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_base_address(c.env, c.metadata), c.base) << (c.env ? c.env : "(unset)");
}

TEST(UpdateLog, StartsAfreshOnceOverTheLimit) {
    for (u64 size : {u64{65'536}, u64{65'537}}) {
        test::TempTree dir;
        const fs::path log = dir.path("update.log");
        write_file(log, std::string(size, 'a'));
        append_update_log(dir.root, "next line");
        const std::string text = read_file(log).value();
        if (size == 65'536) {
            EXPECT_EQ(text.size(), 65'536u + std::string_view("] next line\n").size() + 1 +
                                       std::to_string(platform::unix_seconds()).size());
            EXPECT_EQ(text.substr(0, 65'536), std::string(65'536, 'a'));
        } else {
            EXPECT_EQ(text, fmt::format("[{}] next line\n", platform::unix_seconds()));
        }
    }
    append_update_log(std::nullopt, "nowhere"); // no data folder: nothing, no failure
}

TEST(SpawnUpdateCheck, StartsOnlyFromIdleOrAFinishedResult) {
    Rig rig;
    rig.serve_release("1.0", "x");
    const UpdateState busy[] = {update::Checking{true}, update::Downloading{"2", false},
                                update::Ready{"2"}};
    for (const UpdateState& s : busy) {
        auto state = std::make_shared<SharedUpdateState>();
        state->set(s);
        EXPECT_FALSE(spawn_update_check(rig.config, state, true));
        EXPECT_EQ(state->copy(), s);
    }
    // An automatic check in a build without a usable key starts nothing.
    auto idle = std::make_shared<SharedUpdateState>();
    UpdateConfig keyless = rig.config;
    keyless.release_key.clear();
    EXPECT_FALSE(spawn_update_check(keyless, idle, false));
    EXPECT_EQ(idle->copy(), UpdateState(update::Idle{}));
    EXPECT_TRUE(rig.server.requests().empty());

    auto state = std::make_shared<SharedUpdateState>();
    state->set(update::Failed{"earlier", 1, true});
    ASSERT_TRUE(spawn_update_check(rig.config, state, false));
    // The thread runs on its own; its result arrives in the shared state.
    for (int i = 0; i < 3000; ++i) {
        UpdateState now = state->copy();
        if (!std::holds_alternative<update::Checking>(now)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    UpdateState done = state->copy();
    ASSERT_TRUE(std::holds_alternative<update::UpToDate>(done));
    EXPECT_FALSE(std::get<update::UpToDate>(done).manual);
}

TEST(CheckUpdateCommand, UpToDateLineAndLog) {
    Rig rig;
    rig.serve_release("1.0", "x");
    CheckUpdateOutcome up_to_date = check_update_command(rig.config);
    EXPECT_EQ(up_to_date.line, "already on the latest version");
    EXPECT_EQ(up_to_date.status, 0);
    const std::vector<std::string> log = rig.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "--check-update run");
    EXPECT_EQ(log[1].substr(0, 6), "check ");
    EXPECT_EQ(log[2], "up to date (server 1.0 vs running 1.0)");
    EXPECT_EQ(log[3], "already on the latest version");

    rig.serve_release("2.5", "new");
    CheckUpdateOutcome staged = check_update_command(rig.config);
    EXPECT_EQ(staged.line, "update 2.5 downloaded and staged; the next start runs it");
    EXPECT_EQ(staged.status, 0);
    // A failure is the command's failure: scripts that run it see status 1.
    rig.config.base_address.clear();
    CheckUpdateOutcome failed = check_update_command(rig.config);
    EXPECT_EQ(failed.line, "update failed: no update server is configured");
    EXPECT_EQ(failed.status, 1);
}

namespace {
std::atomic<int> wakes{0};
void count_wake() {
    wakes.fetch_add(1);
}
} // namespace

TEST(SharedUpdateStateWake, EveryNewStateWakesTheFrameLoop) {
    // An idle window sleeps until something asks for a frame: a result set by the check's thread
    // must ask, or the notice waits for the user's next input.
    set_wake_hook(&count_wake);
    SharedUpdateState state;
    const int before = wakes.load();
    std::thread([&] { state.set(update::Idle{}); }).join();
    EXPECT_EQ(wakes.load(), before + 1);
    set_wake_hook(nullptr);
}
