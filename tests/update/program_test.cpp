// The real program's "--check-update" against the loopback server, and the clean-up of a
// leftover staged download beside a copy of the program.
#include "app/appinfo.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"
#include "support/update_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace twk;
using test::TestHttpServer;

namespace {

// Runs the program with standard error taken as its output.
test::CommandOutput run_check(const std::string& program, const std::string& base,
                              const std::filesystem::path& data) {
    std::optional<test::CommandOutput> out =
        test::run_command({"/bin/sh", "-c", "exec \"$0\" --check-update 2>&1", program},
                          {"TARNWICK_UPDATE_URL=" + base, "XDG_DATA_HOME=" + data.native(),
                           // The sanitizer's exit-time leak report is not the program's output.
                           "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_TRUE(out.has_value());
    return out.value_or(test::CommandOutput{});
}

} // namespace

TEST(CheckUpdateProgram, AnUntrustedCertificateIsAFailedRequest) {
    TestHttpServer server(TestHttpServer::Mode::Tls);
    server.route("/latest.json", {.body = "{}"});
    test::TempTree data;
    test::CommandOutput out = run_check(test::program_path(), server.base(), data.root);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.out.substr(0, 30), "update failed: request failed:") << out.out;
    EXPECT_TRUE(server.requests().empty());
}

TEST(CheckUpdateProgram, PlainLoopbackServerWithTheRunningVersion) {
    TestHttpServer server(TestHttpServer::Mode::Plain);
    const std::string version(appinfo::value_or("version", appinfo::fallback_version));
    server.route("/latest.json",
                 {.body = fmt::format(R"({{"version": "{}", "url": "https://x/y", "sha256": "00",
                                         "size": 1, "sig": "00"}})",
                                      version)});
    test::TempTree data;
    test::CommandOutput out = run_check(test::program_path(), server.base(), data.root);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out, "already on the latest version\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.at("user-agent"), "Tarnwick/" + version);
    const std::string log = test::read_file(data.path("Tarnwick/update.log")).value_or("");
    EXPECT_NE(log.find("] --check-update run\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] already on the latest version\n"), std::string::npos) << log;
}

TEST(CheckUpdateProgram, ALeftoverStagedFileIsGoneAfterOneRun) {
    test::TempTree dir;
    const std::filesystem::path copy = dir.path("tarnwick");
    std::filesystem::copy_file(test::program_path(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    test::write_file(dir.path("tarnwick.new.exe"), "cut-off download");
    test::CommandOutput out =
        run_check(copy.native(), fmt::format("http://127.0.0.1:{}", test::closed_loopback_port()),
                  dir.path("data"));
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.out.substr(0, 30), "update failed: request failed:") << out.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path("tarnwick.new.exe")));
    EXPECT_TRUE(std::filesystem::exists(copy));
}
