// Path texts under the host rule and the Windows rule.
#include "core/paths.hpp"

#include "base/utf8.hpp"
#include "core/text.hpp"
#include "platform/dirs.hpp"

#include <algorithm>

namespace twk {

namespace {

bool is_sep(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

std::string_view root_text(PathStyle style) {
    return style == PathStyle::Windows ? "\\" : "/";
}

// Length of the Windows prefix at the start of s (0 when there is none).
std::size_t windows_prefix_length(std::string_view s) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    auto skip_component = [&](std::size_t i) {
        while (i < s.size() && !sep(s[i])) ++i;
        return i;
    };
    // Only backslashes open this form; `//?/x` goes on to the server and share branch below.
    if (s.size() >= 4 && s[0] == '\\' && s[1] == '\\' && (s[2] == '?' || s[2] == '.') &&
        s[3] == '\\') {
        // Verbatim (\\?\...) and device (\\.\...) prefixes; \\?\UNC\server\share takes two more.
        std::size_t i = skip_component(4);
        if (s[2] == '?' && s.substr(4, i - 4) == "UNC") {
            // Steps over one separator and the server, then over another and the share:
            // `\\?\UNC\srv\share\x` gives 17, the end of `share`. At the end of the text `i` stays
            // where it is, so `skip_component` never starts beyond it.
            i = skip_component(i + 1 <= s.size() ? i + 1 : i);
            i = skip_component(i + 1 <= s.size() ? i + 1 : i);
        }
        return i;
    }
    if (s.size() >= 2 && sep(s[0]) && sep(s[1])) {
        // \\server\share
        std::size_t i = skip_component(2);
        // Two separators with no server name after them are no prefix; path_components then reads
        // them as a root.
        if (i == 2) return 0;
        return skip_component(i + 1 <= s.size() ? i + 1 : i);
    }
    // The prefix is the letter and the colon alone. In `C:\x` the separator after them becomes a
    // root component of its own, while `C:x` has no root.
    if (s.size() >= 2 && s[1] == ':' &&
        ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        return 2;
    return 0;
}

} // namespace

std::optional<std::filesystem::path> app_data_dir() {
    std::optional<std::filesystem::path> home = platform::user_data_home();
    if (!home) return std::nullopt;
    return *home / "Tarnwick";
}

std::string os_string_to_string(std::string_view os) {
    return lossy_utf8(os);
}

std::string path_text(const std::filesystem::path& p) {
    return lossy_utf8(p.native());
}

std::string file_name_or_path(const std::filesystem::path& p) {
    std::string text = path_text(p);
    std::vector<std::string> parts = path_components(text);
    if (!parts.empty()) {
        const std::string& last = parts.back();
        bool normal = last != "." && last != ".." && last != root_text(host_path_style);
        if (normal) return last;
    }
    return text;
}

std::string last_path_segment(std::string_view s, PathStyle style) {
    std::size_t end = s.size();
    while (end > 0 && is_sep(s[end - 1], style)) --end;
    std::string_view trimmed = s.substr(0, end);
    std::size_t start = trimmed.size();
    while (start > 0 && !is_sep(trimmed[start - 1], style)) --start;
    std::string_view part = trimmed.substr(start);
    if (part.empty()) return std::string(s);
    return std::string(part);
}

std::string shorten_path(std::string_view s, std::size_t limit, PathStyle style) {
    if (utf8_length(s) <= limit) return std::string(s);
    // Under the Windows rule one backslash anywhere makes it the only separator looked for; a text
    // with slashes alone is split at those and joined with them again.
    char sep = style == PathStyle::Windows && s.find('\\') != std::string_view::npos ? '\\' : '/';
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = s.find(sep, from);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(from));
            break;
        }
        parts.push_back(s.substr(from, at - from));
        from = at + 1;
    }
    // Signed widths: a limit below the margins must not wrap around.
    const i64 n = static_cast<i64>(limit);
    const i64 last_len = static_cast<i64>(utf8_length(parts.back()));
    // The 5 is the width of `\...\`. With fewer than three parts there is no middle to drop, and
    // with a long last part no room for a head, so the text is cut as a whole instead.
    if (parts.size() < 3 || last_len >= n - 5) return ellipsize_start(s, limit);

    const i64 budget = n - last_len - 5;
    std::string head;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string candidate =
            head.empty() ? std::string(parts[i]) : head + sep + std::string(parts[i]);
        if (static_cast<i64>(utf8_length(candidate)) > budget) break;
        head = std::move(candidate);
    }
    // A first part wider than the budget is kept whole, so the result can be longer than `limit`.
    if (head.empty()) head = std::string(parts.front());
    std::string out = head;
    out += sep;
    out += "...";
    out += sep;
    out += parts.back();
    return out;
}

