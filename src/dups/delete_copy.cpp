// The verified-deletion job and the report edits around it.
#include "dups/delete_copy.hpp"

#include "base/thread.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "dups/copy_check.hpp"
#include "dups/name_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace twk {

std::string mount_inside_text(const std::filesystem::path& where) {
    return fmt::format("Something is mounted at {}, so this copy was NOT deleted: moving it would "
                       "take what is mounted there along.",
                       path_text(where));
}

std::string unreadable_text(const std::filesystem::path& where, int error) {
    return fmt::format("This copy could not be checked against the copy being kept, so it was NOT "
                       "deleted: could not read {}: {}.",
                       path_text(where), std::error_code(error, std::generic_category()).message());
}

namespace {

// `p` reached from the scanned folder it lies in and held there, or why it cannot be.
Result<HeldItem> reach_from_scanned(const std::vector<std::filesystem::path>& roots,
                                    const std::filesystem::path& p) {
    if (roots.empty()) return hold_path(p);
    const std::vector<std::string> parts = path_components(p.native());
    const std::filesystem::path* root = nullptr;
    std::size_t root_parts = 0;
    for (const std::filesystem::path& r : roots) {
        const std::vector<std::string> rp = path_components(r.native());
        if (rp.size() <= parts.size() && std::equal(rp.begin(), rp.end(), parts.begin()) &&
            (!root || rp.size() > root_parts)) {
            root = &r;
            root_parts = rp.size();
        }
    }
    if (!root) return Error{std::string(outside_search_text)};
    return reach_tree_item(ScannedItem{
        *root, std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(root_parts),
                                        parts.end())});
}

} // namespace

DeleteCopyMsg run_delete_copy(const DeleteCopyInput& in) {
    // What the Trash never takes (the root, the home folder, a mount point) is not even read.
    if (std::optional<std::string> refusal = trash_refusal(in.copy)) return *refusal;
    // Neither copy is read through a folder that became a link since the scan: both are held
    // through the folders they were reached in, and read and moved only through those.
    Result<HeldItem> copy = reach_from_scanned(in.scanned_roots, in.copy);
    if (!copy.ok()) return copy.error().text;
    Result<HeldItem> kept = reach_from_scanned(in.scanned_roots, in.kept);
    if (!kept.ok()) return kept.error().text;
    const CheckedEntry copy_entry{copy.value().parent, copy.value().name, in.copy};
    const CheckedEntry kept_entry{kept.value().parent, kept.value().name, in.kept};
    const CopyCheck check = in.is_folder
                                ? check_folders(copy_entry, kept_entry, in.while_reading)
                                : check_files(copy_entry, kept_entry, in.while_reading);
    switch (check.verdict) {
    case CopyVerdict::SameFile:
        return std::string(no_separate_copy_text);
    case CopyVerdict::Different:
        return std::string(not_identical_text);
    case CopyVerdict::MountInside:
        return mount_inside_text(check.where);
    case CopyVerdict::Unreadable:
        return unreadable_text(check.where, check.error);
    case CopyVerdict::Gone:
        return std::string(check.where == in.copy ? copy_gone_text : kept_gone_text);
    case CopyVerdict::Identical:
        break;
    }
    if (in.before_move) in.before_move();
    // A copy swapped for a link, a kept copy moved away, a file rewritten in place, an entry
    // added or a file system mounted since the check: the copy is no longer proven.
    if (!still_as_checked(check, copy_entry, kept_entry, in.is_folder))
        return std::string(not_identical_text);
    // Its folder may have been moved out of the searched folder since it was reached.
    if (!held_item_inside(copy.value()))
        return std::string(way_changed_text);
    // A failed move is reported as it is; nothing else is tried, least of all deleting.
    Result<void> moved = in.trash(copy.value(), check.copy.identity);
    if (!moved.ok()) return moved.error().text;
    return std::nullopt;
}

Receiver<DeleteCopyMsg> spawn_delete_copy_job(DeleteCopyInput in) {
    auto [tx, rx] = make_channel<DeleteCopyMsg>();
    auto sent = std::make_shared<bool>(false);
    spawn_job_thread(
        "",
        [tx, sent, in = std::move(in)] {
            DeleteCopyMsg msg = run_delete_copy(in);
            *sent = true;
            tx.send(std::move(msg));
        },
        // A body that failed on its way proved nothing; the move is its last step, so nothing
        // was moved.
        [tx, sent](const std::string&) {
            if (!*sent) tx.send(std::string(not_identical_text));
        });
    return std::move(rx);
}

