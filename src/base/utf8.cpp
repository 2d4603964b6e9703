// UTF-8 validation and cutting, with the maximal-subpart rule for replacement characters.
#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace twk {

namespace {

// The position of the first byte from `i` on that is not ASCII (or the end), eight bytes at a
// time: a text sample is mostly ASCII, and a byte-by-byte loop spent over three instructions on
// each of its bytes.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

// Length of the valid sequence starting at s[i], or 0 when it is invalid; `bad` then holds the
// length of the maximal invalid subpart to replace (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        unsigned char x = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (x < l || x > h) {
            bad = k;
            return 0;
        }
    }
    return need;
}

} // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0, bad = 0;
    while ((i = skip_ascii(s, i)) < s.size()) {
        std::size_t n = sequence_length(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool is_valid_utf8_prefix(std::string_view s) {
    std::size_t i = 0, bad = 0;
    while ((i = skip_ascii(s, i)) < s.size()) {
        std::size_t n = sequence_length(s, i, bad);
        if (n == 0) {
            // Only a sequence whose lead byte is sound and whose invalid part reaches the end
            // was cut rather than broken.
            unsigned char lead = static_cast<unsigned char>(s[i]);
            return lead >= 0xC2 && lead <= 0xF4 && i + bad == s.size();
        }
        i += n;
    }
    return true;
}

char32_t next_scalar(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t bad = 0;
    std::size_t n = sequence_length(s, i, bad);
    if (n == 0) {
        i += bad;
        return U'\uFFFD';
    }
    char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        std::size_t n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {
char ascii_fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_fold(a[i]) != ascii_fold(b[i])) return false;
    return true;
}

std::string ascii_lower_case(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_fold(c);
    return out;
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t utf8_offset(std::string_view s, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return s.size();
}

std::string_view utf8_prefix(std::string_view s, std::size_t chars) {
    return s.substr(0, utf8_offset(s, chars));
}

std::string_view utf8_suffix(std::string_view s, std::size_t chars) {
    std::size_t total = utf8_length(s);
    if (chars >= total) return s;
    return s.substr(utf8_offset(s, total - chars));
}

} // namespace twk