std::filesystem::path join_slash_path(const std::filesystem::path& base, std::string_view rel) {
    std::filesystem::path out = base;
    std::size_t from = 0;
    while (from <= rel.size()) {
        std::size_t at = rel.find('/', from);
        if (at == std::string_view::npos) at = rel.size();
        // A piece holds no slash, so `/=` never meets an absolute path that would replace `out`. A
        // ".." piece is joined as it stands; whether the result is still below `base` is for
        // path_lies_inside to say.
        if (at > from) out /= std::string(rel.substr(from, at - from));
        // After the last piece this is one more than the size, which ends the loop; an empty `rel`
        // leaves `base` as it was.
        from = at + 1;
    }
    return out;
}

// Compares texts only, without asking the file system, so links are not resolved. Whole components
// are compared: `/a/bc` does not lie inside `/a/b`.
bool path_lies_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    std::vector<std::string> p = path_components(path.native());
    std::vector<std::string> r = path_components(root.native());
    // The size test comes first because `std::equal` reads as many components of `p` as `r` has.
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return false;
    // A later ".." could climb out again: `/a/b/../../c` begins with `/a/b` and is still refused.
    return std::none_of(p.begin() + static_cast<std::ptrdiff_t>(r.size()), p.end(),
                        [](const std::string& c) { return c == ".."; });
}

std::vector<std::string> path_components(std::string_view s, PathStyle style) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (style == PathStyle::Windows) {
        i = windows_prefix_length(s);
        if (i > 0) out.emplace_back(s.substr(0, i));
    }
    if (i < s.size() && is_sep(s[i], style)) {
        // The root gets one spelling whichever separator the text used, so under the Windows rule
        // `C:/a` and `C:\a` have equal components.
        out.emplace_back(root_text(style));
        while (i < s.size() && is_sep(s[i], style)) ++i;
    }
    while (i < s.size()) {
        std::size_t start = i;
        while (i < s.size() && !is_sep(s[i], style)) ++i;
        std::string_view part = s.substr(start, i - start);
        // "." vanishes except as the very first component of a relative path.
        if (!part.empty() && !(part == "." && !out.empty())) out.emplace_back(part);
        while (i < s.size() && is_sep(s[i], style)) ++i;
    }
    return out;
}

bool paths_equal(std::string_view a, std::string_view b, PathStyle style) {
    return path_components(a, style) == path_components(b, style);
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    return paths_equal(std::string_view(a.native()), std::string_view(b.native()));
}

bool path_starts_with_ci(std::string_view path, std::string_view prefix, PathStyle style) {
    std::vector<std::string> p = path_components(path, style);
    std::vector<std::string> q = path_components(prefix, style);
    // A longer prefix cannot match, and the loop below may then index `p` by `q`'s length. An
    // empty prefix has no components and matches every path.
    if (q.size() > p.size()) return false;
    for (std::size_t i = 0; i < q.size(); ++i) {
        bool same = style == PathStyle::Windows ? ascii_iequal(p[i], q[i]) : p[i] == q[i];
        if (!same) return false;
    }
    return true;
}

} // namespace twk
