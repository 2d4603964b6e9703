// The home page: the product header, the four activity cards and the RECENT list.
#pragma once

#include "app/action.hpp"
#include "app/recent.hpp"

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

struct RecentClick {
    bool open = false;
    bool forget = false;
};

void home_page(PendingAction& out, const std::vector<RecentEntry>& recent,
               const std::vector<bool>& exists,
               const std::function<std::optional<std::filesystem::path>()>& pick_folder);

} // namespace twk
