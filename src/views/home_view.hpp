// The home page: the product header, the four activity cards and the RECENT list.
#pragma once

#include "app/action.hpp"
#include "app/recent.hpp"
#include "app/theme.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace twk {

struct RecentRowText {
    std::string label;
    std::string hover;
};
RecentRowText recent_row_text(const RecentEntry& entry);

// The fill alpha of an activity card: 35 / 61 / 81 light, 45 / 71 / 91 dark (idle, hovered,
// held).
u8 home_card_alpha(bool light, bool hovered, bool held);

// The space above the header for a central area `height` points high.
float home_top_space(float height);

// The colours of a RECENT row. A row that can be opened is a raised surface that the palette's
// row tint darkens or lightens while the pointer is over it (twice while pressed), with its label
// in the text colour; a missing entry's row is inset and muted in every state. The clock icon
// is muted on both.
struct RecentRowColors {
    Rgba fill, label, clock;
    bool operator==(const RecentRowColors&) const = default;
};
RecentRowColors recent_row_colors(const Palette& p, bool exists, bool hovered, bool held);

struct RecentClick {
    bool open = false;
    bool forget = false;
};

void home_page(PendingAction& out, const std::vector<RecentEntry>& recent,
               const std::vector<bool>& exists,
               const std::function<std::optional<std::filesystem::path>()>& pick_folder);

} // namespace twk