namespace {

// A file member keeps its path as text, a folder member as a path: both compare by text.
template <class MemberPath>
bool is_member_path(const MemberPath& member, const std::filesystem::path& p) {
    return paths_equal(std::string_view(member_path_text(member)), std::string_view(p.native()));
}

template <class Group>
const Group* first_group_holding(const std::vector<Group>& groups, const std::filesystem::path& p) {
    for (const Group& g : groups)
        for (const auto& m : g.members)
            if (is_member_path(m.path, p)) return &g;
    return nullptr;
}

u64 minus_floor0(u64 total, u64 amount) {
    return total > amount ? total - amount : 0;
}

// When no member is kept any more, the one with the lowest keep score (the first of equal
// scores) is.
template <class Member> void repick_keep(std::vector<Member>& members) {
    if (members.empty() ||
        std::any_of(members.begin(), members.end(), [](const Member& m) { return m.keep; }))
        return;
    std::size_t best = 0;
    double best_score = keep_score(members[0].path, members[0].mtime);
    for (std::size_t k = 1; k < members.size(); ++k) {
        double score = keep_score(members[k].path, members[k].mtime);
        if (score < best_score) {
            best = k;
            best_score = score;
        }
    }
    members[best].keep = true;
}

// A group that lost members: dropped below two (its reclaimable bytes leave the total), else
// kept with a kept member and the reclaimable bytes of its remaining copies.
template <class Group>
void rebalance(std::vector<Group>& groups, typename std::vector<Group>::iterator& it, u64& total,
               bool by_difference) {
    Group& g = *it;
    const u64 old = g.reclaimable;
    if (g.members.size() < 2) {
        total = minus_floor0(total, old);
        it = groups.erase(it);
        return;
    }
    repick_keep(g.members);
    g.reclaimable = g.size * (g.members.size() - 1);
    if (by_difference)
        total = g.reclaimable <= old ? minus_floor0(total, old - g.reclaimable)
                                     : total + (g.reclaimable - old);
    else
        total = minus_floor0(total, old) + g.reclaimable;
    ++it;
}

// The copy leaves the first group that holds it: the group it was chosen from.
template <class Group>
void drop_from_first_group(std::vector<Group>& groups, u64& total,
                           const std::filesystem::path& gone) {
    auto equal = [&](const auto& m) { return is_member_path(m.path, gone); };
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        auto m = std::find_if(it->members.begin(), it->members.end(), equal);
        if (m == it->members.end()) continue;
        it->members.erase(m);
        rebalance(groups, it, total, true);
        return;
    }
}

// Every member at or below the folder leaves every group; the groups keep their order.
template <class Group>
void drop_inside_folder(std::vector<Group>& groups, u64& total,
                        const std::filesystem::path& folder) {
    // The raw bytes are compared: two names that differ only in bytes that are not valid
    // text must not fall together.
    const std::vector<std::string> folder_parts = path_components(folder.native());
    auto inside = [&](const auto& m) {
        const std::vector<std::string> parts = path_components(member_path_text(m.path));
        return parts.size() >= folder_parts.size() &&
               std::equal(folder_parts.begin(), folder_parts.end(), parts.begin());
    };
    for (auto it = groups.begin(); it != groups.end();) {
        const std::size_t before = it->members.size();
        std::erase_if(it->members, inside);
        if (it->members.size() == before)
            ++it;
        else
            rebalance(groups, it, total, false);
    }
}

} // namespace

std::optional<std::filesystem::path>
kept_copy_for(const DupReport& report, const std::filesystem::path& copy, bool is_folder) {
    auto keeper = [&](const auto* group) -> std::optional<std::filesystem::path> {
        if (!group) return std::nullopt;
        for (const auto& m : group->members) {
            if (!m.keep) continue;
            // The first kept member decides; when it is the copy itself there is nothing to
            // check against.
            if (is_member_path(m.path, copy)) return std::nullopt;
            return std::filesystem::path(m.path);
        }
        return std::nullopt;
    };
    return is_folder ? keeper(first_group_holding(report.folder_groups, copy))
                     : keeper(first_group_holding(report.file_groups, copy));
}

void prune_report_after_delete(DupReport& report, const std::filesystem::path& deleted,
                               bool is_folder) {
    if (!is_folder) {
        drop_from_first_group(report.file_groups, report.files_reclaimable, deleted);
        return;
    }
    drop_from_first_group(report.folder_groups, report.folders_reclaimable, deleted);
    drop_inside_folder(report.file_groups, report.files_reclaimable, deleted);
    drop_inside_folder(report.folder_groups, report.folders_reclaimable, deleted);
}

std::string delete_copy_name(const std::filesystem::path& path, bool is_folder) {
    std::string name = file_name_or_path(path);
    if (is_folder) return name;
    std::vector<std::string> parts = path_components(path_text(path));
    bool normal =
        !parts.empty() && parts.back() == name && name != "." && name != ".." && name != "/";
    return normal ? name : std::string();
}

} // namespace twk
