/*
 * Exercises the work around a program start against real files: moving the old data folder,
 * sweeping leftovers out of the data folder, the window's title and opening size, and the log a
 * fatal error leaves. The tests put files in place, call the function under test and then look at
 * what is on disk. The two clean-up tests write into the folder app_data_dir() returns and not
 * into a temporary tree, so whatever the clean-up keeps stays there after the test. They check two
 * separate passes: clean_data_folder, which judges files by name and content, and
 * clean_up_snapshots, which goes by the index.
 */
#include "app/startup.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "platform/panic.hpp"
#include "scan/snapshot_files.hpp"
#include "scan/snapshot_store.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace twk;

namespace {
// A file that cannot be opened gives an empty string and no exception, so a missing log shows up
// as a failed comparison in the caller.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(Startup, TheOldDataFolderMovesOnlyWhenTheNewOneIsAbsent) {
    // The size of 26 bytes identifies the file after the move: finding it under the new name shows
    // that the content came along, not just that a folder was created.
    test::TempTree t{{"Brenlow/settings.bin", 26}};
    move_legacy_data_folder(t.root);
    EXPECT_FALSE(std::filesystem::exists(t.path("Brenlow")));
    EXPECT_EQ(std::filesystem::file_size(t.path("Tarnwick/settings.bin")), 26u);

    // With both folders present nothing is merged: the old file stays where it was and does not
    // appear beside the new one.
    test::TempTree both{{"Brenlow/a", 1}, {"Tarnwick/b", 2}};
    move_legacy_data_folder(both.root);
    EXPECT_TRUE(std::filesystem::exists(both.path("Brenlow/a")));
    EXPECT_FALSE(std::filesystem::exists(both.path("Tarnwick/a")));
}

TEST(Startup, TheDataFolderLosesWhatSavesCutOffByAnEarlierRunLeft) {
    // A process that has ended: its temporary files can never be renamed any more.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child at once, without running exit handlers or flushing stdio buffers
    // inherited from the test process, which would otherwise print their content twice.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child remains as a zombie and its pid still exists. After
    // waitpid the pid names no process, which is the state the rows below depend on.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // Both suffixes have the form ".tmp-<pid>-<number>" and differ in whose pid they carry: the
    // child's, which has ended, or that of this test, which is certainly running.
    const std::string gone = fmt::format(".tmp-{}-3", child),
                      running = fmt::format(".tmp-{}-0", getpid());

    std::filesystem::path dir = *app_data_dir();
    SnapFile whole{"/virtual/a", 5, Node("/virtual/a", 0, true, 0)};
    // The cut copy lacks the last byte of a valid snapshot, so it carries a proper name and a
    // proper start but fails to decode as a whole.
    std::vector<u8> snap = encode_snap_file(whole), cut(snap.begin(), snap.end() - 1);
    const std::string key = root_key("/virtual/a");
    // One file of the data folder and whether the clean-up is expected to delete it.
    struct Row {
        std::string name;
        std::vector<u8> bytes;
        bool removed;
    };
    const std::vector<Row> rows = {
        {"settings.bin" + gone, {1}, true},
        {"recent.txt" + gone, {'/'}, true},
        {"idx_" + key + ".bin" + gone, {0}, true},
        {"snap_" + key + "_5.bin" + gone, snap, true},
        {"settings.bin" + running, {1}, false}, // still being written
        {"notes.txt" + gone, {1}, false},       // not one of the program's files
        {"settings.bin.tmp-x-1", {1}, false},
        {"settings.bin", {1}, false},
        {"snap_" + key + "_5.bin", snap, false},
        {"snap_" + key + "_6.bin", cut, true}, // listed by no index and does not decode
    };
    // The whole set is on disk before the one clean-up runs, so the files to keep and the files to
    // remove lie side by side, as they would in a real folder.
    for (const Row& r : rows)
        ASSERT_TRUE(platform::write_file(dir / r.name, r.bytes.data(), r.bytes.size()).ok());
    clean_data_folder();
    for (const Row& r : rows)
        EXPECT_EQ(std::filesystem::exists(dir / r.name), !r.removed) << r.name;
}

namespace {
// The peak of resident memory since reset_peak_memory, in bytes (VmHWM of /proc/self/status).
u64 peak_memory() {
    // The line looks like "VmHWM:   5120 kB". The label is six characters, stoull skips the blanks
    // and stops at the unit, and 5120 * 1024 gives 5242880 bytes.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    // ADD_FAILURE records the failure and goes on, since the fatal ASSERT macros cannot be used in
    // a function that returns a value.
    ADD_FAILURE() << "no VmHWM";
    return 0;
}
// Writing 5 to clear_refs makes the kernel set the peak back to the current resident size. The
// temporary stream closes at the end of the statement, so the reset has happened on return.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
} // namespace

