// The process runner: argv without a shell, output read to its end, the null streams, the
// environment changes, a failed start told apart from a failed run, and the end of a child with
// everything it started.
#include "platform/process.hpp"

#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

using namespace twk;
using platform::EnvChanges;
using platform::run_captured;

TEST(RunCaptured, ExitCodesOutputAndRawArguments) {
    struct Case {
        std::vector<std::string> argv;
        int exit_code;
        std::string out;
    } cases[] = {
        {{"true"}, 0, ""},
        {{"false"}, 1, ""},
        // No shell: quotes, globs and dollar signs reach the program as they are, and so do
        // bytes that are no UTF-8 and trailing blanks.
        {{"printf", "%s|", "$HOME *", "\xff\xfe ", "'q'"}, 0, "$HOME *|\xff\xfe |'q'|"},
        // A child ended by a signal has no exit code.
        {{"sh", "-c", "kill -9 $$"}, -1, ""},
        // Standard input is /dev/null: cat ends at once with nothing.
        {{"cat"}, 0, ""},
        {{"readlink", "/proc/self/fd/0", "/proc/self/fd/2"}, 0, "/dev/null\n/dev/null\n"},
        // What goes to standard error is never part of the output.
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\n"},
    };
    for (const Case& c : cases) {
        Result<platform::ProcessOutput> r = run_captured(c.argv);
        ASSERT_TRUE(r.ok()) << c.argv[0] << ": " << r.error().text;
        EXPECT_EQ(r.value().exit_code, c.exit_code) << c.argv.back();
        EXPECT_EQ(r.value().out, c.out) << c.argv.back();
    }
}

TEST(RunCaptured, OutputFarPastAPipeBufferArrivesWhole) {
    // About 1.2 MB: a child writing this much blocks for ever unless it is read while it runs.
    Result<platform::ProcessOutput> r = run_captured({"seq", "1", "200000"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().exit_code, 0);
    std::string expected;
    for (int i = 1; i <= 200000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(r.value().out.size(), expected.size());
    EXPECT_EQ(r.value().out, expected);
}

TEST(RunCaptured, AProgramThatCannotStartIsAnErrorNotAnExitCode) {
    for (const char* program : {"twk-no-such-program", "/nonexistent/bin/tool"}) {
        Result<platform::ProcessOutput> r = run_captured({program, "x"});
        ASSERT_FALSE(r.ok()) << program;
        EXPECT_EQ(r.error().text, std::string("start ") + program + ": No such file or directory");
    }
    EXPECT_FALSE(run_captured({}).ok());
}

TEST(RunCaptured, EnvironmentChangesAddReplaceAndRemove) {
    setenv("TWK_PROC_KEEP", "inherited", 1);
    setenv("TWK_PROC_REPLACE", "inherited", 1);
    setenv("TWK_PROC_DROP", "inherited", 1);
    Result<platform::ProcessOutput> r = run_captured(
        {"env"}, EnvChanges{.set = {{"TWK_PROC_NEW", "a=b"}, {"TWK_PROC_REPLACE", "changed"}},
                            .remove = {"TWK_PROC_DROP", "TWK_PROC_ABSENT"}});
    unsetenv("TWK_PROC_KEEP");
    unsetenv("TWK_PROC_REPLACE");
    unsetenv("TWK_PROC_DROP");
    ASSERT_TRUE(r.ok());
    const std::string& env = r.value().out;
    auto count = [&](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = env.find(line); at != std::string::npos; at = env.find(line, at + 1))
            if (at == 0 || env[at - 1] == '\n') ++n;
        return n;
    };
    EXPECT_EQ(count("TWK_PROC_KEEP=inherited\n"), 1u) << env;
    EXPECT_EQ(count("TWK_PROC_NEW=a=b\n"), 1u) << env;
    EXPECT_EQ(count("TWK_PROC_REPLACE=changed\n"), 1u) << env;
    EXPECT_EQ(count("TWK_PROC_REPLACE="), 1u) << env;
    EXPECT_EQ(count("TWK_PROC_DROP="), 0u) << env;
    EXPECT_EQ(count("PATH="), 1u) << env;
}

TEST(RunCaptured, AStopEndsTheChildWithEverythingItStarted) {
    test::AdoptOrphans adopt;
    {
        platform::ProcessStop stop;
        platform::end_processes(stop);
        Result<platform::ProcessOutput> r = run_captured({"true"}, {}, &stop);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, "start true: cancelled");
    }
    // A shell that waits for a program of its own; the marker says both run.
    test::TempTree t;
    const std::string marker = t.path("started").string();
    platform::ProcessStop stop;
    std::optional<Result<platform::ProcessOutput>> got;
    std::thread runner([&] {
        got.emplace(
            run_captured({"sh", "-c", "sleep 1000 & touch \"$0\"; wait", marker}, {}, &stop));
    });
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(marker); }));
    platform::end_processes(stop);
    runner.join();
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(got->value().exit_code, -1);
    // Had only the shell been ended, its sleep would now be this process's child.
    EXPECT_TRUE(test::eventually([] { return test::running_children().empty(); }));
}

TEST(RunCaptured, WhatTheChildLeavesRunningEndsWithIt) {
    test::AdoptOrphans adopt;
    Result<platform::ProcessOutput> r =
        run_captured({"sh", "-c", "sleep 1000 >/dev/null & echo started"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().exit_code, 0);
    EXPECT_EQ(r.value().out, "started\n");
    EXPECT_TRUE(test::eventually([] { return test::running_children().empty(); }));
}
