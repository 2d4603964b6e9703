// Listing the snapshot files of the data folder.
#include "app/snapshot_rows.hpp"

#include "app/settings_window.hpp"
#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/snapshot_files.hpp"

#include <algorithm>
#include <set>

namespace twk {

namespace {
// Uses the error_code overload so that a missing or unreadable file gives 0 instead of an
// exception.
u64 file_size_or_zero(const std::filesystem::path& p) {
    std::error_code ec;
    auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<u64>(n);
}
} // namespace

std::vector<SnapshotRow> snapshot_rows() {
    std::vector<SnapshotRow> rows;
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return rows;
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    // The folder is read once into a list because two passes follow: the first learns which files
    // the indexes name, the second picks up the rest.
    for (auto it = std::filesystem::directory_iterator(*dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    // A listing that broke off part way still shows the entries read before the error.
    if (ec && entries.empty()) return rows;

    std::set<std::filesystem::path> known;
    for (const std::filesystem::path& p : entries) {
        std::string name = p.filename().native();
        if (!is_valid_utf8(name) || name.size() < 4 || !name.starts_with("idx_") ||
            !name.ends_with(".bin"))
            continue;
        Result<std::vector<u8>> bytes = platform::read_file(p, index_file_limit);
        // An index that cannot be read or decoded is skipped, not fatal. Its snapshots then miss
        // from `known`, so the second pass lists them as old snapshots.
        if (!bytes.ok()) continue;
        std::optional<SnapIndex> index = read_snap_index(bytes.value()).take();
        if (!index) continue;
        for (const SnapMeta& m : index->snaps) {
            // The path is worked out from root and scan time, not looked up in the listing, so a
            // snapshot whose file is gone still gets a row, with size 0.
            std::optional<std::filesystem::path> file = snap_file_path(index->root, m.scanned_at);
            if (!file) continue;
            known.insert(*file);
            rows.push_back({*file, index->root, m.scanned_at, m.locked, file_size_or_zero(*file)});
        }
    }
    for (const std::filesystem::path& p : entries) {
        std::string name = p.filename().native();
        if (!is_valid_utf8(name) || name.size() < 5 || !name.starts_with("snap_") ||
            !name.ends_with(".bin"))
            continue;
        // Paths are compared as written, so this relies on snap_file_path() building them from the
        // same folder path as the listing; otherwise a file would appear twice.
        if (known.count(p)) continue;
        rows.push_back({p, "(old snapshot)", 0, false, file_size_or_zero(p)});
    }
    // "(" sorts before "/", so old snapshots come ahead of roots that are absolute paths. They all
    // have time 0, and the stable sort leaves them in listing order.
    std::stable_sort(rows.begin(), rows.end(), [](const SnapshotRow& a, const SnapshotRow& b) {
        if (a.root != b.root) return a.root < b.root;
        return a.scanned_at > b.scanned_at;
    });
    return rows;
}

// field_bytes() does the limiting: 0.25 gives 268435456, and a negative value or NaN gives 0.
u64 quota_bytes(double gb) {
    return field_bytes(gb, 1073741824.0);
}

} // namespace twk
