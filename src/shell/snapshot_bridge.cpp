// Reading a folder's snapshot index for the shell.
#include "shell/snapshot_bridge.hpp"

#include "platform/fs.hpp"
#include "scan/paths.hpp"

namespace twk {

// Reads a folder's snapshot index from disk and picks one snapshot's scan time from it. A missing
// index path, an unreadable file and content that does not parse all end in the same empty index,
// which preferred_snapshot_of turns into no value.
SnapIndex load_snap_index_of(const std::filesystem::path& root) {
    std::string text = path_text(root);
    std::optional<std::filesystem::path> idx = snap_index_path(text);
    if (idx) {
        Result<std::vector<u8>> bytes = platform::read_file(*idx);
        if (bytes.ok())
            if (std::optional<SnapIndex> index = read_snap_index(bytes.value()).take())
                return std::move(*index);
    }
    return SnapIndex{text, {}};
}

std::optional<u64> preferred_snapshot_of(const std::filesystem::path& root) {
    SnapIndex index = load_snap_index_of(root);
    if (index.snaps.empty()) return std::nullopt;
    for (const SnapMeta& m : index.snaps)
        if (m.locked) return m.scanned_at;
    const SnapMeta* best = &index.snaps.front();
    // Compares the times themselves, so the choice does not depend on the index's order.
    for (const SnapMeta& m : index.snaps)
        if (m.scanned_at >= best->scanned_at) best = &m;
    return best->scanned_at;
}

} // namespace twk
