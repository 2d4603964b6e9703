// Entry names: which ones may become files of a version, and the components they resolve to.
#include "archive/entry_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace twk;

TEST(EntryNames, SafeNamesAndTheirComponents) {
    using Parts = std::vector<std::string>;
    const std::optional<Parts> unsafe;
    struct Case {
        std::string name;
        std::optional<Parts> parts;
    };
    const Case cases[] = {
        {"a.txt", Parts{"a.txt"}},
        {"sub/b.bin", Parts{"sub", "b.bin"}},
        {"a/../b.txt", Parts{"b.txt"}},
        {"./a//b/./c", Parts{"a", "b", "c"}},
        {"docs/", Parts{"docs"}},
        {"x\\", Parts{"x"}},           // a folder entry, whatever Linux allows in a name
        {"..\\x", unsafe},
        {"a\\..\\b", Parts{"b"}},
        {"x/..", Parts{}},             // the folder itself: never a file
        {".", Parts{}},
        {"", Parts{}},
        {"...", Parts{"..."}},
        {"a..b/..c", Parts{"a..b", "..c"}},
        {"../evil.txt", unsafe},
        {"a/../../b.txt", unsafe},
        {"/abs.txt", unsafe},
        {"\\abs.txt", unsafe},
        {"//server/share/x", unsafe},
        {"\\\\server\\share\\x", unsafe},
        {"C:/x.txt", unsafe},
        {"C:x", unsafe},
        {"z:", unsafe},
        {"1:x", Parts{"1:x"}},         // not a drive letter
        {"a/C:x", Parts{"a", "C:x"}},
        {std::string("a\0b", 3), unsafe},
        {std::string("ok/\0", 4), unsafe},
        {"\xc3\xa9t\xc3\xa9/\xe2\x82\xac", Parts{"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_entry_components(c.name), c.parts) << c.name;
}
