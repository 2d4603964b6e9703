// The byte-for-byte check: blocks read side by side, folders walked through open handles.
#include "dups/copy_check.hpp"

#include "dups/path_set.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace twk {

namespace {

using platform::OpenFolder;
using platform::ReadOnlyFile;
using platform::StrictEntry;
using platform::StrictKind;

// What the walk found that the verdict names: a mount root, or an entry that could not be read
// and the system's error.
struct Found {
    std::filesystem::path where;
    int error = 0;
};

// An open or read that failed for a reason worth telling: not because the entry is a link,
// of another kind or gone since the listing, which proves nothing and needs no explaining.
bool failure_worth_telling(int err) {
    return err != 0 && err != ENOENT && err != ELOOP && err != ENOTDIR && err != EINVAL &&
           err != EISDIR && err != EXDEV;
}

CopyVerdict open_failed(const std::filesystem::path& path, int err, Found& found) {
    if (!failure_worth_telling(err)) return CopyVerdict::Different;
    found = {path, err};
    return CopyVerdict::Unreadable;
}

// Equal bytes, and neither file changed while it was read: a write in place during the read
// could leave blocks read before it equal and the file different. A read that fails is
// Unreadable, with the path of the file that failed.
CopyVerdict compare_bytes(const ReadOnlyFile& a, const ReadOnlyFile& b,
                          const std::filesystem::path& path_a, const std::filesystem::path& path_b,
                          CompareBuffers& buffers, Found& found) {
    const std::size_t block = buffers.a.size();
    u64 offset = 0;
    for (;;) {
        std::optional<std::size_t> got_a = platform::read_at(a, offset, buffers.a.data(), block);
        if (!got_a) {
            found = {path_a, errno};
            return CopyVerdict::Unreadable;
        }
        std::optional<std::size_t> got_b = platform::read_at(b, offset, buffers.b.data(), block);
        if (!got_b) {
            found = {path_b, errno};
            return CopyVerdict::Unreadable;
        }
        if (*got_a != *got_b) return CopyVerdict::Different;
        if (*got_a != 0 && std::memcmp(buffers.a.data(), buffers.b.data(), *got_a) != 0)
            return CopyVerdict::Different;
        if (*got_a != 0 && buffers.after_block) buffers.after_block();
        if (*got_a < block) break; // a short block is where both files ended
        offset += *got_a;
    }
    if (platform::stamp_now(a) != a.stamp() || platform::stamp_now(b) != b.stamp())
        return CopyVerdict::Different;
    return CopyVerdict::Identical;
}

// One side of the walk: the open folder, its path for naming what was found in it, and what was
// seen of its entries.
struct Side {
    const OpenFolder& folder;
    const std::filesystem::path& path;
    std::vector<platform::EntryStatus>& seen;
};

// Why an entry of the listing did not open (`err` from the open): something mounted on it, a
// failure worth telling, or anything else (gone, another kind since the listing), which
// proves nothing.
CopyVerdict refused(const Side& side, const std::string& name, int err, Found& found) {
    std::optional<platform::EntryStatus> now = platform::entry_status_in(side.folder, name);
    if (now && now->mount_root) {
        found = {side.path / name, 0};
        return CopyVerdict::MountInside;
    }
    return open_failed(side.path / name, err, found);
}

CopyVerdict compare_folders(const Side& a, const Side& b, CompareBuffers& buffers, Found& found) {
    std::optional<std::vector<StrictEntry>> list_a = platform::list_folder_strict(a.folder);
    if (!list_a) return CopyVerdict::Different;
    std::optional<std::vector<StrictEntry>> list_b = platform::list_folder_strict(b.folder);
    if (!list_b || list_a->size() != list_b->size()) return CopyVerdict::Different;

    for (std::size_t i = 0; i < list_a->size(); ++i) {
        const StrictEntry& ea = (*list_a)[i];
        const StrictEntry& eb = (*list_b)[i];
        if (ea.name != eb.name || ea.kind != eb.kind) return CopyVerdict::Different;
        switch (ea.kind) {
        case StrictKind::Link: {
            // Never followed: two links of one name count as equal whatever they point at, and
            // moving the copy moves its link, not the target.
            std::optional<platform::EntryStatus> la = platform::entry_status_in(a.folder, ea.name);
            std::optional<platform::EntryStatus> lb = platform::entry_status_in(b.folder, eb.name);
            if (!la || !lb) return CopyVerdict::Different;
            a.seen.push_back(*la);
            b.seen.push_back(*lb);
            continue;
        }
        case StrictKind::Other:
            // FIFOs, sockets and devices: nothing to compare without blocking or touching
            // hardware, so nothing is proven.
            return CopyVerdict::Different;
        case StrictKind::Folder: {
            // Mount roots are refused: a mount inside the copy would take what is mounted there
            // (another file system, or a folder bound in from elsewhere) to the Trash with it.
            std::optional<platform::EntryStatus> state_a =
                platform::entry_status_in(a.folder, ea.name);
            std::optional<OpenFolder> sub_a = platform::open_child_folder(a.folder, ea.name);
            if (!sub_a) return refused(a, ea.name, errno, found);
            std::optional<platform::EntryStatus> state_b =
                platform::entry_status_in(b.folder, eb.name);
            std::optional<OpenFolder> sub_b = platform::open_child_folder(b.folder, eb.name);
            if (!sub_b) return refused(b, eb.name, errno, found);
            if (platform::folder_identity(*sub_a) == platform::folder_identity(*sub_b))
                return CopyVerdict::SameFile;
            // What was looked at must be what was opened.
            if (!state_a || state_a->identity != platform::folder_identity(*sub_a) ||
                !state_b || state_b->identity != platform::folder_identity(*sub_b))
                return CopyVerdict::Different;
            a.seen.push_back(*state_a);
            b.seen.push_back(*state_b);
            const std::filesystem::path path_a = a.path / ea.name, path_b = b.path / eb.name;
            CopyVerdict v =
                compare_folders({*sub_a, path_a, a.seen}, {*sub_b, path_b, b.seen}, buffers, found);
            if (v != CopyVerdict::Identical) return v;
            continue;
        }
        case StrictKind::File: {
            std::optional<ReadOnlyFile> fa = platform::open_regular_file_in(a.folder, ea.name);
            if (!fa) return refused(a, ea.name, errno, found);
            std::optional<ReadOnlyFile> fb = platform::open_regular_file_in(b.folder, eb.name);
            if (!fb) return refused(b, eb.name, errno, found);
            a.seen.push_back(fa->status());
            b.seen.push_back(fb->status());
            // On their folder's device (a file mounted over an entry is another file system's),
            // and two entries rather than one seen twice.
            if (fa->identity().device != a.folder.device() ||
                fb->identity().device != b.folder.device())
                return CopyVerdict::Different;
            if (fa->identity() == fb->identity()) return CopyVerdict::SameFile;
            CopyVerdict v =
                compare_bytes(*fa, *fb, a.path / ea.name, b.path / eb.name, buffers, found);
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
        if (buffers.after_block) buffers.after_block();
        // A short block is where both files ended.
        if (*got_a < block) return true;
        offset += *got_a;
    }
}

CopyCheck check_files(const CheckedEntry& copy, const CheckedEntry& kept,
                      const std::function<void()>& after_block) {
    CopyCheck out;
    Found found;
    auto failed = [&](const CheckedEntry& side, int err) {
        const std::filesystem::path folder = side.path.parent_path();
        const Side s{side.parent, folder, out.seen_copy};
        out.verdict = refused(s, side.name, err, found);
        out.where = found.where;
        out.error = found.error;
        out.seen_copy.clear();
        return out;
    };
    auto gone = [&](const std::filesystem::path& path) {
        out.verdict = CopyVerdict::Gone;
        out.where = path;
        return out;
    };
    std::optional<ReadOnlyFile> a = platform::open_regular_file_in(copy.parent, copy.name);
    if (!a) return errno == ENOENT ? gone(copy.path) : failed(copy, errno);
    std::optional<ReadOnlyFile> b = platform::open_regular_file_in(kept.parent, kept.name);
    if (!b) return errno == ENOENT ? gone(kept.path) : failed(kept, errno);
    if (a->identity() == b->identity()) {
        out.verdict = CopyVerdict::SameFile;
        return out;
    }
    CompareBuffers buffers;
    buffers.after_block = after_block;
    out.verdict = compare_bytes(*a, *b, copy.path, kept.path, buffers, found);
    out.where = found.where;
    out.error = found.error;
    if (out.verdict != CopyVerdict::Identical) return out;
    out.copy = a->status();
    out.kept = b->status();
    out.seen_copy = {a->status()};
    out.seen_kept = {b->status()};
    return out;
}

namespace {

// An entry named by its path, held through its folder as the path names it.
struct PathEntry {
    std::optional<OpenFolder> parent;
    std::string name;
};

PathEntry by_path(std::filesystem::path p) {
    // A trailing separator names what a link there leads to, as the system resolves it.
    if (!p.has_filename()) {
        std::error_code ec;
        p = std::filesystem::canonical(p, ec);
        if (ec) return {};
    }
    std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    return {platform::open_folder(folder.native()), p.filename().native()};
}

} // namespace

CopyCheck check_files(const std::filesystem::path& copy, const std::filesystem::path& kept,
                      const std::function<void()>& after_block) {
    PathEntry a = by_path(copy), b = by_path(kept);
    if (!a.parent || !b.parent) return {};
    return check_files({*a.parent, a.name, copy}, {*b.parent, b.name, kept}, after_block);
}

CopyCheck check_folders(const CheckedEntry& copy, const CheckedEntry& kept,
                        const std::function<void()>& after_block) {
    CopyCheck out;
    Found found;
    // A folder that is not there at all is told as such; one of another kind proves nothing.
    auto gone = [&](const std::filesystem::path& path) {
        out.verdict = CopyVerdict::Gone;
        out.where = path;
        return out;
    };
    // The two folders themselves as their held folders show them, opened without following a
    // link; something mounted on either is named as it would be inside.
    std::optional<platform::EntryStatus> top_a = platform::entry_status_in(copy.parent, copy.name);
    if (!top_a && errno == ENOENT) return gone(copy.path);
    std::optional<OpenFolder> a = platform::open_child_folder(copy.parent, copy.name);
    if (!a) {
        out.verdict = top_a && top_a->mount_root ? CopyVerdict::MountInside : CopyVerdict::Different;
        if (out.verdict == CopyVerdict::MountInside) out.where = copy.path;
        return out;
    }
    if (!top_a || top_a->identity != platform::folder_identity(*a)) return out;
    std::optional<platform::EntryStatus> top_b = platform::entry_status_in(kept.parent, kept.name);
    if (!top_b && errno == ENOENT) return gone(kept.path);
    std::optional<OpenFolder> b = platform::open_child_folder(kept.parent, kept.name);
    if (!b) {
        out.verdict = top_b && top_b->mount_root ? CopyVerdict::MountInside : CopyVerdict::Different;
        if (out.verdict == CopyVerdict::MountInside) out.where = kept.path;
        return out;
    }
    if (!top_b || top_b->identity != platform::folder_identity(*b)) return out;
    if (platform::folder_identity(*a) == platform::folder_identity(*b)) {
        out.verdict = CopyVerdict::SameFile;
        return out;
    }
    // One folder inside the other: moving the copy would take the kept copy along, or the kept
    // copy holds the copy itself. Asked of the folders, not their paths, which may be longer
    // than any path the system resolves.
    if (platform::folder_lies_inside(*a, platform::folder_identity(*b)) ||
        platform::folder_lies_inside(*b, platform::folder_identity(*a))) {
        out.verdict = CopyVerdict::SameFile;
        return out;
    }
    CompareBuffers buffers;
    buffers.after_block = after_block;
    std::vector<platform::EntryStatus> seen_a{*top_a}, seen_b{*top_b};
    out.verdict = compare_folders({*a, copy.path, seen_a}, {*b, kept.path, seen_b}, buffers, found);
    out.where = found.where;
    out.error = found.error;
    if (out.verdict == CopyVerdict::Identical) {
        out.copy = *top_a;
        out.kept = *top_b;
        out.seen_copy = std::move(seen_a);
        out.seen_kept = std::move(seen_b);
    }
    return out;
}

CopyCheck check_folders(const std::filesystem::path& copy, const std::filesystem::path& kept,
                        const std::function<void()>& after_block) {
    PathEntry a = by_path(copy), b = by_path(kept);
    if (!a.parent || !b.parent) return {};
    return check_folders({*a.parent, a.name, copy}, {*b.parent, b.name, kept}, after_block);
}

namespace {

// Every entry below an open folder as the check records them: in byte order of the names, each
// folder's entries after its own. False when anything cannot be listed, looked at or opened.
bool states_below(const OpenFolder& folder, std::vector<platform::EntryStatus>& out) {
    std::optional<std::vector<StrictEntry>> listing = platform::list_folder_strict(folder);
    if (!listing) return false;
    for (const StrictEntry& e : *listing) {
        std::optional<platform::EntryStatus> state = platform::entry_status_in(folder, e.name);
        if (!state) return false;
        out.push_back(*state);
        if (state->kind != StrictKind::Folder) continue;
        std::optional<OpenFolder> sub = platform::open_child_folder(folder, e.name);
        if (!sub || !states_below(*sub, out)) return false;
    }
    return true;
}

bool side_as_seen(const CheckedEntry& side, bool is_folder,
                  const std::vector<platform::EntryStatus>& seen) {
    std::optional<platform::EntryStatus> top = platform::entry_status_in(side.parent, side.name);
    if (!top) return false;
    std::vector<platform::EntryStatus> now{*top};
    if (is_folder) {
        std::optional<OpenFolder> folder = platform::open_child_folder(side.parent, side.name);
        if (!folder || platform::folder_identity(*folder) != top->identity ||
            !states_below(*folder, now))
            return false;
    }
    return now == seen;
}

} // namespace

bool still_as_checked(const CopyCheck& check, const CheckedEntry& copy, const CheckedEntry& kept,
                      bool is_folder) {
    return check.verdict == CopyVerdict::Identical && side_as_seen(copy, is_folder, check.seen_copy) &&
           side_as_seen(kept, is_folder, check.seen_kept);
}

bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b) {
    return check_files(a, b).verdict == CopyVerdict::Identical;
}

bool folders_identical(const std::filesystem::path& a, const std::filesystem::path& b) {
    return check_folders(a, b).verdict == CopyVerdict::Identical;
}

} // namespace twk
