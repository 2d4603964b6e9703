/*
 * Checks the colours and symbols the interface draws with: how a stored preference picks a look,
 * what the palettes hold, how emoji in labels turn into icon glyphs, and whether fixed text
 * colours stand out from their backgrounds. The current palette is kept per thread, so the test
 * that changes it puts the dark one back for the tests that run after it on the same thread.
 */
#include "app/theme.hpp"
#include "support/contrast.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace twk;

// 1 gives the light look and 2 the dark one whatever the system says. 0 follows the system, and so
// do the unknown values 7 and 9, so an odd stored byte still gives a usable look.
TEST(Theme, PreferenceResolvesAgainstTheSystemOnlyForSystem) {
    struct Case {
        u8 pref;
        bool system_light;
        bool light;
    } cases[] = {{0, true, true},  {0, false, false}, {1, false, true},
                 {2, true, false}, {7, true, true},   {9, false, false}};
    for (const Case& c : cases) EXPECT_EQ(resolve_theme(c.pref, c.system_light), c.light);
}

TEST(Theme, PalettesAndTheUnwrittenSlot) {
    EXPECT_EQ(dark_palette().bg, rgb(24, 25, 29));
    EXPECT_EQ(light_palette().accent, rgb(33, 124, 146));
    // Colours are stored premultiplied: white at alpha 16 becomes 255 * 16 / 255 = 16 in each
    // channel.
    EXPECT_EQ(dark_palette().row_tint, (Rgba{16, 16, 16, 16}));
    EXPECT_TRUE(light_palette().is_light);
    // The translucent row tint is white at alpha 16 in straight alpha.
    EXPECT_EQ(unpremultiply(dark_palette().row_tint), (Rgba{255, 255, 255, 16}));
    EXPECT_EQ(unpremultiply(light_palette().row_tint), (Rgba{0, 0, 0, 18}));
    // A thread that never wrote its slot sees the dark palette.
    set_palette(light_palette());
    // Starts as true, so the check below passes only if the thread ran and found a dark palette.
    // The join makes the value ready to read.
    bool other_light = true;
    std::thread([&] { other_light = palette().is_light; }).join();
    EXPECT_FALSE(other_light);
    EXPECT_TRUE(palette().is_light);
    set_palette(dark_palette());
}

TEST(Icons, EmojiBecomeFontAwesomeGlyphsAndTextsStayAsWritten) {
    EXPECT_EQ(icon_text("\U0001F4C2  Reveal"), "\uF07C  Reveal");
    // The variation selector U+FE0F after the emoji disappears with it; left in place it would be
    // a stray character between the glyph and the text.
    EXPECT_EQ(icon_text("\U0001F5D1\uFE0F bin"), "\uF1F8 bin");
    EXPECT_EQ(icon_text("plain \u2192 text"), "plain \u2192 text");
    EXPECT_EQ(icon_text("\U0001F600"), "\uFFFD"); // unmapped characters above U+FFFF
    // U+2795 is replaced although it lies below U+FFFF, so the range alone does not decide. U+27F3
    // and the ellipsis have no mapping and stay.
    EXPECT_EQ(icon_text("\u2795  Mark \u27F3 \u2026"), "\uF067  Mark \u27F3 \u2026");
    for (const char* emoji : {"\U0001F4C2", "\U0001F4C1", "\U0001F4C4", "\U0001F5D1", "\U0001F5B4",
                              "\U0001F50D", "\U0001F4F8", "\U0001F558", "\U0001F552"})
        EXPECT_NE(icon_text(emoji), "\uFFFD") << emoji;
}

// Five colours on two backgrounds in each of the two looks make 20 pairs, and each must reach a
// contrast of 4.5.
TEST(Theme, EveryFixedTextColourReadsOnBothBackgroundsOfItsLook) {
    for (bool light : {false, true}) {
        const Palette p = palette_for(light);
        const TextColours t = text_colours(light);
        const std::pair<const char*, Rgba> colours[] = {{"side A", t.side_a},
                                                        {"side B", t.side_b},
                                                        {"keep", t.keep},
                                                        {"error", t.error},
                                                        {"failed move", t.failed_move}};
        for (const auto& [name, c] : colours)
            for (Rgba background : {p.bg, p.surface})
                EXPECT_GE(test::contrast_ratio(c, background), 4.5) << name << " light " << light;
    }
}
