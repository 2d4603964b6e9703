#include "platform/linux/desktop_linux.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace twk;
using namespace twk::platform;
namespace fs = std::filesystem;

namespace {

// A path with a space, both quote characters, shell syntax and a byte that is not UTF-8.
const std::string odd_folder = "/home/user/My \"Q\" it's $(x);";
const std::string odd_file = odd_folder + "/f\xff.txt";
const std::string odd_folder_uri = "file:///home/user/My%20%22Q%22%20it%27s%20%24%28x%29%3B";

} // namespace

TEST(FileUri, PercentEncodesEveryByteButUnreservedOnesAndSlashes) {
    struct Case {
        std::string path;
        std::string want;
    } cases[] = {
        {"/", "file:///"},
        {"/home/user/a-b_c.d~e", "file:///home/user/a-b_c.d~e"},
        {odd_file, odd_folder_uri + "/f%FF.txt"},
        {"/caf\xc3\xa9/100%/#?", "file:///caf%C3%A9/100%25/%23%3F"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri(c.path), c.want) << c.path;
}

TEST(Reveal, AsksTheFileManagerAndFallsBackToXdgOpen) {
    struct Case {
        std::string path;
        bool open;
        bool bus_ok;
        FileManagerCall want_call;
        std::vector<std::string> want_argv; // empty: nothing started
    } cases[] = {
        {odd_file, false, true, {"ShowItems", {odd_folder_uri + "/f%FF.txt"}}, {}},
        {odd_folder, true, true, {"ShowFolders", {odd_folder_uri}}, {}},
        {odd_file,
         false,
         false,
         {"ShowItems", {odd_folder_uri + "/f%FF.txt"}},
         {"xdg-open", odd_folder}},
        {odd_folder, true, false, {"ShowFolders", {odd_folder_uri}}, {"xdg-open", odd_folder}},
        {"/top.txt", false, false, {"ShowItems", {"file:///top.txt"}}, {"xdg-open", "/"}},
    };
    for (const Case& c : cases) {
        std::vector<FileManagerCall> calls;
        std::vector<std::vector<std::string>> started;
        run_reveal(
            c.path, c.open,
            [&](const FileManagerCall& call) -> Result<void> {
                calls.push_back(call);
                if (c.bus_ok) return {};
                return step_error("reveal", "no session bus");
            },
            [&](const std::vector<std::string>& argv) -> Result<void> {
                started.push_back(argv);
                return {};
            });
        ASSERT_EQ(calls.size(), 1u) << c.path;
        EXPECT_EQ(calls[0], c.want_call) << c.path;
        if (c.want_argv.empty()) {
            EXPECT_TRUE(started.empty()) << c.path;
        } else {
            ASSERT_EQ(started.size(), 1u) << c.path;
            EXPECT_EQ(started[0], c.want_argv) << c.path;
        }
    }
}

TEST(BrowserArgv, PassesOnlyHttpAndHttpsAddresses) {
    struct Case {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://example.org/docs", true},
        {"http://example.org", true},
        {"HTTPS://Example.org/a?b=c&d=%20#top", true},
        {"https://example.org/p;x=1,(y)!*'$+@[]", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"https://", false},
        {"https:///path", false},
        {" https://example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\"q\"", false},
        {"https://example.org/`id`", false},
        {"https://example.org/\n", false},
        {"https://ex\xc3\xa4mple.org", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::optional<std::vector<std::string>> argv = browser_argv(c.address);
        EXPECT_EQ(argv.has_value(), c.accepted) << c.address;
        if (argv) {
            EXPECT_EQ(*argv, (std::vector<std::string>{"xdg-open", c.address}));
        }
    }
}

TEST(StartProcess, PassesTheArgvVerbatimWithoutAShell) {
    test::TempTree t;
    // Through a shell, this name would run a command and split into several words.
    fs::path odd = t.root / "a b \"q\" 'r' $(touch pwned); *\xff";
    Result<pid_t> pid = start_process({"touch", odd.string()});
    ASSERT_TRUE(pid.ok()) << pid.error().text;
    int status = 0;
    ASSERT_EQ(waitpid(pid.value(), &status, 0), pid.value());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_EQ(std::distance(fs::directory_iterator(t.root), fs::directory_iterator()), 1);

    Result<pid_t> missing = start_process({"/nonexistent/program"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "start /nonexistent/program: No such file or directory");
}