TEST(Startup, LargeUnlistedSnapshotsAreJudgedByTheirStartAloneAndCleanUpRemovesOrphans) {
    // Three whole snapshots no index lists, 48 MB each (a record and then written data): a
    // start that read them would hold one at a time at least.
    std::filesystem::path dir = *app_data_dir();
    const std::string text = "/virtual/orphans", key = root_key(text);
    std::vector<u8> snap = encode_snap_file(SnapFile{text, 5, Node(text, 0, true, 0)});
    // 48 << 20 is 50331648 bytes, three times the 16 MB of growth allowed below, so reading even
    // one of the files whole would break the limit.
    std::vector<u8> tail(48u << 20, 0x5A);
    for (int at : {5, 6, 7}) {
        std::vector<u8> b = encode_snap_file(SnapFile{text, u64(at), Node(text, 0, true, 0)});
        std::filesystem::path p = dir / fmt::format("snap_{}_{}.bin", key, at);
        ASSERT_TRUE(platform::write_file(p, b.data(), b.size()).ok());
        std::ofstream(p, std::ios::app | std::ios::binary)
            .write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
        // Set after the append, which would otherwise bring the modification time up to the
        // present again.
        test::set_mtime(p, 1'600'000'000);
    }
    tail = {};
    const std::filesystem::path foreign = dir / fmt::format("snap_{}_9.bin", key);
    ASSERT_TRUE(platform::write_file(foreign, snap.data(), snap.size()).ok()); // says 5, named 9
    // Building the files has raised the peak already. The reset takes that out, so the difference
    // measured below is what clean_data_folder adds.
    reset_peak_memory();
    const u64 before = peak_memory();
    clean_data_folder();
    EXPECT_LT(peak_memory() - before, u64{16} << 20);
    for (int at : {5, 6, 7})
        EXPECT_TRUE(std::filesystem::exists(dir / fmt::format("snap_{}_{}.bin", key, at))) << at;
    EXPECT_FALSE(std::filesystem::exists(foreign));

    // Once the folder has an index again (a damaged one was set aside and started afresh),
    // "Clean up now" removes the snapshots it no longer lists, and the set-aside copy.
    SnapIndex::save(text, {text, {{7, false}}});
    const std::filesystem::path aside = dir / fmt::format("idx_{}.bin.damaged", key);
    ASSERT_TRUE(platform::write_file(aside, "x", 1).ok());
    // A second root that gets a snapshot but no index, to show that clean_up_snapshots leaves
    // alone what it cannot check against a list.
    const std::string other_key = root_key("/virtual/no-index");
    const std::filesystem::path unindexed = dir / fmt::format("snap_{}_5.bin", other_key);
    std::vector<u8> o = encode_snap_file(SnapFile{"/virtual/no-index", 5, Node("/x", 0, true, 0)});
    ASSERT_TRUE(platform::write_file(unindexed, o.data(), o.size()).ok());
    test::set_mtime(unindexed, 1'600'000'000);
    clean_up_snapshots(~u64{0});
    EXPECT_FALSE(std::filesystem::exists(dir / fmt::format("snap_{}_5.bin", key)));
    EXPECT_FALSE(std::filesystem::exists(dir / fmt::format("snap_{}_6.bin", key)));
    EXPECT_TRUE(std::filesystem::exists(dir / fmt::format("snap_{}_7.bin", key)));
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_TRUE(std::filesystem::exists(unindexed)); // no index tells what it belongs to
}

TEST(Startup, WindowTitleFromTheMetadata) {
    EXPECT_EQ(window_title(), "Tarnwick 0.10, See where your disk space goes");
}

TEST(PanicLog, AFatalErrorOnAWorkerThreadLeavesItsDescriptionAndABacktrace) {
    test::TempTree t;
    std::filesystem::path folder = t.path("data");
    for (const char* what : {"first failure", "second failure"}) {
        // EXPECT_DEATH runs the block in a child process, so the handler is installed there and
        // the test process survives to read the log from disk. An exception that leaves a thread's
        // function calls std::terminate. The empty pattern accepts whatever the child prints.
        EXPECT_DEATH(
            {
                platform::install_panic_handler(folder);
                std::thread([what] { throw std::runtime_error(what); }).join();
            },
            "");
        std::string log = read_text(folder / "panic.log");
        std::string head = std::string("uncaught exception: ") + what + "\n\n";
        // Both rounds use the same folder. The second log must begin with the second failure, so a
        // new log replaces the earlier one and is not appended to it.
        EXPECT_TRUE(log.starts_with(head)) << log.substr(0, 200);
        EXPECT_GT(log.size(), head.size() + 20); // the backtrace
    }
}

// Width and height are limited separately: on 800x900 the width falls from 1100 to 800 while the
// height keeps its 740. A work area of zero means unknown and must not shrink the window to
// nothing.
TEST(Startup, TheWindowOpensNoLargerThanTheWorkArea) {
    struct Case {
        WindowSize work_area, opens;
    } cases[] = {
        {{0, 0}, {1100, 740}},       // no work area known
        {{1920, 1040}, {1100, 740}}, // room enough
        {{1024, 600}, {1024, 600}},  // a small screen
        {{800, 900}, {800, 740}},    // narrow only
    };
    for (const Case& c : cases)
        EXPECT_EQ(opening_window_size(c.work_area), c.opens)
            << c.work_area.width << "x" << c.work_area.height;
}
