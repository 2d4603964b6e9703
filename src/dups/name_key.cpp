// Name keys of quick matching and keep scores of copies.
#include "dups/name_key.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

#include <array>

namespace twk {

namespace {

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
    // U+200B, the zero width space, is not White_Space, so the range stops at U+200A.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The scalar value of the UTF-8 sequence s[at, at + len); U+FFFD for a stray byte.
char32_t decode(std::string_view s, std::size_t at, std::size_t len) {
    // Plain char may be signed, which would turn bytes from 0x80 up into negative numbers.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    switch (len) {
    case 1:
        return b(0) < 0x80 ? b(0) : 0xFFFD;
    case 2:
        // C2 A0 gives (2 << 6) | 0x20 = 0xA0, the no-break space.
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // Four bytes: both trim functions pass a length from 1 to 4.
    default:
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Judges by the lead byte alone. A stray continuation byte counts as a sequence of one, which
// decode turns into U+FFFD, so trimming stops there.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::string_view trim_start(std::string_view s) {
    while (!s.empty()) {
        // A sequence cut off by the end of the text is shortened to the bytes that are left, so
        // decode does not read past them.
        std::size_t len = std::min(sequence_length(static_cast<unsigned char>(s[0])), s.size());
        if (!is_white_space(decode(s, 0, len))) break;
        s.remove_prefix(len);
    }
    return s;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        // Steps back over at most three continuation bytes, the most a UTF-8 sequence has, to find
        // the start of the last character.
        while (start > 0 && s.size() - start < 4 &&
               is_continuation(static_cast<unsigned char>(s[start])))
            --start;
        if (!is_white_space(decode(s, start, s.size() - start))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

// Bytes of multi-byte characters are all 0x80 or above, so they pass unchanged.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True for empty text, so callers test for that first.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && ascii_iequal(s.substr(s.size() - suffix.size()), suffix);
}

// Substrings that mark a path as a likely spare copy, each worth 1000 where it occurs.
constexpr std::array<std::string_view, 14> spare_copy_words{
    "backup", "backups",  "archive", "archives", "temp",  "tmp",       "old",
    "cache",  "$recycle", ".trash",  "copy",     "copie", "duplicate", "_bak",
};

#if defined(__linux__)
// The freedesktop Trash in the home folder counts as "$recycle" does for the Windows bin, so a
// copy in the Trash is never the one kept while the live file is offered for deletion.
constexpr std::array<std::string_view, 1> host_spare_copy_words{"/.local/share/trash/"};
#else
// Empty, so the second word loop of keep_score adds nothing on other systems.
constexpr std::array<std::string_view, 0> host_spare_copy_words{};
#endif

} // namespace

// Strips copy marks from the stem and puts the lowered extension back: "Copy of Report (2).PDF"
// becomes "report.pdf". A stem made only of marks ends up empty, so "(2).jpg" gives ".jpg".
NameKey simplify_file_name(std::string_view name) {
    NameKey out;
    std::string extension;
    std::string_view stem = name;
    std::size_t dot = name.rfind('.');
    // A leading dot, as in ".profile", starts no extension, nor does a dot with a space somewhere
    // after it, as in "Mr. Smith".
    if (dot != std::string_view::npos && dot != 0 &&
        name.substr(dot + 1).find(' ') == std::string_view::npos) {
        extension = "." + ascii_lower(name.substr(dot + 1));
        stem = name.substr(0, dot);
    }
    stem = trim(stem);

    while (stem.size() >= 8 && ascii_iequal(stem.substr(0, 8), "copy of "))
        stem = trim_start(stem.substr(8));

    // Each turn strips one mark from the end, so stacked marks go too: "a - copy (2)" loses "(2)",
    // then " - copy". Every repeat shortens the stem, which ends the loop.
    for (;;) {
        stem = trim_end(stem);
        if (!stem.empty() && stem.back() == ')') {
            std::size_t open = stem.rfind('(');
            if (open != std::string_view::npos) {
                // The text between the brackets: in "a (2)", open is 2 and the size 5, which
                // leaves one character, "2".
                std::string_view inner = trim(stem.substr(open + 1, stem.size() - open - 2));
                if (!inner.empty() && (all_digits(inner) || ascii_iequal(inner, "copy") ||
                                       ascii_iequal(inner, "another copy"))) {
                    stem = stem.substr(0, open);
                    continue;
                }
            }
        } else if (ends_with_ci(stem, " - copy")) {
            // Tested before " copy", which also matches here and would leave "a -" from "a -
            // copy".
            stem.remove_suffix(7);
            continue;
        } else if (ends_with_ci(stem, " copy")) {
            stem.remove_suffix(5);
            continue;
        } else if (std::size_t sep = stem.find_last_of("-_"); sep != std::string_view::npos) {
            std::string_view number = stem.substr(sep + 1);
            if (!number.empty() && all_digits(number)) {
                stem = stem.substr(0, sep);
                // The number may belong to the name itself: "report-2023" and "report-2024" both
                // become "report". The flag marks such a key as less sure.
                out.uncertain = true;
                continue;
            }
        }
        break;
    }
    out.key = ascii_lower(stem) + extension;
    return out;
}

// Copies that look spare score higher, as do deeper and longer paths, while a later mtime lowers
// the score.
double keep_score(const std::filesystem::path& path, u64 mtime) {
    const std::string text = lower_case(path_text(path));
    double words = 0;
    // Each word counts once however often it occurs, but overlapping words add up: a path with
    // "backups" also contains "backup" and gets 2000.
    for (std::string_view w : spare_copy_words)
        if (text.find(w) != std::string::npos) words += 1000;
    for (std::string_view w : host_spare_copy_words)
        if (text.find(w) != std::string::npos) words += 1000;
    double depth = 0;
    // The root counts as a part: "/a/b.txt" has three, which makes 15.
    for (const std::filesystem::path& part : path)
        if (!part.empty() && part != ".") depth += 5;
    const double length = 0.05 * static_cast<double>(text.size());
    const double age = 0.000000001 * static_cast<double>(mtime);
    return ((words + depth) + length) - age;
}

// Pure ASCII names are lowered here byte by byte; a single byte from 0x80 up sends the whole name
// to lower_case.
std::string lower_name(std::string_view name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return lower_case(name);
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace twk
