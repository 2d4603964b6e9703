// The system's fonts for characters the program's own lack, through the font configuration.
#include "platform/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace twk;

namespace {

std::vector<char32_t> covered(const std::vector<platform::FontFace>& faces) {
    std::vector<char32_t> out;
    for (const platform::FontFace& f : faces) {
        EXPECT_TRUE(std::filesystem::exists(f.file)) << f.file;
        out.insert(out.end(), f.covers.begin(), f.covers.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(Fonts, EachCharacterGoesToOneInstalledFaceThatDrawsIt) {
    // Latin and Cyrillic from any font; Japanese and Chinese from the CJK font the setup
    // installs; a character of the last private plane from none.
    const std::vector<char32_t> asked = {U'A',      U'\u0416', U'\u65e5',
                                         U'\u6587', U'\u3042', U'\U0010FFFD'};
    const std::vector<platform::FontFace> faces = platform::fonts_covering(asked);
    EXPECT_EQ(covered(faces),
              (std::vector<char32_t>{U'A', U'\u0416', U'\u3042', U'\u6587', U'\u65e5'}));
    // One face serves all the characters it has: fewer faces than characters.
    EXPECT_LT(faces.size(), 5u);
    EXPECT_TRUE(platform::fonts_covering({}).empty());
}
