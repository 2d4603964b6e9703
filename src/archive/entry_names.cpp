// Entry names to path components.
#include "archive/entry_names.hpp"

namespace twk {

std::optional<std::vector<std::string>> safe_entry_components(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (!name.empty() && separator(name.front())) return std::nullopt;
    // A drive letter, with or without a separator after it: "C:x" is relative to the drive's
    // current folder, which is no part of the version either.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !separator(name[end])) ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

} // namespace twk
