// The byte-for-byte check of a duplicate copy against the copy that stays: two files, or two
// folder trees walked strictly (every entry, links never followed). Reads only; any thread.
#pragma once

#include "base/types.hpp"
#include "platform/fs.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace twk {

enum class CopyVerdict : u8 {
    Identical,   // two separate entries with the same names, kinds and bytes
    Different,   // they differ, or something could not be read: nothing is proven
    SameFile,    // one entry seen twice (a hard link, a location seen through a link, a bind mount)
    MountInside, // something is mounted inside one of them: what is mounted is not the copy's
    Unreadable,  // an entry could not be opened or read, for a reason the system tells
    Gone,        // one of the two is no longer there
};

// The verdict, and for Identical the two top-level entries as they were opened, so the move can
// make sure that the paths still lead to them.
struct CopyCheck {
    CopyVerdict verdict = CopyVerdict::Different;
    platform::EntryStatus copy;
    platform::EntryStatus kept;
    std::filesystem::path where; // MountInside: the mount root; Unreadable, Gone: the entry
    int error = 0;               // Unreadable: the system's error number
    // For Identical: every entry of each side as the check found it, in the order it walked
    // (the top entry first), each file's size and times taken when it was opened. The move goes
    // ahead only while both sides still show exactly these (still_as_checked).
    std::vector<platform::EntryStatus> seen_copy;
    std::vector<platform::EntryStatus> seen_kept;
    bool operator==(const CopyCheck&) const = default;
};

inline constexpr std::size_t compare_block_bytes = std::size_t{1} << 20;

// The two blocks a comparison reads into, reused for every file pair of one comparison.
struct CompareBuffers {
    std::vector<u8> a = std::vector<u8>(compare_block_bytes);
    std::vector<u8> b = std::vector<u8>(compare_block_bytes);
    // Test hook: called after each pair of blocks found equal.
    std::function<void()> after_block;
};

// One side of a check: the entry `name` of the held folder `parent`, shown as `path`. Every
// read of the check goes through `parent`, never through the path.
struct CheckedEntry {
    const platform::OpenFolder& parent;
    const std::string& name;
    const std::filesystem::path& path;
};

// Two regular files (a link at either name is refused, never followed): their bytes are read
// block by block and compared until one block differs in length or bytes. A file whose size or
// times changed while it was read proves nothing. `after_block` is the test hook of
// CompareBuffers.
CopyCheck check_files(const CheckedEntry& copy, const CheckedEntry& kept,
                      const std::function<void()>& after_block = {});
// The same for two paths, each file's folder opened as the path names it (links in the
// folders' paths followed).
CopyCheck check_files(const std::filesystem::path& copy, const std::filesystem::path& kept,
                      const std::function<void()>& after_block = {});

// Two folders: equal entry names byte for byte in byte order, equal kinds, links equal by name
// alone, sub-folders and files compared in turn. Anything that cannot be listed, opened or read,
// and any entry that is neither a regular file, a link nor a folder on its folder's device,
// makes them Different. MountInside when a folder or file inside either is a mount root (another
// file system, or a bind mount of the same one), found before or during the walk, the two
// folders themselves included. SameFile when the folders are one, when one lies inside the
// other, or when a compared pair inside is one entry.
CopyCheck check_folders(const CheckedEntry& copy, const CheckedEntry& kept,
                        const std::function<void()>& after_block = {});
CopyCheck check_folders(const std::filesystem::path& copy, const std::filesystem::path& kept,
                        const std::function<void()>& after_block = {});

// True when both entries, reached through their held folders, are still what an Identical check
// saw: the same entries, none added, gone or mounted on, each file of the same identity, size,
// write time and change time (so a rewrite in place since the check is seen). Reads no content.
bool still_as_checked(const CopyCheck& check, const CheckedEntry& copy, const CheckedEntry& kept,
                      bool is_folder);

// The verdict is Identical.
bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b);
bool folders_identical(const std::filesystem::path& a, const std::filesystem::path& b);

// Reads both open files to their ends through `buffers`: true when every block matches.
bool same_bytes(const platform::ReadOnlyFile& a, const platform::ReadOnlyFile& b,
                CompareBuffers& buffers);

} // namespace twk
