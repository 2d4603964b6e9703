// The What changed panel's rows.
#include "scan/what_changed_rows.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace twk {

// Supplies the words, colours, baseline rows and summary line for a change list, and checks
// whether an entry still matches the tree. Word and colour are chosen by change kind, with Same
// ending in an empty word or the caller's fallback. baseline_rows and change_summary_text share
// the list's baseline_at: one marks the snapshot it came from, the other states its age.
std::string_view change_kind_word(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "new";
    case ChangeKind::Grew:
        return "grew";
    case ChangeKind::Shrank:
        return "shrank";
    case ChangeKind::Modified:
        return "modified";
    case ChangeKind::Removed:
        return "deleted";
    case ChangeKind::Same:
        break;
    }
    return "";
}

Rgba change_kind_colour(ChangeKind kind, Rgba fallback) {
    switch (kind) {
    case ChangeKind::Added:
        return rgb(90, 195, 120);
    case ChangeKind::Grew:
        return rgb(90, 150, 230);
    case ChangeKind::Shrank:
        return rgb(220, 150, 70);
    case ChangeKind::Modified:
        return rgb(215, 200, 90);
    case ChangeKind::Removed:
        return rgb(200, 80, 80);
    case ChangeKind::Same:
        break;
    }
    return fallback;
}

std::vector<BaselineRow> baseline_rows(const SnapIndex& index, const ChangeList& list, u64 now) {
    std::vector<BaselineRow> rows;
    if (index.snaps.empty()) return rows;
    // The back of the index is taken as newest and the rows run in reverse, so both rely on
    // snapshots being stored oldest first.
    u64 newest = index.snaps.back().scanned_at;
    for (auto it = index.snaps.rbegin(); it != index.snaps.rend(); ++it) {
        BaselineRow r;
        r.scanned_at = it->scanned_at;
        r.latest = it->scanned_at == newest;
        r.baseline = it->scanned_at == list.baseline_at;
        r.locked = it->locked;
        r.label =
            fmt::format("{} ago{}", age_text(it->scanned_at, now), r.latest ? "  (this scan)" : "");
        if (std::optional<std::filesystem::path> f = snap_file_path(index.root, it->scanned_at)) {
            // With an error code, file_size does not throw; a snapshot file that is gone or
            // unreadable is listed with size 0.
            std::error_code ec;
            auto n = std::filesystem::file_size(*f, ec);
            r.file_size = ec ? 0 : static_cast<u64>(n);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string change_summary_text(const ChangeList& list) {
    // The net change as a signed value; totals beyond the i64 range saturate.
    i64 net;
    // The smaller total is taken from the larger so the unsigned difference cannot wrap: 100 grown
    // and 300 shrunk give d = 200 and net = -200.
    if (list.grown_bytes >= list.shrunk_bytes) {
        u64 d = list.grown_bytes - list.shrunk_bytes;
        net = d > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<i64>(d);
    } else {
        u64 d = list.shrunk_bytes - list.grown_bytes;
        net = d > static_cast<u64>(INT64_MAX) ? INT64_MIN : -static_cast<i64>(d);
    }
    return fmt::format(
        "Since {} ago:  net {}  \u00b7  {} new  \u00b7  {} changed  \u00b7  {} deleted",
        age_text(list.baseline_at, unix_now()), signed_size_text(net), list.added, list.changed,
        list.removed);
}

// Follows the stored positions down from the root and joins the names met with "/", leaving out
// the root's own name. Removing a sibling shifts the positions after it, so the same indices can
// land on another item; the joined names then differ from entry.path.
bool entry_still_names_item(const Node& tree, const ChangeEntry& entry) {
    const Node* n = &tree;
    std::string rel;
    for (u32 i : entry.index_path) {
        if (i >= n->children.size()) return false;
        n = &n->children[i];
        if (!rel.empty()) rel += '/';
        rel += n->name;
    }
    // Entries for deleted items carry no index path, so the emptiness test turns them down.
    return !entry.index_path.empty() && rel == entry.path;
}

} // namespace twk
