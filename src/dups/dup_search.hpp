// The "Find duplicates across drives" window's state and the pure steps behind it: the drive
// rows' used-space text, added folders without doubles, and the chosen locations. Plain values;
// UI thread for the state, any thread for the functions.
#pragma once

#include "base/types.hpp"
#include "scan/drives.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

struct DupSearchDialog {
    std::vector<DriveChoice> drives;            // one per drive, in list_drives order
    std::vector<std::filesystem::path> folders; // added by hand, in the order added
    bool operator==(const DupSearchDialog&) const = default;
};

// Total minus free bytes; 0 when the space is not known or free exceeds total.
u64 used_bytes(const std::optional<SpaceInfo>& space);

// "{label}  ·  {used} used", or "{used} used" without a label.
std::string drive_used_text(std::string_view label, u64 used);

// Appends the folder unless an equal path (component by component) is already listed; true
// when it was appended.
bool add_search_folder(std::vector<std::filesystem::path>& folders, std::filesystem::path folder);

// The ticked drives in list order, then every added folder, with doubles and locations inside
// an earlier kept one removed (normalize_roots).
std::vector<std::filesystem::path> chosen_locations(const DupSearchDialog& dialog);

// A ticked drive is cloud-synced or on the network.
bool cloud_drive_chosen(const std::vector<DriveChoice>& drives);

} // namespace twk
