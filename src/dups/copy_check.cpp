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

CopyVerdict compare_folders(const OpenFolder& a, const OpenFolder& b, CompareBuffers& buffers) {
    std::optional<std::vector<StrictEntry>> list_a = platform::list_folder_strict(a);
    if (!list_a) return CopyVerdict::Different;
    std::optional<std::vector<StrictEntry>> list_b = platform::list_folder_strict(b);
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
            // Refused on another device than its folder: a mount point inside the copy would
            // take another file system to the Trash.
            std::optional<OpenFolder> sub_a = platform::open_child_folder(a, ea.name);
            if (!sub_a) return CopyVerdict::Different;
            std::optional<OpenFolder> sub_b = platform::open_child_folder(b, eb.name);
            if (!sub_b) return CopyVerdict::Different;
            if (platform::folder_identity(*sub_a) == platform::folder_identity(*sub_b))
                return CopyVerdict::SameFile;
            CopyVerdict v = compare_folders(*sub_a, *sub_b, buffers);
            if (v != CopyVerdict::Identical) return v;
            continue;
        }
        case StrictKind::File: {
            std::optional<ReadOnlyFile> fa = platform::open_regular_file_in(a, ea.name);
            if (!fa) return CopyVerdict::Different;
            std::optional<ReadOnlyFile> fb = platform::open_regular_file_in(b, eb.name);
            if (!fb) return CopyVerdict::Different;
            CopyVerdict v = compare_pair(*fa, *fb, a, b, buffers);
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
    out.verdict = compare_folders(*a, *b, buffers);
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
