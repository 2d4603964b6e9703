// Staging a release over a fake executable, its failure rows and end states, the clean-up at
// the next start, and starting a program again.
#include "update/staging.hpp"

#include "support/temp_tree.hpp"
#include "support/update_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace twk;
using test::file_mode;
using test::read_file;
using test::write_file;

namespace {

constexpr std::string_view old_program = "#!/bin/sh\necho old\n";
constexpr std::string_view release = "#!/bin/sh\necho new release\n";

std::span<const u8> bytes(std::string_view s) {
    return {reinterpret_cast<const u8*>(s.data()), s.size()};
}

// Sets a umask for the test's length.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

struct Files {
    test::TempTree dir;
    fs::path exe = dir.path("tarnwick");
    fs::path staged = dir.path("tarnwick.new.exe");
    fs::path previous = dir.path("tarnwick.old.exe");
    Files() { write_file(exe, old_program, 0750); }
};

} // namespace

TEST(Staging, FileNamesBesideTheExecutable) {
    EXPECT_EQ(staged_file_path("/opt/t/tarnwick"), "/opt/t/tarnwick.new.exe");
    EXPECT_EQ(previous_file_path("/opt/t/tarnwick"), "/opt/t/tarnwick.old.exe");
    EXPECT_EQ(staged_file_path("tool.exe"), "tool.new.exe");
    EXPECT_EQ(previous_file_path("C/tool.exe"), "C/tool.old.exe");
}

// With and without hard links the end state is the same: the release at the executable path
// with the executable's mode (whatever the umask), the program that was there as the previous
// file, no staged file.
TEST(Staging, ReleaseReplacesTheExecutableKeepingItsModeAndThePreviousFile) {
    for (bool links : {true, false}) {
        Umask strict(077);
        Files f;
        write_file(f.previous, "leftover of an earlier update", 0644);
        write_file(f.staged, "leftover of a cut-off download", 0600);
        StageOps ops;
        if (!links) ops.link = [](const fs::path&, const fs::path&) { return EPERM; };
        // Where hard links work, the executable path holds a file at the moment the release
        // takes its place.
        bool exe_there_at_swap = false;
        ops.rename = [&](const fs::path& from, const fs::path& to) {
            if (to == f.exe) exe_there_at_swap = fs::exists(f.exe);
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        };
        Result<void> r = stage_update(f.exe, bytes(release), ops);
        EXPECT_EQ(exe_there_at_swap, links);
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(read_file(f.exe), release) << links;
        EXPECT_EQ(file_mode(f.exe), 0750u) << links;
        EXPECT_EQ(read_file(f.previous), old_program) << links;
        EXPECT_FALSE(fs::exists(f.staged)) << links;
    }
}

// Whatever is planted at the staged or the previous name is never opened or written through:
// a hard link, a FIFO and a symbolic link lose only that name (the file they stand for keeps
// its bytes) and the release goes in; a folder stays and the update fails. Every case ends.
TEST(Staging, PlantedObjectsAtEitherNameAreNeverWrittenThrough) {
    enum class Plant { HardLink, Fifo, Symlink, Folder };
    struct Case {
        Plant plant;
        bool at_previous;
        std::optional<std::string> error; // "{staged}" stands for the staged file's path
    } cases[] = {
        {Plant::HardLink, false, std::nullopt},
        {Plant::Fifo, false, std::nullopt},
        {Plant::Symlink, false, std::nullopt},
        {Plant::Folder, false, "cannot write {staged}: Is a directory"},
        {Plant::HardLink, true, std::nullopt},
        {Plant::Fifo, true, std::nullopt},
        {Plant::Symlink, true, std::nullopt},
        {Plant::Folder, true, "a previous update is still finishing; restart the app and retry"},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(static_cast<int>(c.plant)) +
                                 (c.at_previous ? " at the previous name" : " at the staged name");
        Files f;
        const fs::path at = c.at_previous ? f.previous : f.staged;
        const fs::path victim = f.dir.path("victim");
        write_file(victim, "keep", 0600);
        switch (c.plant) {
        case Plant::HardLink:
            ASSERT_EQ(::link(victim.c_str(), at.c_str()), 0);
            break;
        case Plant::Fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            break;
        case Plant::Symlink:
            fs::create_symlink(victim, at);
            break;
        case Plant::Folder:
            fs::create_directory(at);
            write_file(at / "inside", "keep");
            break;
        }
        Result<void> r = stage_update(f.exe, bytes(release));
        EXPECT_EQ(read_file(victim), "keep") << what;
        EXPECT_EQ(file_mode(victim), 0600u) << what;
        if (c.plant == Plant::Folder) {
            EXPECT_EQ(read_file(at / "inside"), "keep") << what;
        }
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << what << ": " << r.error().text;
            EXPECT_EQ(read_file(f.exe), release) << what;
            EXPECT_EQ(read_file(f.previous), old_program) << what;
            EXPECT_FALSE(fs::exists(fs::symlink_status(f.staged))) << what;
            continue;
        }
        ASSERT_FALSE(r.ok()) << what;
        std::string expected = *c.error;
        if (auto p = expected.find("{staged}"); p != std::string::npos)
            expected.replace(p, 8, f.staged.native());
        EXPECT_EQ(r.error().text, expected) << what;
        EXPECT_EQ(read_file(f.exe), old_program) << what;
    }
}

