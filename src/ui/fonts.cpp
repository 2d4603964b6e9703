// Font atlas construction, with system fonts for the characters DejaVu lacks.
#include "ui/fonts.hpp"

#include "platform/fonts.hpp"
#include "ui/icons.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <vector>

namespace twk {

namespace {

constexpr const char* dejavu_dir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* awesome_path =
    "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";

// Latin, Greek, Cyrillic, punctuation, arrows, maths, box drawing, shapes and symbols.
constexpr ImWchar base_ranges[] = {
    0x0020, 0x024F, // Latin with its extensions
    0x0370, 0x03FF, // Greek
    0x0400, 0x052F, // Cyrillic
    0x1E00, 0x1EFF, // Latin extended additional
    0x2000, 0x206F, // punctuation
    0x20A0, 0x20CF, // currency
    0x2100, 0x214F, // letter-like symbols
    0x2190, 0x21FF, // arrows
    0x2200, 0x22FF, // mathematical operators
    0x2500, 0x257F, // box drawing
    0x25A0, 0x25FF, // geometric shapes
    0x2600, 0x26FF, // symbols
    0x27F0, 0x27FF, // supplemental arrows
    0x2B00, 0x2B0F, // arrows
    0xFFFD, 0xFFFD, 0,
};

bool in_base(char32_t c) {
    for (std::size_t i = 0; base_ranges[i] != 0; i += 2)
        if (c >= base_ranges[i] && c <= base_ranges[i + 1]) return true;
    return false;
}

struct Baked {
    ui::FontStyle style;
    float size;
    ImFont* font;
};

std::vector<Baked> g_fonts;
std::set<ImWchar> g_extra;   // characters seen that the base ranges lack
std::set<ImWchar> g_missing; // noted since the last build

// A system font face merged into every baked font for the characters it draws.
struct Fallback {
    std::string file;
    int index = 0;
    std::vector<ImWchar> ranges; // one range per character, ending in 0
};
std::vector<Fallback> g_fallbacks;
std::vector<ImWchar> g_icon_ranges;

// Sizes each style is baked at; views pick the nearest.
constexpr float regular_sizes[] = {11.0f, 12.0f, 12.5f, 13.0f, 14.0f,
                                   15.0f, 16.0f, 17.0f, 20.0f, 26.0f};
constexpr float bold_sizes[] = {12.0f, 14.0f, 17.0f, 20.0f, 24.0f, 26.0f, 38.0f};

// Above the body size the views draw headings, titles and labels of the program's own: Latin,
// punctuation, arrows and symbols suffice there, which keeps the atlas small. File names are
// drawn at the body size or smaller, where every script range is baked.
constexpr ImWchar large_ranges[] = {0x0020, 0x017F, 0x2010, 0x2027, 0x2190, 0x21FF,
                                    0x25A0, 0x25FF, 0x2690, 0x269F, 0x27F0, 0x27FF,
                                    0x2B00, 0x2B0F, 0xFFFD, 0xFFFD, 0};
constexpr float large_size = 14.5f;
constexpr float mono_sizes[] = {12.0f, 14.0f};
// The oblique face draws only the weak italic of version descriptions, at the body size.
constexpr float italic_sizes[] = {14.0f};

// The installed faces that draw the characters seen, only those characters of each, so the
// atlas stays as small as what is on screen needs.
std::vector<Fallback> fallback_faces(const std::set<ImWchar>& chars) {
    const std::vector<char32_t> wanted(chars.begin(), chars.end());
    std::vector<Fallback> out;
    for (platform::FontFace& face : platform::fonts_covering(wanted)) {
        Fallback f{.file = face.file.string(), .index = face.index};
        for (char32_t c : face.covers) {
            f.ranges.push_back(static_cast<ImWchar>(c));
            f.ranges.push_back(static_cast<ImWchar>(c));
        }
        f.ranges.push_back(0);
        out.push_back(std::move(f));
    }
    return out;
}

void add_family(ImFontAtlas* atlas, const std::string& file, ui::FontStyle style, float size,
                float scale) {
    ImFontConfig cfg;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    cfg.SizePixels = size * scale;
    const ImWchar* ranges = size >= large_size ? large_ranges : base_ranges;
    ImFont* f = atlas->AddFontFromFileTTF(file.c_str(), size * scale, &cfg, ranges);
    if (!f) return;
    if (!g_icon_ranges.empty() && std::filesystem::exists(awesome_path)) {
        ImFontConfig icons;
        icons.MergeMode = true;
        icons.GlyphMinAdvanceX = size * scale;
        icons.PixelSnapH = true;
        atlas->AddFontFromFileTTF(awesome_path, size * scale * 0.9f, &icons, g_icon_ranges.data());
    }
    for (const Fallback& fb : g_fallbacks) {
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontNo = fb.index;
        merge.OversampleH = 1;
        merge.OversampleV = 1;
        atlas->AddFontFromFileTTF(fb.file.c_str(), size * scale, &merge, fb.ranges.data());
    }
    f->Scale = 1.0f / scale;
    g_fonts.push_back({style, size, f});
}

} // namespace

bool build_fonts(float pixels_per_point) {
    float scale = std::max(1.0f, pixels_per_point);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    g_fonts.clear();

    g_icon_ranges.clear();
    for (const IconGlyph& g : icon_table()) {
        g_icon_ranges.push_back(static_cast<ImWchar>(g.glyph));
        g_icon_ranges.push_back(static_cast<ImWchar>(g.glyph));
    }
    g_icon_ranges.push_back(0);

    g_extra.insert(g_missing.begin(), g_missing.end());
    g_missing.clear();
    g_fallbacks = fallback_faces(g_extra);

    std::string dir = dejavu_dir;
    if (!std::filesystem::exists(dir + "DejaVuSans.ttf")) {
        atlas->AddFontDefault();
        return false;
    }
    // The first font added is the toolkit's default: regular at the body size.
    add_family(atlas, dir + "DejaVuSans.ttf", ui::FontStyle::Regular, ui::body_size, scale);
    for (float s : regular_sizes)
        if (s != ui::body_size)
            add_family(atlas, dir + "DejaVuSans.ttf", ui::FontStyle::Regular, s, scale);
    for (float s : bold_sizes)
        add_family(atlas, dir + "DejaVuSans-Bold.ttf", ui::FontStyle::Bold, s, scale);
    for (float s : mono_sizes)
        add_family(atlas, dir + "DejaVuSansMono.ttf", ui::FontStyle::Mono, s, scale);
    // From fonts-dejavu-extra; without it the descriptions are drawn upright.
    if (std::filesystem::exists(dir + "DejaVuSans-Oblique.ttf"))
        for (float s : italic_sizes)
            add_family(atlas, dir + "DejaVuSans-Oblique.ttf", ui::FontStyle::Italic, s, scale);
    return atlas->Build();
}

ImFont* baked_font(ui::FontStyle style, float size) {
    ImFont* best = nullptr;
    float best_d = 1e9f;
    for (const Baked& b : g_fonts) {
        if (b.style != style) continue;
        float d = std::abs(b.size - size);
        if (d < best_d) {
            best_d = d;
            best = b.font;
        }
    }
    return best ? best : ImGui::GetFont();
}

void note_glyphs_used(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t n;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
            c = (char32_t(b & 0x1F) << 6) | char32_t(text[i + 1] & 0x3F);
            n = 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
            c = (char32_t(b & 0x0F) << 12) | (char32_t(text[i + 1] & 0x3F) << 6) |
                char32_t(text[i + 2] & 0x3F);
            n = 3;
        } else {
            ++i;
            continue;
        }
        i += n;
        if (c >= 0xE000 && c <= 0xF8FF) continue; // icon glyphs
        if (!in_base(c) && !g_extra.count(static_cast<ImWchar>(c)))
            g_missing.insert(static_cast<ImWchar>(c));
    }
}

bool fonts_want_rebuild() {
    return !g_missing.empty();
}

} // namespace twk
