// The update log "update.log" in the data folder: one "[{unix seconds}] {message}" line per step,
// started afresh once it is over 64 KiB. Any thread; lines are appended, never locked.
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace twk {

inline constexpr u64 update_log_limit = 65'536;

// Never fails; without a folder nothing is written. Control characters in `message` are
// escaped, so a message is always one line.
void append_update_log(const std::optional<std::filesystem::path>& dir, std::string_view message);

} // namespace twk