TEST(Staging, FailureRowsLeaveTheirFiles) {
    enum class At { Nothing, StagedIsFolder, PreviousIsFolder };
    struct Row {
        const char* name;
        At in_the_way;
        StageOps ops;
        std::string error; // "{staged}" stands for the staged file's path
        bool staged_remains;
    };
    auto fail_with = [](int err) {
        return [err](const fs::path&, const fs::path&) { return err; };
    };
    // Fails only the rename that moves the release into place.
    auto fail_into_place = [](int err) {
        return [err](const fs::path& from, const fs::path& to) {
            if (from.filename() == "tarnwick.new.exe") return err;
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        };
    };
    std::vector<Row> rows;
    rows.push_back({"staged is a folder",
                    At::StagedIsFolder,
                    {},
                    "cannot write {staged}: Is a directory",
                    true});
    rows.push_back({"read back differs",
                    At::Nothing,
                    {.after_write = [](const fs::path& p) { fs::resize_file(p, 3); }},
                    "the staged exe did not read back identical",
                    false});
    rows.push_back({"read back fails",
                    At::Nothing,
                    {.after_write =
                         [](const fs::path& p) {
                             fs::remove(p);
                             fs::create_directory(p);
                         }},
                    "cannot re-read the staged exe: Is a directory",
                    true});
    rows.push_back({"previous cannot be deleted",
                    At::PreviousIsFolder,
                    {},
                    "a previous update is still finishing; restart the app and retry",
                    false});
    rows.push_back({"move aside fails",
                    At::Nothing,
                    {.link = fail_with(EPERM), .rename = fail_with(EACCES)},
                    "cannot move the running exe aside: Permission denied",
                    true});
    rows.push_back({"into place fails after the link",
                    At::Nothing,
                    {.rename = fail_into_place(EXDEV)},
                    "cannot move the new exe into place: Invalid cross-device link",
                    false});
    rows.push_back({"into place fails after moving aside",
                    At::Nothing,
                    {.link = fail_with(EPERM), .rename = fail_into_place(EROFS)},
                    "cannot move the new exe into place: Read-only file system",
                    false});

    for (Row& row : rows) {
        Files f;
        if (row.in_the_way == At::StagedIsFolder) fs::create_directory(f.staged);
        if (row.in_the_way == At::PreviousIsFolder) {
            fs::create_directory(f.previous);
            write_file(f.previous / "busy", "x");
        }
        Result<void> r = stage_update(f.exe, bytes(release), row.ops);
        ASSERT_FALSE(r.ok()) << row.name;
        std::string expected = row.error;
        if (auto at = expected.find("{staged}"); at != std::string::npos)
            expected.replace(at, 8, f.staged.native());
        EXPECT_EQ(r.error().text, expected) << row.name;
        // The executable path always holds the running program afterwards.
        EXPECT_EQ(read_file(f.exe), old_program) << row.name;
        EXPECT_EQ(file_mode(f.exe), 0750u) << row.name;
        EXPECT_EQ(fs::exists(f.staged), row.staged_remains) << row.name;
        if (row.in_the_way != At::PreviousIsFolder) {
            EXPECT_FALSE(fs::exists(f.previous)) << row.name;
        }
    }
}

TEST(Staging, MissingExecutableCannotBeMovedAside) {
    test::TempTree dir;
    Result<void> r = stage_update(dir.path("gone"), bytes(release));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "cannot move the running exe aside: No such file or directory");
}

