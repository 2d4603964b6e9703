// Component-wise tests on path texts.
#include "dups/path_set.hpp"

namespace twk {

// Reduces paths to one spelling, so ancestor tests become prefix checks and hash lookups.
// text_within and text_before need texts already in that form, while path_within and
// FolderSet::find convert their own input. A lookup climbs the path's parents, so its steps follow
// depth, not set size.
std::string normal_path_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool text_within(std::string_view p, std::string_view folder) {
    if (!p.starts_with(folder)) return false;
    // "/a/bc" starts with "/a/b" but has 'c' next, so it is outside. "/" already ends in the
    // separator and needs its own case.
    return p.size() == folder.size() || folder == "/" || p[folder.size()] == '/';
}

bool text_before(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        // The separator ends a name: the shorter name sorts first.
        if (a[i] == '/') return true;
        // Bytes alone would put "/a-b" before "/a/x", since '-' is below '/'.
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

bool path_within(const std::filesystem::path& p, const std::filesystem::path& folder) {
    return text_within(normal_path_text(p.native()), normal_path_text(folder.native()));
}

namespace {
bool is_normal(std::string_view s) {
    return s.find("//") == std::string_view::npos && (s.size() <= 1 || s.back() != '/');
}
} // namespace

bool FolderSet::find(std::string_view path, bool itself) const {
    if (set_.empty()) return false;
    // The paths the stages build are normal already: no copy for them.
    std::string copy;
    if (!is_normal(path)) copy = normal_path_text(path);
    // An empty copy means the path was normal: converting any other leaves at least "/".
    std::string_view at = copy.empty() ? path : std::string_view(copy);
    if (itself && set_.contains(at)) return true;
    while (!at.empty()) {
        const std::size_t slash = at.rfind('/');
        if (slash == std::string_view::npos) return false;
        // The parent of "/x" is "/"; "/" has none.
        if (at.size() == 1) return false;
        // "/a/b" tries "/a", then "/".
        at = slash == 0 ? at.substr(0, 1) : at.substr(0, slash);
        if (set_.contains(at)) return true;
    }
    return false;
}

} // namespace twk
