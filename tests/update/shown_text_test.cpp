// Texts from outside as the update check logs and shows them.
#include "update/shown_text.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(ShownText, ControlCharactersAreWrittenOutAndUnverifiedTextsCut) {
    // n letters and a tail, appended in place: GCC 12's bounds warning misfires at -O2 on
    // concatenations of temporary strings.
    auto v = [](std::size_t n, const char* tail = "") {
        std::string s(n, 'v');
        s += tail;
        return s;
    };
    struct Case {
        std::string text, escaped, unverified;
    } cases[] = {
        {"1.2.3", "1.2.3", "1.2.3"},
        {"a\nb\rc\td", "a\\nb\\rc\\td", "a\\nb\\rc\\td"},
        {"\x1b[31m\x7f", "\\x1b[31m\\x7f", "\\x1b[31m\\x7f"},
        // C1 controls are two bytes in UTF-8; other characters pass whole.
        {"x\xc2\x85y\xc2\xa0\xc3\xa9", "x\\u0085y\xc2\xa0\xc3\xa9", "x\\u0085y\xc2\xa0\xc3\xa9"},
        {v(40), v(40), v(40)},
        {v(41), v(41), v(40, "...")},
        // Counted in characters, so a cut never splits one.
        {v(39, "\xc3\xa9\xc3\xa9"), v(39, "\xc3\xa9\xc3\xa9"),
         v(39, "\xc3\xa9...")},
        // The escapes count as what they show.
        {v(38, "\n"), v(38, "\\n"), v(38, "\\n")},
        {v(39, "\n"), v(39, "\\n"), v(39, "\\...")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_controls(c.text), c.escaped) << c.text;
        EXPECT_EQ(unverified_text(c.text), c.unverified) << c.text;
    }
}
