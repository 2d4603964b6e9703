// The byte-for-byte check: blocks read side by side, folders walked through open handles.
#include "dups/copy_check.hpp"

#include "dups/path_set.hpp"

#include <cstring>
#include <optional>
#include <system_error>

namespace twk {

namespace {

using platform::OpenFolder;
using platform::ReadOnlyFile;
using platform::StrictEntry;
using platform::StrictKind;

// Two open files of the walk: on their folder's device (a file mounted over an entry is another
// file system's), and two entries rather than one seen twice.
CopyVerdict compare_pair(const ReadOnlyFile& a, const ReadOnlyFile& b, const OpenFolder& in_a,
                         const OpenFolder& in_b, CompareBuffers& buffers) {
    if (a.identity().device != in_a.device() || b.identity().device != in_b.device())
        return CopyVerdict::Different;
    if (a.identity() == b.identity()) return CopyVerdict::SameFile;
    return same_bytes(a, b, buffers) ? CopyVerdict::Identical : CopyVerdict::Different;
}

// One side of the walk: the open folder and its path, for naming what was found in it.
struct Side {
    const OpenFolder& folder;
    const std::filesystem::path& path;
};

// Why an entry of the listing did not open: something mounted on it, or anything else (gone,
// another kind since the listing, unreadable), which proves nothing.
CopyVerdict refused(const Side& side, const std::string& name, std::filesystem::path& where) {
    std::optional<platform::EntryState> now = platform::entry_state_in(side.folder, name);
    if (now && now->mount_root) {
        where = side.path / name;
        return CopyVerdict::MountInside;
    }
    return CopyVerdict::Different;
}

CopyVerdict compare_folders(const Side& a, const Side& b, CompareBuffers& buffers,
                            std::filesystem::path& where) {
    std::optional<std::vector<StrictEntry>> list_a = platform::list_folder_strict(a.folder);
    if (!list_a) return CopyVerdict::Different;
    std::optional<std::vector<StrictEntry>> list_b = platform::list_folder_strict(b.folder);
    if (!list_b || list_a->size() != list_b->size()) return CopyVerdict::Different;

    for (std::size_t i = 0; i < list_a->size(); ++i) {
        const StrictEntry& ea = (*list_a)[i];
        const StrictEntry& eb = (*list_b)[i];
        if (ea.name != eb.name || ea.kind != eb.kind) return CopyVerdict::Different;
        switch (ea.kind) {
        case StrictKind::Link:
            // Never followed: two links of one name count as equal whatever they point at, and
            // moving the copy moves its link, not the target.
            continue;
        case StrictKind::Other:
            // FIFOs, sockets and devices: nothing to compare without blocking or touching
            // hardware, so nothing is proven.
            return CopyVerdict::Different;
        case StrictKind::Folder: {
            // Mount roots are refused: a mount inside the copy would take what is mounted there
            // (another file system, or a folder bound in from elsewhere) to the Trash with it.
            std::optional<OpenFolder> sub_a = platform::open_child_folder(a.folder, ea.name);
            if (!sub_a) return refused(a, ea.name, where);
            std::optional<OpenFolder> sub_b = platform::open_child_folder(b.folder, eb.name);
            if (!sub_b) return refused(b, eb.name, where);
            if (platform::folder_identity(*sub_a) == platform::folder_identity(*sub_b))
                return CopyVerdict::SameFile;
            const std::filesystem::path path_a = a.path / ea.name, path_b = b.path / eb.name;
            CopyVerdict v = compare_folders({*sub_a, path_a}, {*sub_b, path_b}, buffers, where);
            if (v != CopyVerdict::Identical) return v;
            continue;
        }
        case StrictKind::File: {
            std::optional<ReadOnlyFile> fa = platform::open_regular_file_in(a.folder, ea.name);
            if (!fa) return refused(a, ea.name, where);
            std::optional<ReadOnlyFile> fb = platform::open_regular_file_in(b.folder, eb.name);
            if (!fb) return refused(b, eb.name, where);
            CopyVerdict v = compare_pair(*fa, *fb, a.folder, b.folder, buffers);
            if (v != CopyVerdict::Identical) return v;
            continue;
        }
        }
        return CopyVerdict::Different;
    }
    return CopyVerdict::Identical;
}

} // namespace

bool same_bytes(const ReadOnlyFile& a, const ReadOnlyFile& b, CompareBuffers& buffers) {
    const std::size_t block = buffers.a.size();
    u64 offset = 0;
    for (;;) {
        // Each fill reads until the block is full or the file ends; a failed read proves
        // nothing.
        std::optional<std::size_t> got_a = platform::read_at(a, offset, buffers.a.data(), block);
        if (!got_a) return false;
        std::optional<std::size_t> got_b = platform::read_at(b, offset, buffers.b.data(), block);
        if (!got_b || *got_a != *got_b) return false;
        if (*got_a == 0) return true;
        if (std::memcmp(buffers.a.data(), buffers.b.data(), *got_a) != 0) return false;
        // A short block is where both files ended.
        if (*got_a < block) return true;
        offset += *got_a;
    }
}

CopyCheck check_files(const std::filesystem::path& copy, const std::filesystem::path& kept) {
    CopyCheck out;
    std::optional<ReadOnlyFile> a = platform::open_regular_file_no_follow(copy);
    if (!a) return out;
    std::optional<ReadOnlyFile> b = platform::open_regular_file_no_follow(kept);
    if (!b) return out;
    if (a->identity() == b->identity()) {
        out.verdict = CopyVerdict::SameFile;
        return out;
    }
    CompareBuffers buffers;
    if (!same_bytes(*a, *b, buffers)) return out;
    out.verdict = CopyVerdict::Identical;
    out.copy = {a->identity(), StrictKind::File};
    out.kept = {b->identity(), StrictKind::File};
    return out;
}

CopyCheck check_folders(const std::filesystem::path& copy, const std::filesystem::path& kept) {
    CopyCheck out;
    std::optional<OpenFolder> a = platform::open_folder_no_follow(copy);
    if (!a) return out;
    std::optional<OpenFolder> b = platform::open_folder_no_follow(kept);
    if (!b) return out;
    if (platform::folder_identity(*a) == platform::folder_identity(*b)) {
        out.verdict = CopyVerdict::SameFile;
        return out;
    }
    // One folder inside the other: moving the copy would take the kept copy along, or the kept
    // copy holds the copy itself.
    std::error_code ec_a, ec_b;
    std::filesystem::path real_a = std::filesystem::canonical(copy, ec_a);
    std::filesystem::path real_b = std::filesystem::canonical(kept, ec_b);
    if (ec_a || ec_b) return out;
    if (path_within(real_a, real_b) || path_within(real_b, real_a)) {
        out.verdict = CopyVerdict::SameFile;
        return out;
    }
    CompareBuffers buffers;
    out.verdict = compare_folders({*a, copy}, {*b, kept}, buffers, out.where);
    if (out.verdict == CopyVerdict::Identical) {
        out.copy = {platform::folder_identity(*a), StrictKind::Folder};
        out.kept = {platform::folder_identity(*b), StrictKind::Folder};
    }
    return out;
}

bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b) {
    return check_files(a, b).verdict == CopyVerdict::Identical;
}

bool folders_identical(const std::filesystem::path& a, const std::filesystem::path& b) {
    return check_folders(a, b).verdict == CopyVerdict::Identical;
}

} // namespace twk
