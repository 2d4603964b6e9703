// appinfo::lookup.
#include "core/key_value.hpp"

namespace twk::appinfo {

namespace {
std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}
} // namespace

std::optional<std::string_view> lookup(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // On the last line `nl` is npos: `substr` above has then taken all that is left, and the
        // empty text ends the loop.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        // The first "=" splits the line, so a value may hold others: `a = b=c` gives `b=c`.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim(line.substr(0, eq)) != key) continue;
        std::string_view value = trim(line.substr(eq + 1));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        // A view into the caller's text, valid only as long as that text is.
        return value;
    }
    return std::nullopt;
}

} // namespace twk::appinfo
