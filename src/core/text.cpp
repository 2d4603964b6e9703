// Text helpers: sizes, counts, ages, durations and cut texts.
#include "core/text.hpp"

#include "base/utf8.hpp"
#include "platform/clock.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>

namespace twk {

std::string size_text(u64 bytes) {
    static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double v = static_cast<double>(bytes);
    std::size_t i = 0;
    while (v >= 1024.0) {
        v /= 1024.0;
        ++i;
    }
    double frac = v - std::trunc(v);
    if (std::fabs(frac) <= 0x1p-52) return fmt::format("{:.0f} {}", v, units[i]);
    // {fmt} rounds the exact binary value, so an exact tie (1.125) goes to the even digit.
    return fmt::format("{:.2f} {}", v, units[i]);
}

std::string signed_size_text(i64 delta) {
    if (delta >= 0) return fmt::format("+{}", size_text(static_cast<u64>(delta)));
    // Two's complement negation in unsigned arithmetic: the most negative value gives 2^63.
    return fmt::format("-{}", size_text(u64{0} - static_cast<u64>(delta)));
}

std::string format_thousands(u64 n) {
    std::string digits = fmt::format("{}", n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ellipsize_end(std::string_view s, std::size_t limit) {
    if (utf8_length(s) <= limit) return std::string(s);
    return fmt::format("{}...", utf8_prefix(s, limit == 0 ? 0 : limit - 1));
}

std::string ellipsize_start(std::string_view s, std::size_t limit) {
    if (utf8_length(s) <= limit) return std::string(s);
    return fmt::format("...{}", utf8_suffix(s, limit == 0 ? 0 : limit - 1));
}

std::string age_text(u64 t, u64 now) {
    u64 secs = t > now ? 0 : now - t;
    u64 days = secs / 86400;
    if (secs < 5'184'000) return fmt::format("{} d", days);
    if (secs < 31'536'000) return fmt::format("{} mo", secs / 2'592'000);
    float years = static_cast<float>(days) / 365.0f;
    return fmt::format("{:.1f} yr", years);
}

std::string elapsed_text(u64 seconds) {
    if (seconds <= 59) return fmt::format("{}s", seconds);
    return fmt::format("{}m {:02}s", seconds / 60, seconds % 60);
}

u64 unix_now() {
    return platform::unix_seconds();
}

std::string upper_case(std::string_view s) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!u_isUWhiteSpace(static_cast<UChar32>(next_scalar(s, next)))) break;
        begin = next;
    }
    // An ASCII byte is a scalar of its own however the bytes before it decode: a last byte that
    // is ASCII and no space ends the text, and the walk to find the end is not needed.
    if (begin < s.size()) {
        const auto last = static_cast<unsigned char>(s.back());
        if (last < 0x80 && !u_isUWhiteSpace(static_cast<UChar32>(last))) return s.substr(begin);
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        bool space = u_isUWhiteSpace(static_cast<UChar32>(next_scalar(s, i)));
        if (!space) end = i;
    }
    return s.substr(begin, end - begin);
}

std::string lower_case(std::string_view s) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string visible_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F; // U+0080 to U+009F
        if (c < 0x20 || c == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            if (c1) ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

bool folders_first_order(bool a_is_folder, std::string_view a_name, bool b_is_folder,
                         std::string_view b_name) {
    if (a_is_folder != b_is_folder) return a_is_folder;
    // std::string compares as unsigned bytes (char_traits<char>::lt), a prefix sorting first.
    return upper_case(a_name) < upper_case(b_name);
}

} // namespace twk
