// Path texts and sets of folders for the duplicate stages' ancestor tests. Paths compare
// component by component and case-sensitively: the texts are brought to one form first
// (repeated separators as one, no trailing separator), in which a text prefix that ends at a
// separator is a component prefix. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace twk {

// `s` with repeated "/" as one and no trailing "/" ("/" itself stays).
std::string normal_path_text(std::string_view s);

// True when the normal text `p` equals the normal text `folder` or lies inside it.
bool text_within(std::string_view p, std::string_view folder);

// Component order of two normal texts: a name is compared by its bytes, and a path that is the
// start of the other sorts first.
bool text_before(std::string_view a, std::string_view b);

// True when `p` equals `folder` or lies inside it.
bool path_within(const std::filesystem::path& p, const std::filesystem::path& folder);

// A set of folders, asked whether a path lies in one of them.
class FolderSet {
public:
    // Path texts (a path's native()).
    void insert(std::string_view path) { set_.insert(normal_path_text(path)); }
    bool empty() const { return set_.empty(); }

    // True when a folder of the set is `path` itself or lies above it.
    bool covers(std::string_view path) const { return find(path, true); }
    // True when a folder of the set lies above `path` (its parent, the parent's parent, ...).
    bool has_ancestor_of(std::string_view path) const { return find(path, false); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    bool find(std::string_view path, bool itself) const;

    std::unordered_set<std::string, Hash, std::equal_to<>> set_;
};

} // namespace twk
