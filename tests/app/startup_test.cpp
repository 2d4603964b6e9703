#include "app/startup.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "platform/panic.hpp"
#include "scan/snapshot_files.hpp"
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
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(Startup, TheOldDataFolderMovesOnlyWhenTheNewOneIsAbsent) {
    test::TempTree t{{"Brenlow/settings.bin", 26}};
    move_legacy_data_folder(t.root);
    EXPECT_FALSE(std::filesystem::exists(t.path("Brenlow")));
    EXPECT_EQ(std::filesystem::file_size(t.path("Tarnwick/settings.bin")), 26u);

    test::TempTree both{{"Brenlow/a", 1}, {"Tarnwick/b", 2}};
    move_legacy_data_folder(both.root);
    EXPECT_TRUE(std::filesystem::exists(both.path("Brenlow/a")));
    EXPECT_FALSE(std::filesystem::exists(both.path("Tarnwick/a")));
}

TEST(Startup, TheDataFolderLosesWhatSavesCutOffByAnEarlierRunLeft) {
    // A process that has ended: its temporary files can never be renamed any more.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string gone = fmt::format(".tmp-{}-3", child),
                      running = fmt::format(".tmp-{}-0", getpid());

    std::filesystem::path dir = *app_data_dir();
    SnapFile whole{"/virtual/a", 5, Node("/virtual/a", 0, true, 0)};
    std::vector<u8> snap = encode_snap_file(whole), cut(snap.begin(), snap.end() - 1);
    const std::string key = root_key("/virtual/a");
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
    for (const Row& r : rows)
        ASSERT_TRUE(platform::write_file(dir / r.name, r.bytes.data(), r.bytes.size()).ok());
    clean_data_folder();
    for (const Row& r : rows)
        EXPECT_EQ(std::filesystem::exists(dir / r.name), !r.removed) << r.name;
}

TEST(Startup, WindowTitleFromTheMetadata) {
    EXPECT_EQ(window_title(), "Tarnwick 0.10, See where your disk space goes");
}

TEST(PanicLog, AFatalErrorOnAWorkerThreadLeavesItsDescriptionAndABacktrace) {
    test::TempTree t;
    std::filesystem::path folder = t.path("data");
    for (const char* what : {"first failure", "second failure"}) {
        EXPECT_DEATH(
            {
                platform::install_panic_handler(folder);
                std::thread([what] { throw std::runtime_error(what); }).join();
            },
            "");
        std::string log = read_text(folder / "panic.log");
        std::string head = std::string("uncaught exception: ") + what + "\n\n";
        EXPECT_TRUE(log.starts_with(head)) << log.substr(0, 200);
        EXPECT_GT(log.size(), head.size() + 20); // the backtrace
    }
}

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
