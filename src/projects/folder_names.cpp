// Version folder names.
#include "projects/folder_names.hpp"

#include "base/utf8.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace twk {

namespace {

void replace_all(std::string& s, std::string_view what, std::string_view with) {
    // The search resumes behind the inserted text. A `with` that contains `what` is therefore not
    // replaced again, and the loop ends.
    for (std::size_t at = s.find(what); at != std::string::npos;
         at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string naming_pattern(const Project& project) {
    std::string_view p = trim_white_space(project.naming);
    return std::string(p.empty() ? default_naming_pattern : p);
}

std::string replace_forbidden_chars(std::string_view text) {
    // Every forbidden character is ASCII, and no byte of a multi-byte UTF-8 sequence is: a
    // walk over the bytes is a walk over the characters.
    std::string out(text);
    for (char& c : out) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '\0':
            c = '-';
            break;
        default:
            break;
        }
    }
    return out;
}

std::string version_folder_name(std::string_view pattern, std::string_view name,
                                std::string_view label) {
    const std::string_view version = trim_white_space(label);
    std::string out;
    if (pattern.find("{version}") != std::string_view::npos) {
        out = std::string(pattern);
        replace_all(out, "{name}", name);
        replace_all(out, "{version}", version);
    } else {
        out = fmt::format("{}.{}", trim_white_space(name), version);
    }
    // This runs after the parts are put in, so a "/" from the pattern, the name or the label
    // cannot turn the result into a path of several folders.
    out = replace_forbidden_chars(out);
    std::string_view t = trim_white_space(out);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    // Removing the dots can uncover white space: "Game ." becomes "Game " and then "Game".
    t = trim_white_space(t);
    return t.empty() ? std::string("version") : std::string(t);
}

std::string next_version_label(std::string_view label) {
    const std::string_view t = trim_white_space(label);
    if (t.empty()) return "1";
    // The scan runs from the back, so text after the number is kept: for "1.9b" end is 3 and begin
    // becomes 2, the run is "9", and the result is "1.10b".
    std::size_t end = t.size();
    while (end > 0 && !is_digit(t[end - 1])) --end;
    if (end == 0) return fmt::format("{}.1", t);
    std::size_t begin = end;
    while (begin > 0 && is_digit(t[begin - 1])) --begin;
    const std::string_view run = t.substr(begin, end - begin);
    u64 n = 0;
    const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), n);
    // from_chars reports a run that does not fit, and the largest u64 is refused because adding 1
    // would wrap to 0.
    const u64 next =
        ec == std::errc() && ptr == run.data() + run.size() && n != std::numeric_limits<u64>::max()
            ? n + 1
            : 1;
    std::string digits = std::to_string(next);
    // Zeros are only added, never cut: "99" grows to "100", while a run that starts again at 1 is
    // filled up to its old width.
    if (digits.size() < run.size()) digits.insert(0, run.size() - digits.size(), '0');
    return fmt::format("{}{}{}", t.substr(0, begin), digits, t.substr(end));
}

bool name_taken(const std::filesystem::path& project_folder, const Project& project,
                std::string_view name) {
    // The entry itself: a link, dangling or not, takes the name as much as a folder does. An
    // entry that cannot be looked at counts as there.
    errno = 0;
    // errno is cleared first because it is read when no status comes back, and a value left by an
    // earlier call could make a free name look taken. ENOENT and ENOTDIR mean that nothing is
    // there.
    if (platform::entry_status(project_folder / std::filesystem::path(std::string(name))) ||
        (errno != 0 && errno != ENOENT && errno != ENOTDIR))
        return true;
    // A version's dir_name stays reserved even when no entry of that name is on disk.
    for (const Version& v : project.versions)
        if (ascii_iequal(v.dir_name, name)) return true;
    return false;
}

std::string unique_folder_name(const std::filesystem::path& project_folder, const Project& project,
                               std::string_view base) {
    if (!name_taken(project_folder, project, base)) return std::string(base);
    for (u64 n = 2;; ++n) {
        // The number is always added to `base`, not to the last candidate, so "Game.1" leads to
        // "Game.1 (2)" and then "Game.1 (3)".
        std::string candidate = fmt::format("{} ({})", base, n);
        if (!name_taken(project_folder, project, candidate)) return candidate;
    }
}

} // namespace twk
