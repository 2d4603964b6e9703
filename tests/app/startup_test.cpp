#include "app/startup.hpp"
#include "platform/panic.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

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
