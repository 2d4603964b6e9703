#include "app/recent.hpp"
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace twk;

namespace {
RecentEntry folder(const char* p) {
    return RecentEntry::folder(p);
}
std::string file_text() {
    auto bytes = platform::read_file(*recent_file_path());
    return bytes.ok() ? std::string(bytes.value().begin(), bytes.value().end()) : "<missing>";
}
} // namespace

TEST(RecentList, LoadsFoldersAndPairsAndDropsBlankLines) {
    auto list = load_recent("C:\\Data\r\nD:\\A\tD:\\B\r\n\r\n/x/y\n");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], folder("C:\\Data"));
    EXPECT_EQ(list[1], RecentEntry::compare("D:\\A", "D:\\B"));
    EXPECT_EQ(list[2], folder("/x/y"));
    // Only the first TAB splits a pair; nothing is trimmed.
    auto odd = load_recent(" /a\t/b\t/c");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0], RecentEntry::compare(" /a", "/b\t/c"));
}

TEST(RecentList, AddingMovesEqualEntriesToTheFrontAndKeepsTwelve) {
    std::vector<RecentEntry> list;
    add_recent_entry(list, folder("/data/Games"));
    add_recent_entry(list, folder("/data/games")); // case matters: a second entry
    EXPECT_EQ(list.size(), 2u);
    add_recent_entry(list, folder("/data/Games/")); // same path: moves to the front
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], folder("/data/Games"));
    for (int i = 0; i < 20; ++i) add_recent_entry(list, folder(("/f" + std::to_string(i)).c_str()));
    ASSERT_EQ(list.size(), recent_limit);
    EXPECT_EQ(list.front(), folder("/f19"));
    EXPECT_EQ(list.back(), folder("/f8"));
}

TEST(RecentList, SavedTextHasNoTrailingNewlineAndSkipsUnwritablePaths) {
    std::vector<RecentEntry> list = {folder("/a"), RecentEntry::compare("/b", "/c"),
                                     folder("/bad\nname"), RecentEntry::compare("/t\tx", "/y"),
                                     folder("/d")};
    save_recent(list);
    EXPECT_EQ(file_text(), "/a\n/b\t/c\n/d");
    EXPECT_EQ(load_recent(file_text()).size(), 3u);
}

TEST(RecentList, ExistsNeedsEveryPathOfAnEntry) {
    test::TempTree t{{"a/", 0}, {"f.txt", 1}};
    std::vector<RecentEntry> list = {
        RecentEntry::folder(t.path("a")), RecentEntry::folder(t.path("f.txt")),
        RecentEntry::folder(t.path("gone")), RecentEntry::compare(t.path("a"), t.path("gone"))};
    EXPECT_EQ(recent_exists_flags(list), (std::vector<bool>{true, true, false, false}));
}

TEST(RecentList, AMillionLinesKeepOnlyTheEntriesTheListHolds) {
    // The twelve entries the list holds, then over a million other lines (a block of twelve
    // doubled: building a million distinct lines costs the test seconds).
    std::string text, rest;
    for (int i = 0; i < 12; ++i) text += "/f" + std::to_string(i) + "\n";
    for (int i = 0; i < 12; ++i) rest += "/g" + std::to_string(i) + "\n";
    while (rest.size() < 8'000'000) rest += rest;
    text += rest;
    ASSERT_GT(std::count(text.begin(), text.end(), '\n'), 1'000'000);
    std::vector<RecentEntry> list = load_recent(text);
    ASSERT_EQ(list.size(), recent_limit);
    EXPECT_EQ(list.front(), folder("/f0"));
    EXPECT_EQ(list.back(), folder("/f11"));
}

TEST(RecentList, SavedThroughATemporaryFileRenamedOverTheOldOne) {
    save_recent({folder("/old/a"), folder("/old/b")});
    // A link to the old file keeps the old list whole: the new list never goes into it, so a
    // write cut off by a full disk cannot leave half a list.
    std::filesystem::path link = recent_file_path()->parent_path() / "old-recent-link";
    std::filesystem::create_hard_link(*recent_file_path(), link);
    save_recent({folder("/new")});
    EXPECT_EQ(file_text(), "/new");
    auto old = platform::read_file(link);
    ASSERT_TRUE(old.ok());
    EXPECT_EQ(std::string(old.value().begin(), old.value().end()), "/old/a\n/old/b");
    std::filesystem::remove(link);
    for (const auto& e : std::filesystem::directory_iterator(link.parent_path()))
        EXPECT_EQ(e.path().filename(), "recent.txt");
    EXPECT_EQ(read_recent_file(), (std::vector<RecentEntry>{folder("/new")}));
}