TEST(CleanUp, StagedLeftoverGoesWithOrWithoutAPreviousFile) {
    for (bool with_previous : {false, true}) {
        Files f;
        test::TempTree logs;
        write_file(f.staged, "cut off");
        if (with_previous) write_file(f.previous, "old");
        std::promise<void> removed;
        OldExeRemoval how{.pause = std::chrono::milliseconds(0),
                          .remove = [&removed](const fs::path& p) {
                              int r = ::unlink(p.c_str()) == 0 ? 0 : errno;
                              removed.set_value();
                              return r;
                          }};
        bool started = clean_up_after_update(f.exe, logs.root, how);
        EXPECT_FALSE(fs::exists(f.staged)) << with_previous;
        EXPECT_EQ(started, with_previous);
        if (with_previous) {
            ASSERT_EQ(removed.get_future().wait_for(std::chrono::seconds(30)),
                      std::future_status::ready);
            EXPECT_FALSE(fs::exists(f.previous));
            // The line follows the deletion on the same thread.
            const std::string line = "] removed the previous version's leftover .old.exe\n";
            std::string log;
            for (int i = 0; i < 3000 && log.find(line) == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                log = read_file(logs.path("update.log")).value_or("");
            }
            EXPECT_NE(log.find(line), std::string::npos);
        } else {
            EXPECT_FALSE(fs::exists(logs.path("update.log"))); // nothing logged, no thread
        }
        EXPECT_EQ(read_file(f.exe), old_program);
    }
}

TEST(CleanUp, RemovingThePreviousFileTriesTwentyTimesThenStopsSilently) {
    struct Row {
        int failures;     // deletions that fail before one succeeds (-1: all fail)
        bool gone_anyway; // the file vanishes although the deletion reports a failure
        int attempts;
        bool logged;
    };
    const Row rows[] = {
        {-1, false, 20, false}, {2, false, 3, true}, {-1, true, 1, true}, {0, false, 1, true}};
    for (const Row& row : rows) {
        test::TempTree dir;
        const fs::path previous = dir.path("t.old.exe");
        write_file(previous, "in use");
        int calls = 0;
        OldExeRemoval how{.pause = std::chrono::milliseconds(0), .remove = [&](const fs::path& p) {
                              ++calls;
                              if (row.gone_anyway) fs::remove(p);
                              if (row.failures < 0 || calls <= row.failures) return EBUSY;
                              return ::unlink(p.c_str()) == 0 ? 0 : errno;
                          }};
        remove_old_exe(previous, dir.root, how);
        EXPECT_EQ(calls, row.attempts) << row.failures;
        EXPECT_EQ(fs::exists(dir.path("update.log")), row.logged) << row.failures;
        if (row.failures < 0 && !row.gone_anyway) {
            EXPECT_TRUE(fs::exists(previous));
        }
    }
}

// The program started again gets exactly its arguments, the environment and the standard
// streams, and no other descriptor of ours.
TEST(Relaunch, StartsTheProgramWithItsArgumentsAndOnlyTheStandardStreams) {
    test::TempTree dir;
    const fs::path script = dir.path("tarnwick");
    const fs::path out = dir.path("args.txt");
    write_file(script,
               "#!/bin/sh\n"
               "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
               "  printf 'env=%s\\n' \"$TWK_RELAUNCH_MARK\"\n"
               "  [ -e /proc/$$/fd/57 ] && echo 'fd 57 inherited'\n"
               "  [ -e /proc/$$/fd/2 ] && echo 'stderr kept'; } > \"$0.tmp\"\n"
               "mv \"$0.tmp\" " +
                   out.native() + "\n",
               0755);
    int fd = ::open("/dev/null", O_RDONLY); // not close-on-exec
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 57), 57);
    ::close(fd);
    ::setenv("TWK_RELAUNCH_MARK", "seen", 1);
    Result<void> r = relaunch_program(script, {"--compare", "/a b", "", "c"});
    ::close(57);
    ::unsetenv("TWK_RELAUNCH_MARK");
    ASSERT_TRUE(r.ok()) << r.error().text;
    for (int i = 0; i < 3000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(out), "[--compare]\n[/a b]\n[]\n[c]\nenv=seen\nstderr kept\n");

    Result<void> missing = relaunch_program(dir.path("nothing here"), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "could not launch the new version: No such file or directory");
}

TEST(RunningExe, TheSystemAnswersBeforeAnythingIsRemembered) {
    Result<fs::path> p = running_exe_path();
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(fs::equivalent(p.value(), "/proc/self/exe"));
}
