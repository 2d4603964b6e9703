// Top items rows and their cache.
#include "scan/top_items.hpp"

#include "core/text.hpp"
#include "scan/sunburst.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string_view>

namespace twk {

// Turns the viewed folder's leading children into display rows and rebuilds them only when an
// input has changed. refresh_top_items compares the generation, tree address, path and theme with
// those kept in the state; on a difference it calls top_item_rows, which resolves the path and
// colours its rows through top_item_swatch. Palette colours repeat by position, and the light
// theme lifts a channel of 100 to 100 + 155 / 2 = 177.
Rgba top_item_swatch(std::size_t position, bool light) {
    Rgba c = chart_palette[position % chart_palette.size()];
    if (!light) return c;
    // Halfway towards white, the fraction cut off.
    auto half = [](u8 v) { return static_cast<u8>(v + (255 - v) / 2); };
    return Rgba{half(c.r), half(c.g), half(c.b), 255};
}

std::optional<TopItems> top_item_rows(const Node& root, const IndexPath& viewed, bool light) {
    const Node* folder = try_node_at_path(root, viewed);
    if (!folder) return std::nullopt;
    TopItems out;
    out.total = fmt::format("{} total", size_text(folder->size));
    // A folder of size 0 divides by 1, because 0 / 0 would give a share that is not a number.
    float denominator = folder->size == 0 ? 1.0f : static_cast<float>(folder->size);
    std::size_t count = std::min(folder->children.size(), top_items_limit);
    out.rows.reserve(count);
    std::map<std::string_view, int> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const Node& child = folder->children[i];
        TopItemRow row;
        row.path = viewed;
        row.path.push_back(static_cast<u32>(i));
        row.name = child.name;
        row.key = std::string(on_disk_name(child));
        // The first "a" keeps the plain key and the second becomes "a/2".
        if (int n = ++seen[on_disk_name(child)]; n > 1) row.key += fmt::format("/{}", n);
        row.label = fmt::format("{} {}", child.is_dir ? "\U0001F4C1" : "\U0001F4C4", child.name);
        row.size_label = size_text(child.size);
        row.size = child.size;
        row.is_dir = child.is_dir;
        row.swatch = top_item_swatch(i, light);
        row.share = std::clamp(static_cast<float>(child.size) / denominator, 0.0f, 1.0f);
        out.rows.push_back(std::move(row));
    }
    return out;
}

bool refresh_top_items(TopItemsState& state, const Node& root, const IndexPath& viewed,
                       u64 generation, bool light) {
    if (state.built_generation == generation && state.built_tree == &root &&
        state.built_path == viewed && state.built_light == light)
        return false;
    // A path that leads nowhere is cached too, as an empty optional, so the lookup is not repeated
    // until an input changes.
    state.items = top_item_rows(root, viewed, light);
    state.built_generation = generation;
    state.built_tree = &root;
    state.built_path = viewed;
    state.built_light = light;
    return true;
}

} // namespace twk
