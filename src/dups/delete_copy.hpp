// Verified deletion of one duplicate copy: the copy that stays, the job that checks the copy
// against it byte for byte and only then moves it to the Trash, and the report's update after a
// copy is gone. The job runs on a detached thread of its own; the rest is pure (any thread).
#pragma once

#include "base/channel.hpp"
#include "base/result.hpp"
#include "core/file_ops.hpp"
#include "dups/dup_types.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr std::string_view no_separate_copy_text =
    "Could not find a separate copy to keep, so nothing was deleted.";
inline constexpr std::string_view not_identical_text =
    "This copy is not byte-for-byte identical to the copy being kept, so it was NOT deleted.";
inline constexpr std::string_view copy_gone_text =
    "This copy is no longer there, so nothing was deleted.";
inline constexpr std::string_view kept_gone_text =
    "The copy being kept is no longer there, so this copy was NOT deleted.";
inline constexpr std::string_view outside_search_text =
    "This copy does not lie inside a searched folder, so it was NOT deleted.";

// Why a folder copy with something mounted inside it (or inside the kept copy) is not deleted:
// moving it would take what is mounted there along.
std::string mount_inside_text(const std::filesystem::path& where);
// Why nothing was deleted when an entry of either copy could not be read: which, and the system's
// text ("could not read {path}: {error}").
std::string unreadable_text(const std::filesystem::path& where, int error);

struct DeleteCopyInput {
    std::filesystem::path copy; // moved to the Trash when the check passes
    std::filesystem::path kept; // only read
    bool is_folder = false;
    // Moves the held copy to the Trash when it is still the entry the check read; its error
    // text is what the user is shown.
    std::function<Result<void>(const HeldItem&, const platform::FileIdentity&)> trash =
        trash_held_item;
    // The folders the searched trees were scanned from. Each copy is reached from the one it
    // lies in (the deepest), a folder at a time and never through a link, and held there: the
    // check reads it and the move takes it through the folder it was found in, so a folder on
    // the way that became a link since the scan leads nowhere. Empty: each copy is held through
    // its folder as its path names it.
    std::vector<std::filesystem::path> scanned_roots;
    // Test hooks, on the job thread: after each pair of blocks the check found equal; after
    // the check passed, before the paths are looked at again and the copy is moved.
    std::function<void()> while_reading;
    std::function<void()> before_move;
};

// The job's body: the check, then, only for two separate identical copies that are still as the
// check saw them, the move. Nothing when the copy is in the Trash, else why nothing was deleted. A copy
// the Trash must never take (the root, the home folder, a mount point) is refused with that
// reason before anything is read.
DeleteCopyMsg run_delete_copy(const DeleteCopyInput& in);

// Starts run_delete_copy on a detached thread; its channel carries exactly one message.
Receiver<DeleteCopyMsg> spawn_delete_copy_job(DeleteCopyInput in);

// The copy that stays for a deletion of `copy`: the first member marked keep of the first group
// (file groups, or folder groups) holding a member at that path. Nothing when no group holds it,
// the group keeps no member, or the kept member is the copy itself: then there is no separate
// copy to check against.
std::optional<std::filesystem::path>
kept_copy_for(const DupReport& report, const std::filesystem::path& copy, bool is_folder);

// The report after the copy at `deleted` went to the Trash: it leaves its group, which is
// re-balanced or dropped; a folder also takes every member inside it out of every group. Totals
// follow the groups and never go below 0.
void prune_report_after_delete(DupReport& report, const std::filesystem::path& deleted,
                               bool is_folder);

// The name a confirmation shows: the path's last component as text; for a file copy the empty
// text when there is none, for a folder copy the whole path.
std::string delete_copy_name(const std::filesystem::path& path, bool is_folder);

} // namespace twk
