// Texts from outside as the update check logs and shows them.
#include "update/shown_text.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(ShownText, ControlCharactersAreWrittenOutAndUnverifiedTextsCut) {
    struct Case {
        std::string text, escaped, unverified;
    } cases[] = {
        {"1.2.3", "1.2.3", "1.2.3"},
        {"a\nb\rc\td", "a\\nb\\rc\\td", "a\\nb\\rc\\td"},
        {"\x1b[31m\x7f", "\\x1b[31m\\x7f", "\\x1b[31m\\x7f"},
        // C1 controls are two bytes in UTF-8; other characters pass whole.
        {"x\xc2\x85y\xc2\xa0\xc3\xa9", "x\\u0085y\xc2\xa0\xc3\xa9", "x\\u0085y\xc2\xa0\xc3\xa9"},
        {std::string(40, 'v'), std::string(40, 'v'), std::string(40, 'v')},
        {std::string(41, 'v'), std::string(41, 'v'), std::string(40, 'v') + "..."},
        // Counted in characters, so a cut never splits one.
        {std::string(39, 'v') + "\xc3\xa9\xc3\xa9", std::string(39, 'v') + "\xc3\xa9\xc3\xa9",
         std::string(39, 'v') + "\xc3\xa9..."},
        // The escapes count as what they show.
        {std::string(38, 'v') + "\n", std::string(38, 'v') + "\\n", std::string(38, 'v') + "\\n"},
        {std::string(39, 'v') + "\n", std::string(39, 'v') + "\\n", std::string(39, 'v') + "\\..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_controls(c.text), c.escaped) << c.text;
        EXPECT_EQ(unverified_text(c.text), c.unverified) << c.text;
    }
}
