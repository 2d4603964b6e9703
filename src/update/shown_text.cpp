// Escaping and cutting texts from outside.
#include "update/shown_text.hpp"

#include <fmt/format.h>

namespace twk {

// Makes outside text fit for a log line or notice in one pass over its bytes, taking UTF-8 into
// account only for the two-byte C1 controls. The shortening function escapes first and then cuts,
// so its limit applies to what is shown. Other bytes, including backslashes and malformed UTF-8,
// pass through unchanged.
std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // In UTF-8, U+0080 to U+009F are the byte C2 followed by 80 to 9F. The length test comes
        // first so that a C2 at the very end reads nothing beyond the text.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c1) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string unverified_text(std::string_view text) {
    // An escape counts as its written characters: one ESC byte uses four of the 40, and a cut can
    // fall inside an escape.
    std::string escaped = escape_controls(text);
    // Characters are counted by their first bytes, so a cut never splits one.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if ((static_cast<unsigned char>(escaped[i]) & 0xC0) == 0x80) continue;
        // The cut waits for the first byte of character 41, so a text of exactly 40 characters
        // comes back whole and without dots.
        if (chars == unverified_text_chars) {
            escaped.resize(i);
            return escaped + "...";
        }
        ++chars;
    }
    return escaped;
}

} // namespace twk
