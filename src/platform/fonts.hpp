// The system's fonts, for characters the program's own fonts lack (scripts such as Japanese or
// Chinese that DejaVu does not draw).
#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace twk::platform {

// One face of an installed font file and the asked characters it draws.
struct FontFace {
    std::filesystem::path file;
    int index = 0; // the face within a collection (".ttc"); 0 for a single font
    std::vector<char32_t> covers;
};

// Faces of scalable TrueType or OpenType fonts that together draw as many of `chars` as the
// installed fonts can, each character given to the first face chosen that has it, in the order
// of the system's preference. Characters no installed font has are left out. Asks the font
// configuration once per face found, not once per character.
std::vector<FontFace> fonts_covering(std::span<const char32_t> chars);

} // namespace twk::platform
