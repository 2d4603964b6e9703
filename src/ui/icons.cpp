// Emoji to Font Awesome glyphs.
#include "ui/icons.hpp"

#include <array>

namespace twk {

namespace {
constexpr std::array<IconGlyph, 12> table = {{
    {U'\U0001F4C2', U'\uF07C'}, // open folder
    {U'\U0001F4C1', U'\uF07B'}, // folder
    {U'\U0001F4C4', U'\uF15B'}, // file
    {U'\U0001F5D1', U'\uF1F8'}, // wastebasket
    {U'\U0001F5B4', U'\uF0A0'}, // hard disk
    {U'\U0001F50D', U'\uF002'}, // magnifier
    {U'\U0001F4F8', U'\uF030'}, // camera with flash
    {U'\U0001F4F7', U'\uF030'}, // camera
    {U'\U0001F558', U'\uF017'}, // clock at nine
    {U'\U0001F552', U'\uF017'}, // clock at three
    {U'\U0001F504', U'\uF021'}, // arrows in a circle
    {U'\u2795', U'\uF067'},     // heavy plus sign: in no installed text font
}};

// The glyph of a mapped character, or nothing.
const IconGlyph* mapped(char32_t c) {
    for (const IconGlyph& g : table)
        if (g.emoji == c) return &g;
    return nullptr;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::span<const IconGlyph> icon_table() {
    return table;
}

std::string icon_text(std::string_view text) {
    // Fast path: only 4-byte sequences, U+FE0F (EF B8 8F) and the mapped characters of the
    // U+2000 block (E2 ..) need work.
    bool plain = true;
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        if (b >= 0xF0 || b == 0xEF || b == 0xE2) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(text);

    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF0 && i + 3 < text.size()) {
            char32_t c = (char32_t(b & 0x07) << 18) | (char32_t(text[i + 1] & 0x3F) << 12) |
                         (char32_t(text[i + 2] & 0x3F) << 6) | char32_t(text[i + 3] & 0x3F);
            const IconGlyph* g = mapped(c);
            append_utf8(out, g ? g->glyph : U'\uFFFD');
            i += 4;
            continue;
        }
        if (b == 0xE2 && i + 2 < text.size()) {
            char32_t c = (char32_t(b & 0x0F) << 12) | (char32_t(text[i + 1] & 0x3F) << 6) |
                         char32_t(text[i + 2] & 0x3F);
            if (const IconGlyph* g = mapped(c)) {
                append_utf8(out, g->glyph);
                i += 3;
                continue;
            }
        }
        if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB8 &&
            static_cast<unsigned char>(text[i + 2]) == 0x8F) {
            i += 3; // variation selector 16: drawn as nothing
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

} // namespace twk
