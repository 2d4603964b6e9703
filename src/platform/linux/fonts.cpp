// Fonts through fontconfig: the best match for a pattern that asks for one character, whose
// character set then serves every other character asked for. Each call loads a configuration of
// its own and frees it again: the library's shared one is never freed, and other libraries of
// the process (the folder chooser's) use it.
#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>

namespace twk::platform {

namespace {

// The toolkit's font reader takes TrueType outlines and OpenType with either outline format.
bool readable_format(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const char* f = reinterpret_cast<const char*>(format);
    return std::strcmp(f, "TrueType") == 0 || std::strcmp(f, "CFF") == 0;
}

// The face fontconfig prefers for `c`, when it has that character.
FcPattern* match_for(FcConfig* config, char32_t c) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSetDestroy(set);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    return font;
}

} // namespace

std::vector<FontFace> fonts_covering(std::span<const char32_t> chars) {
    std::vector<FontFace> out;
    if (chars.empty()) return out;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    std::vector<char32_t> left(chars.begin(), chars.end());
    while (!left.empty()) {
        const char32_t c = left.front();
        FcPattern* font = match_for(config, c);
        FcCharSet* set = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        const bool usable = font && readable_format(font) &&
                            FcPatternGetCharSet(font, FC_CHARSET, 0, &set) == FcResultMatch &&
                            FcCharSetHasChar(set, static_cast<FcChar32>(c)) &&
                            FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch;
        if (!usable) {
            left.erase(left.begin()); // no installed font draws it
        } else {
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            FontFace face{.file = reinterpret_cast<const char*>(file), .index = index};
            std::erase_if(left, [&](char32_t ch) {
                if (!FcCharSetHasChar(set, static_cast<FcChar32>(ch))) return false;
                face.covers.push_back(ch);
                return true;
            });
            out.push_back(std::move(face));
        }
        if (font) FcPatternDestroy(font);
    }
    FcConfigDestroy(config);
    return out;
}

} // namespace twk::platform
