// Top items: the rows of the side list of the viewed folder's biggest children, with their
// swatch colours, sizes and shares, and the small cache the panel keeps of them.
// Pure functions on plain values; the panel calls them on the UI thread.
#pragma once

#include "base/color.hpp"
#include "base/types.hpp"
#include "scan/node.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// Only the biggest children are listed; the heading's total still counts the whole folder.
inline constexpr std::size_t top_items_limit = 60;

// One child of the viewed folder.
struct TopItemRow {
    IndexPath path{};   // the viewed folder's index path followed by the child's position
    std::string name{}; // the child's name, for the hover slot and the selection
    // The row's widget identity: the child's name on disk, unique in its folder; a name that a
    // snapshot holds twice (as text, bytes that were not UTF-8 replaced alike) gets "/2", "/3"
    // after it, which no name can contain.
    std::string key{};
    std::string label{}; // "📁 name" or "📄 name"
    std::string size_label{};
    u64 size = 0;
    bool is_dir = false;
    Rgba swatch{};
    float share = 0; // of the viewed folder's size, within 0..1
    bool operator==(const TopItemRow&) const = default;
};

struct TopItems {
    std::string total{}; // "{} total" of the viewed folder's size
    std::vector<TopItemRow> rows{};
    bool operator==(const TopItems&) const = default;
};

// The chart colour of the child at `position`, lightened halfway towards white in the light
// theme so that it reads on a white background.
Rgba top_item_swatch(std::size_t position, bool light);

// The rows of the folder at `viewed` (its first top_items_limit children, in the tree's order,
// which is largest first); nothing when the index path no longer leads to a node.
std::optional<TopItems> top_item_rows(const Node& root, const IndexPath& viewed, bool light);

// The panel's cache. The rows depend on the tree, the viewed folder and the theme, so they are
// rebuilt when any of these differs from what they were built from. The frame must change the
// generation whenever the tree it passes changes in place or is replaced at the same address.
// UI thread only.
struct TopItemsState {
    u64 built_generation = 0;
    const Node* built_tree = nullptr; // identity only; never read through
    IndexPath built_path{};
    bool built_light = false;
    std::optional<TopItems> items{};
    // A row entered from the keyboard: the folder whose rows take the focus once they are shown,
    // so the keyboard goes on among the rows instead of starting again at the menu.
    std::optional<IndexPath> focus_rows_of{};
    int focus_wait_frames = 0;
};

// Brings the cache up to date; returns whether it rebuilt the rows.
bool refresh_top_items(TopItemsState& state, const Node& root, const IndexPath& viewed,
                       u64 generation, bool light);

} // namespace twk
