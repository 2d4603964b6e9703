// The address bar's logic: the breadcrumb list of a scan view, eliding to a width, and
// resolving a typed path to a view or a new scan. Pure; UI thread.
#pragma once

#include "app/action.hpp"
#include "core/paths.hpp"
#include "scan/node.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace twk {

struct AddressCrumb {
    struct Path {
        std::filesystem::path folder;
    };
    struct Level {
        std::size_t level = 0;
    };
    std::string label;
    std::variant<Path, Level> target;
};

// The root's ancestors (the file system root first), the root itself (level 0), then one crumb
// per step of the index path.
std::vector<AddressCrumb> address_crumbs(const std::filesystem::path& root, const Node& tree,
                                         const IndexPath& index_path);

// Which crumbs to show in `avail` points: all when they fit or there are fewer than three;
// else the first, the last and as many before the last as fit, the hidden run standing right
// after the first. `ellipsis` is the width of "..." and `gap` the space between two crumbs.
std::vector<std::size_t> visible_crumbs(const std::vector<float>& widths, float gap, float ellipsis,
                                        float avail);

// Typed separators made uniform: ">" (and on Windows "/") become the separator.
std::string normalize_typed_path(std::string_view text, PathStyle style = host_path_style);

// What Enter on a typed path does: view a folder of the loaded tree, scan a path, or nothing.
// `exists` answers whether the file system returns metadata for a path.
std::optional<Action>
resolve_typed_path(std::string_view text, const std::filesystem::path& root, const Node& tree,
                   const std::function<bool(const std::filesystem::path&)>& exists,
                   PathStyle style = host_path_style);

} // namespace twk
