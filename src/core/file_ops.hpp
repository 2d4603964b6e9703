// Rules for what the program may move to the Trash. Any thread.
#pragma once

#include "base/types.hpp"
#include "platform/fs.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace twk {

// Why `path` must never be moved to the Trash (the file system root, the home folder, a mount
// point), as the text the confirmation shows; nothing when it may be moved.
std::optional<std::string> trash_refusal(const std::filesystem::path& path);

// Why the entry now on disk (`now`, from lstat) is not the item a confirmation named: another
// kind (a folder that is now a file or a link, or the reverse), or a file of another size. A
// folder's size is its contents' and is not compared. Nothing when it is still that item.
std::optional<std::string> item_change_refusal(const platform::EntryStat& now, bool is_dir,
                                               u64 size);

} // namespace twk
