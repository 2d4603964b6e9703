// Breadcrumbs and typed paths.
#include "app/address.hpp"

#include "base/utf8.hpp"

namespace twk {

namespace {

// Ends the upward walks in this file: a bare root such as "/" has no relative part and a lone
// relative name has no parent path, so both give false. The last comparison stops a path that is
// its own parent from looping forever.
bool has_parent(const std::filesystem::path& p) {
    return p.has_relative_path() && p.has_parent_path() && p.parent_path() != p;
}

std::string trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::vector<AddressCrumb> address_crumbs(const std::filesystem::path& root, const Node& tree,
                                         const IndexPath& index_path) {
    // The chain grows from the scanned folder upwards, "/home/u", "/home", "/", so the loop below
    // reads it backwards to put the file system root first.
    std::vector<std::filesystem::path> chain{root};
    while (has_parent(chain.back())) chain.push_back(chain.back().parent_path());
    std::vector<AddressCrumb> crumbs;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::string label;
        if (has_parent(*it)) {
            label = file_name_or_path(*it);
        } else {
            label = path_text(*it);
            while (label.size() > 1 && (label.back() == '/' || label.back() == '\\'))
                label.pop_back();
            // The Windows rule strips "C:\" to "C:"; the host's root "/" keeps its one character
            // so the crumb has something to click.
        }
        // The last step of the reverse walk is the scanned folder itself. It gets level 0, a place
        // in the loaded tree, while its ancestors lie outside that tree and carry a path instead.
        bool is_root = it == chain.rbegin() + static_cast<std::ptrdiff_t>(chain.size() - 1);
        crumbs.push_back(is_root ? AddressCrumb{label, AddressCrumb::Level{0}}
                                 : AddressCrumb{label, AddressCrumb::Path{*it}});
    }
    const Node* n = &tree;
    for (std::size_t k = 0; k < index_path.size(); ++k) {
        // An index path that no longer fits the tree ends the list at the deepest folder that
        // still resolves.
        if (index_path[k] >= n->children.size()) break;
        n = &n->children[index_path[k]];
        crumbs.push_back({n->name, AddressCrumb::Level{k + 1}});
    }
    return crumbs;
}

std::vector<std::size_t> visible_crumbs(const std::vector<float>& widths, float gap, float ellipsis,
                                        float avail) {
    std::size_t n = widths.size();
    std::vector<std::size_t> out;
    float total = 0;
    for (float w : widths) total += w;
    if (n > 1) total += gap * static_cast<float>(n - 1);
    // The code below needs a first, a last and at least one middle crumb: with fewer than two
    // widths, n - 2 would wrap around.
    if (total <= avail || n < 3) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    // Widths 50, 40, 30, 20, 60 with gap 5, ellipsis 10 and avail 170 total 220, so they do not
    // fit. The fixed part needs 135; crumb 3 brings it to 160, crumb 2 would make 195 and ends the
    // loop. The result is 0, 3, 4.
    float need = ellipsis + gap + widths[0] + widths[n - 1] + 2 * gap;
    std::vector<std::size_t> middle;
    for (std::size_t i = n - 2; i >= 1; --i) {
        need += widths[i] + gap;
        if (need > avail) break;
        middle.push_back(i);
    }
    out.push_back(0);
    for (auto it = middle.rbegin(); it != middle.rend(); ++it) out.push_back(*it);
    out.push_back(n - 1);
    return out;
}

std::string normalize_typed_path(std::string_view text, PathStyle style) {
    char sep = style == PathStyle::Windows ? '\\' : '/';
    std::string out(text);
    for (char& c : out)
        if (c == '>' || (style == PathStyle::Windows && c == '/')) c = sep;
    return out;
}

std::optional<Action>
resolve_typed_path(std::string_view text, const std::filesystem::path& root, const Node& tree,
                   const std::function<bool(const std::filesystem::path&)>& exists,
                   PathStyle style) {
    char sep = style == PathStyle::Windows ? '\\' : '/';
    std::string t = normalize_typed_path(text, style);
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Empty pieces are dropped, so doubled and trailing separators vanish: "a//b/" gives "a" and
    // "b". The last piece sets from to size + 1, which ends the loop.
    while (from <= t.size()) {
        std::size_t at = t.find(sep, from);
        if (at == std::string::npos) at = t.size();
        std::string piece = trim(std::string_view(t).substr(from, at - from));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        from = at + 1;
    }
    // An absolute path stays absolute: its leading root (or a UNC prefix) is kept, and the root
    // alone is a path of its own.
    std::string lead = trim(t);
    bool rooted = !lead.empty() && lead.front() == sep;
    // Without pieces there is nothing to open, except that a separator alone is the root under
    // Posix rules.
    if (pieces.empty() && !(rooted && style == PathStyle::Posix)) return std::nullopt;
    std::string joined;
    if (style == PathStyle::Windows && lead.starts_with("\\\\"))
        joined = "\\\\";
    else if (!lead.empty() && lead.front() == sep)
        joined = std::string(1, sep);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) joined += sep;
        joined += pieces[i];
    }
    // On Windows a bare "C:" means the current folder of that drive, so the separator is added to
    // name its root.
    if (style == PathStyle::Windows && joined.size() == 2 && joined[1] == ':') joined += '\\';

    std::filesystem::path found(joined);
    // Climbs to the nearest ancestor that exists: if "/home/u/nope" is missing but "/home/u"
    // exists, the latter is used. Running out of parents means no action.
    for (;;) {
        if (exists(found)) break;
        if (!has_parent(found)) return std::nullopt;
        found = found.parent_path();
    }

    std::vector<std::string> rc = path_components(root.native(), style);
    std::vector<std::string> fc = path_components(found.native(), style);
    // Whole components are compared, so "/data2" does not count as inside "/data". The size test
    // must come first, because std::equal reads as many entries of fc as rc has.
    bool inside = fc.size() >= rc.size() && std::equal(rc.begin(), rc.end(), fc.begin());
    if (!inside) return act::ScanFolder{found};
    IndexPath positions;
    const Node* n = &tree;
    for (std::size_t i = rc.size(); i < fc.size(); ++i) {
        auto it = std::find_if(n->children.begin(), n->children.end(),
                               [&](const Node& c) { return ascii_iequal(c.name, fc[i]); });
        // The folder exists on disk but the loaded tree has no node for it, so it is scanned
        // afresh.
        if (it == n->children.end()) return act::ScanFolder{found};
        positions.push_back(static_cast<u32>(it - n->children.begin()));
        n = &*it;
    }
    // When the path found is the scanned folder itself, the loop adds nothing and the empty index
    // path stands for the tree's root.
    return act::EnterFolder{positions};
}

} // namespace twk
