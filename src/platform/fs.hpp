// File-system access: the scan's directory listing, whole-file reads and writes, and positioned
// reads of regular files. Any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk::platform {

enum class EntryType : u8 {
    File,
    Folder,
    // Never measured: symbolic links, FIFOs, sockets, device nodes, and anything on another
    // device than its folder (mount points), so a scan of / never walks /proc.
    Skipped,
};

// One directory entry as the listing reports it; no file is opened to produce it.
struct DirEntry {
    std::string name; // raw bytes of the name, possibly not UTF-8
    EntryType type = EntryType::Skipped;
    // Named by the listing but not yet looked at (list_folder leaves it to measure_entry).
    bool unmeasured = false;
    u64 size = 0;  // files only
    u64 mtime = 0; // last-write time in Unix seconds; 0 when before 1970
};

// A folder opened for the scan: its descriptor, the device it lies on and the mount it belongs
// to. Children are opened relative to it, so no path is ever built and depth is not limited by
// the path length. Closed when destroyed; one owner at a time, any thread.
class OpenFolder {
public:
    OpenFolder() = default;
    OpenFolder(int fd, u64 device, u64 inode = 0, u64 mount_id = 0)
        : fd_(fd), device_(device), inode_(inode), mount_id_(mount_id) {}
    OpenFolder(OpenFolder&& o) noexcept
        : fd_(o.fd_), device_(o.device_), inode_(o.inode_), mount_id_(o.mount_id_) {
        o.fd_ = -1;
    }
    OpenFolder& operator=(OpenFolder&& o) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { close(); }

    int fd() const { return fd_; }
    u64 device() const { return device_; }
    u64 inode() const { return inode_; }
    // The id of the mount the folder was opened through; 0 when the system does not tell.
    u64 mount_id() const { return mount_id_; }
    void close();

private:
    int fd_ = -1;
    u64 device_ = 0;
    u64 inode_ = 0;
    u64 mount_id_ = 0;
};

// Opens a folder by its path (links in the path are followed: this is the folder the user
// named). Nothing when it cannot be opened (missing, no access, not a folder). `no_descriptor`,
// when given, is set when it failed because the process or the system had no descriptor left.
std::optional<OpenFolder> open_folder(const std::string& path, bool* no_descriptor = nullptr);

// Opens the entry `name` of `parent` as a folder without following a link, so the kind the
// listing saw is the kind opened: nothing when it is no longer a folder (a link or a file took
// its place), is a mount root (another file system, or a bind mount of the same one), or cannot
// be opened. `refused`, when given, tells the last case apart: the folder is there but could
// not be opened (no access, an I/O error, no descriptor left); `no_descriptor` tells the last
// of these apart.
std::optional<OpenFolder> open_child_folder(const OpenFolder& parent, const std::string& name,
                                            bool* refused = nullptr,
                                            bool* no_descriptor = nullptr);

// Raises this process's soft limit of open descriptors to its hard limit: a scan holds one for
// each folder it is inside on every pool thread, which a deep tree takes past the usual 1,024.
// Nothing the program uses waits with select(), which could not watch such descriptors.
void raise_open_file_limit();

// Gives the calling thread a descriptor table of its own, holding only the standard input,
// output and error: opening and closing files then never waits on the process's table, whose
// one lock makes threads that open and close files by the thousand queue behind each other.
// Only for a short-lived thread that from then on uses no descriptor opened by another thread
// and hands none to one. False (the thread goes on with the process's table) where that cannot
// be done, and under ThreadSanitizer, which counts descriptors by number for the whole process
// and would take two threads' own descriptors of one number for one shared descriptor.
bool use_own_descriptor_table();

// The entries of an open folder, without following links. Entries whose data cannot be read
// are left out; `complete`, when given, is false when that happened or the listing itself
// failed part way (an entry gone since it was listed does not count).
std::vector<DirEntry> read_folder(const OpenFolder& folder, bool* complete = nullptr);

// read_folder in two steps, so that the entries of a large folder can be looked at on several
// threads: the listing alone (names; links, FIFOs, sockets and devices already Skipped, every
// other entry `unmeasured`), `complete` false when the listing failed part way; then
// measure_entry on each entry, from any thread (entries apart, the folder shared).
std::vector<DirEntry> list_folder(const OpenFolder& folder, bool* complete = nullptr);

// A folder's listing read a piece at a time, so that the entries of a large folder can be
// looked at while the rest is still being listed. Entries come as list_folder gives them. One
// thread at a time, any thread; the folder must stay open while it is read.
class FolderListing {
public:
    explicit FolderListing(const OpenFolder& folder) : fd_(folder.fd()) {}
    // Appends the next entries to `out`: at least `at_least` of them unless the listing ends
    // first (it reads the system's listing a buffer at a time, so a few more may come). True
    // while more may follow.
    bool read(std::vector<DirEntry>& out, std::size_t at_least);
    bool ended() const { return ended_; }
    // False when the listing failed part way.
    bool complete() const { return complete_; }

private:
    int fd_ = -1;
    bool ended_ = false;
    bool complete_ = true;
};

// What looking at a listed entry gave: its kind, size and time filled in; or it vanished since
// it was listed; or it could not be looked at. The last two leave it Skipped.
enum class Measured : u8 { Yes, Gone, Failed };
Measured measure_entry(const OpenFolder& folder, DirEntry& entry);

// open_folder then read_folder. Nothing, with errno telling why, when the folder cannot be
// opened.
std::optional<std::vector<DirEntry>> list_directory(const std::string& path);

// The mount points of this process's mount table (/proc/self/mountinfo), as path bytes with
// the table's octal escapes decoded; empty when it cannot be read.
std::vector<std::string> mount_points();

// The device a path lives on, for grouping scans of several locations by disk.
std::optional<u64> device_of(const std::filesystem::path& path);

// True for a mount root ("/" included): something is mounted at the path, a file system or a
// bind mount of a folder or file of the same one. Known by the mount root attribute or the
// mount id the system reports (statx), where it tells neither by /proc/self/mountinfo; and
// always when the entry lies on another device than its parent or is its own parent.
bool is_mount_point(const std::filesystem::path& path);

// What is known of an entry's mount, for deciding whether it is a mount root: the system's
// mount root attribute and mount id, where it reports them, and the device.
struct MountFacts {
    std::optional<bool> root_attribute;
    std::optional<u64> mount_id;
    u64 device = 0;
};
// The decision, from the entry's facts and its parent's: another device, then the attribute,
// then a mount id unlike the parent's; when none of them tells, `listed` (the mount table).
bool decide_mount_root(const MountFacts& entry, const MountFacts& parent,
                       const std::function<bool()>& listed);

// True when the file system returns metadata for the path (a file or a folder; links followed).
bool path_exists(const std::filesystem::path& path);

// When the entry at `path` itself (a link is not followed) came into being, in Unix seconds: its
// birth time where the file system records one; 0 where it does not, when it cannot be read, or
// for a time before 1970.
u64 birth_time(const std::filesystem::path& path);

// The whole content of a file, or an error "{step}: {system text}". A file longer than `limit`
// bytes is the error "read: larger than {limit} bytes": nothing is allocated for it and it is
// read no further than one byte past the limit (it may grow while it is read).
Result<std::vector<u8>> read_file(const std::filesystem::path& path, std::size_t limit = SIZE_MAX);

// Creates the parent folder with its missing ancestors (errors ignored), then writes `bytes`
// to `path` in one operation that creates or truncates it.
Result<void> write_file(const std::filesystem::path& path, const void* bytes, std::size_t size);

// Like write_file, but through a temporary file in the same folder that is flushed and renamed
// over `path`: a reader sees the old content or the new, never half of it.
Result<void> replace_file(const std::filesystem::path& path, const void* bytes, std::size_t size);

// Writes one piece of a file's content; false once a write has failed (later pieces are then
// dropped).
using WritePiece = std::function<bool(std::span<const u8> piece)>;

// replace_file with the content handed over in pieces: `fill` writes them all through the
// function it is given, so a large record never needs to be held whole in memory. The flush
// and the rename come after `fill` has returned. An exception from `fill` removes the
// temporary file and goes on.
Result<void> replace_file_in_pieces(const std::filesystem::path& path,
                                    const std::function<void(const WritePiece&)>& fill);

// Device and inode: equal for two paths of one file (hard links, overlapping locations, bind
// mounts).
struct FileIdentity {
    u64 device = 0;
    u64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The name a temporary file of replace_file ("{name}.tmp-{pid}-{n}") was to be renamed to, when
// the process that wrote it no longer runs: it is what a save cut off before its rename leaves.
// Nothing for any other name, and for the temporary file of a process still running.
std::optional<std::string> abandoned_replace_target(std::string_view file_name);

// A file's size and its last write and last change times in nanoseconds: a rewrite in place
// changes the change time even when size and write time are set back.
struct FileStamp {
    u64 size = 0;
    i64 mtime_ns = 0;
    i64 ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// An entry's kind as it is, links never followed. Other: FIFOs, sockets, devices.
enum class StrictKind : u8 { File, Folder, Link, Other };

// What stands at a name, or what an opened handle is, as the entry itself says (a link is never
// followed): the one status record of every check.
struct EntryStatus {
    FileIdentity identity;
    StrictKind kind = StrictKind::Other;
    FileStamp stamp; // the size is the entry's own (a folder's listing, a link's target text)
    u32 mode = 0;    // permission bits with set-id and sticky
    u32 owner = 0;   // the owning user
    // Something is mounted on it (another file system, or a bind mount of the same one).
    bool mount_root = false;
    u32 links = 0; // names the file has (hard links)
    bool operator==(const EntryStatus&) const = default;
};

// At `path` itself, or at `name` inside `parent` (links never followed). Nothing when the entry
// cannot be looked at; errno then tells why.
std::optional<EntryStatus> entry_status(const std::filesystem::path& path);
std::optional<EntryStatus> entry_status_in(const OpenFolder& parent, const std::string& name);

// A regular file opened for reading; closed when destroyed.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    explicit ReadOnlyFile(int fd, EntryStatus status = {}) : fd_(fd), status_(status) {}
    ReadOnlyFile(ReadOnlyFile&& o) noexcept : fd_(o.fd_), status_(o.status_) { o.fd_ = -1; }
    ReadOnlyFile& operator=(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    int fd() const { return fd_; }
    // What the opened file was when it was opened: its identity, size, times and mode.
    const EntryStatus& status() const { return status_; }
    FileIdentity identity() const { return status_.identity; }
    FileStamp stamp() const { return status_.stamp; }

private:
    int fd_ = -1;
    EntryStatus status_;
};

// The open file's size and times now; nothing when they cannot be read.
std::optional<FileStamp> stamp_now(const ReadOnlyFile& file);

// A second open file of the same file (not of whatever its path names now), with a position of
// its own, for a reader on another thread; nothing, with errno set, when it cannot be opened or
// is no longer that file.
std::optional<ReadOnlyFile> reopen_file(const ReadOnlyFile& file);

// A duplicate of the file's descriptor for a library that takes the descriptor over and closes
// it itself; -1 with errno set. close_descriptor closes one the library did not take.
int descriptor_for_library(const ReadOnlyFile& file);
void close_descriptor(int fd);

// Opens a regular file without blocking on FIFOs or devices: anything that is not a regular
// file is refused.
std::optional<ReadOnlyFile> open_regular_file(const std::filesystem::path& path);

// Reads from `offset` until `size` bytes are in `buffer` or the file ends (a single short read,
// as FUSE and network file systems give, is not the end). The number of bytes read, or nothing
// on a read error.
std::optional<std::size_t> read_at(const ReadOnlyFile& file, u64 offset, void* buffer,
                                   std::size_t size);

// The length of an open regular file now.
std::optional<u64> file_size(const ReadOnlyFile& file);

// The identity of the entry at a path itself (a link is not followed).
std::optional<FileIdentity> path_identity(const std::filesystem::path& path);

// The identity of what a path leads to (links followed): a folder reached through a link is
// the folder itself.
std::optional<FileIdentity> target_identity(const std::filesystem::path& path);

// Paths past the system's path length limit work in every function here that opens or looks at
// a file or folder by its path (not in read_file, write_file and replace_file): the folders on
// the way are opened a part at a time.

// [SECTION] strict walk, for checks that must see every entry as it is

struct StrictEntry {
    std::string name; // raw bytes of the name
    StrictKind kind = StrictKind::Other;
    bool operator==(const StrictEntry&) const = default;
};

// The folder at `path`; nothing when it is a link (at the last component), not a folder, or
// cannot be opened. Its entries open with open_child_folder and open_regular_file_in.
std::optional<OpenFolder> open_folder_no_follow(const std::filesystem::path& path);

// True when `outer` is an ancestor of the open folder (its parent, the parent's parent, up to
// the root, each reached by ".." as the system resolves it), whatever the length of the path.
bool folder_lies_inside(const OpenFolder& folder, const FileIdentity& outer);

// What an open folder is: its device and inode.
inline FileIdentity folder_identity(const OpenFolder& folder) {
    return {folder.device(), folder.inode()};
}

// The regular file at `path`, or at `name` inside `parent`, opened for reading; nothing when it
// is a link (at the last component), not a regular file, or cannot be opened, and inside
// `parent` also when a file is bind-mounted at the name. A FIFO or a device is never waited on.
std::optional<ReadOnlyFile> open_regular_file_no_follow(const std::filesystem::path& path);
std::optional<ReadOnlyFile> open_regular_file_in(const OpenFolder& parent, const std::string& name);

// Every entry of the folder but "." and "..", hidden ones included, sorted by the bytes of
// their names; kinds from the listing, asked of the entry itself (never followed) where the
// listing does not tell. Nothing when the listing or any entry's kind cannot be read: a walk
// that must not miss an entry gets all of them or none.
std::optional<std::vector<StrictEntry>> list_folder_strict(const OpenFolder& folder);

// The path that leads to the open folder now, as the system resolves its descriptor, checked
// to lead back to that very folder: nothing when the folder was removed, or when its path
// cannot be read or no longer names it (it was moved, or a link took a place on the way).
std::optional<std::filesystem::path> folder_path_now(const OpenFolder& folder);

// [SECTION] copying, renaming and removing trees, relative to open folders

// What copy_regular_file_in did with an entry.
enum class FileCopied : u8 {
    Copied,
    // Not a regular file when opened (a link, FIFO, socket or device took the listed name) or a
    // file mounted at the name: nothing was opened for reading, nothing created.
    PassedOver,
    Failed, // `error` tells why; a target file already made stays as far as it got
};
struct FileCopy {
    FileCopied outcome = FileCopied::Failed;
    u64 bytes = 0; // copied
    int error = 0; // errno of the failed step
};

// Copies the regular file `name` of `from` into a new file `to_name` of `to`: the source
// opened without following a link or waiting on a FIFO and copied only when it is a regular
// file on the same mount; the target created new (never an existing entry, never through a
// link); the bytes copied in the kernel where the file system allows it; then the target gets
// the source's mode (permission bits with set-id and sticky) and its access and modification
// times.
FileCopy copy_regular_file_in(const OpenFolder& from, const std::string& name, const OpenFolder& to,
                              const std::string& to_name);

// Creates the folder `name` inside `parent` with permission bits `mode` (less the umask; private
// to the user by default, until copy_folder_attributes gives a copy its own mode) and opens it.
// Nothing, with errno set (EEXIST when the name is taken), when it cannot be made or opened.
std::optional<OpenFolder> make_child_folder(const OpenFolder& parent, const std::string& name,
                                            u32 mode = 0700);

// Gives the folder `to` the mode and the access and modification times of `from`: the last
// step of a folder's copy, after its entries are in it (each one made changes its time).
// False, with errno set, when a step fails.
bool copy_folder_attributes(const OpenFolder& from, const OpenFolder& to);

// Renames `from` to `to` only when nothing stands at `to`: 0, or the errno (EEXIST when
// something does). A plain rename would silently replace an empty folder or any file there.
// Where the file system refuses the no-replace flag, an lstat check just before a plain rename
// stands in for it. Every rename of the program's own folders and files goes through here.
[[nodiscard]] int rename_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// Test hook: called at the start of every rename_no_replace; a result other than 0 is
// returned as that rename's errno without renaming anything. Null for none.
using RenameHook = int (*)(const std::filesystem::path& from, const std::filesystem::path& to);
void set_rename_hook(RenameHook hook);

// Removes the entry at `path` with everything below it, for the program's own partial
// copies: links are removed, never followed; a folder mounted inside is not entered and fails
// the removal; a folder made read-only is made writable first. Nothing to remove is success.
// "remove {}: {}" with the path that failed.
Result<void> remove_tree(const std::filesystem::path& path);

// [SECTION] held folders: reading, writing, renaming and removing below an open folder
//
// A job that changes the user's files acts only through folders it holds open, reached from the
// folder the user chose without following a link, and never looks a path up again once it has
// checked it: another process that swaps a folder on the way for a link (or moves it) cannot
// send a step anywhere else. Names given to the functions below are single components (no "/",
// never "." or ".."); a name that is not is refused with EINVAL.

// The folder `rel` below `root` ("a/b", "/" between names, empty names skipped; "" is `root`
// itself opened again): every component a folder on root's mount, reached without following a
// link and never by "..". Nothing, with errno set, otherwise: ELOOP or ENOTDIR for a link or a
// file on the way, EXDEV for something mounted on the way, ENOENT for a missing name, EINVAL for
// a ".." component.
std::optional<OpenFolder> open_folder_below(const OpenFolder& root, std::string_view rel);

// The regular file `rel` below `root`, opened for reading under the rules of open_folder_below
// (a link at its own name is refused too; a FIFO or device is never waited on).
std::optional<ReadOnlyFile> open_regular_file_below(const OpenFolder& root, std::string_view rel);

// A second descriptor of the same open folder, with a listing position of its own; and the
// folder's parent, ".." as the system
// resolves it now (the folder itself when it is the root of the file system tree), opened only
// for the calls that act on its entries (not for listing it).
std::optional<OpenFolder> reopen_folder(const OpenFolder& folder);
std::optional<OpenFolder> open_parent_folder(const OpenFolder& folder);

// A file opened for writing below a held folder; closed when destroyed (finish_file tells a
// failed close).
class WriteFile {
public:
    WriteFile() = default;
    explicit WriteFile(int fd) : fd_(fd) {}
    WriteFile(WriteFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    WriteFile& operator=(WriteFile&& o) noexcept;
    WriteFile(const WriteFile&) = delete;
    WriteFile& operator=(const WriteFile&) = delete;
    ~WriteFile();
    int fd() const { return fd_; }
    // Gives up the descriptor: the caller closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

enum class NewFile : u8 {
    MustNotExist, // fails with EEXIST when anything stands at the name
    Truncate,     // a regular file at the name is emptied; anything else is refused
    Append,       // a regular file at the name is written at its end; anything else is refused
};

// Creates the file `name` of `parent` for writing, permission bits `mode` (less the umask) for
// a new one. A link at the name is never followed (ELOOP), and nothing but a regular file is
// opened or truncated (EINVAL; a FIFO is never waited on).
std::optional<WriteFile> create_file_in(const OpenFolder& parent, const std::string& name,
                                        NewFile how, u32 mode = 0644);

// The file `rel` below `root` created for writing as create_file_in does, its folders reached
// under the rules of open_folder_below (none is made: ENOENT when one is missing).
std::optional<WriteFile> create_file_below(const OpenFolder& root, std::string_view rel,
                                           NewFile how, u32 mode = 0644);

// The file at `path` created for writing as create_file_in does, its folder opened as the path
// names it: for a place the user chose, not for one reached through a tree.
std::optional<WriteFile> create_file(const std::filesystem::path& path, NewFile how,
                                     u32 mode = 0644);

// The folder `rel` below `root`, each missing folder on the way made with permission bits
// `mode` (less the umask), under the rules of open_folder_below: a link, a file or a mount on
// the way fails it, with errno set.
std::optional<OpenFolder> make_folders_below(const OpenFolder& root, std::string_view rel,
                                             u32 mode = 0755);

// Writes all `size` bytes at the file's position, through short and interrupted writes; or at
// `offset`, leaving the position alone. 0 or the errno.
int write_all(const WriteFile& file, const void* bytes, std::size_t size);
int write_all_at(const WriteFile& file, u64 offset, const void* bytes, std::size_t size);

// Sets the file's permission bits exactly (no umask); 0 or the errno.
int set_file_mode(const WriteFile& file, u32 mode);

// Closes the file, its data first flushed to the disk when `sync` is set: 0, or the errno of the
// first step that failed. The file is closed either way.
int finish_file(WriteFile& file, bool sync);

// Flushes the folder's entries to the disk (a file just renamed into it, one removed): 0 or the
// errno.
int sync_folder(const OpenFolder& folder);

// Flushes everything written to the file system the folder lies on: after a tree of new files
// is complete, before anything relies on it being on the disk. 0 or the errno.
int sync_file_system(const OpenFolder& folder);

// An exclusive advisory lock (flock) on an open file, for the one job of a project that may
// run at a time across processes: held until the descriptor closes. 0, EWOULDBLOCK when another
// open of the file holds it (in this process too), or the errno; never waits.
int try_lock_file(const WriteFile& file);

// Sets the modification time of the entry `name` of `parent` to `seconds` (its access time
// left alone), never through a link at the name. 0 or the errno.
int set_mtime_in(const OpenFolder& parent, const std::string& name, u64 seconds);

// What the file opened for writing is now; nothing when it cannot be looked at.
std::optional<EntryStatus> status_of(const WriteFile& file);

// For the program's own files beside its executable, which no tree job reaches: a second name
// for the file at `from` (never a link's target), a rename that replaces what stands at `to`,
// and the removal of a non-folder entry. 0 or the errno.
int hard_link(const std::filesystem::path& from, const std::filesystem::path& to);
int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
int remove_file(const std::filesystem::path& path);

// Renames the entry `name` of `from` to `to_name` of `to` only when nothing stands there: 0, or
// the errno (EEXIST when something does). The entry itself moves, never a link's target.
[[nodiscard]] int rename_in(const OpenFolder& from, const std::string& name, const OpenFolder& to,
                            const std::string& to_name);

// rename_in within one folder for an entry the caller made and holds: only the entry `expected`
// is renamed, checked before and after the rename (an entry that took the name in between is put
// back). ESTALE when the entry at the name is another one; else as rename_in.
[[nodiscard]] int rename_held_in(const OpenFolder& folder, const std::string& name,
                                 const std::string& to_name, const FileIdentity& expected);

// Removes the file, link or other non-folder entry `name` of `parent`: 0, ENOENT when nothing is
// there, EISDIR for a folder, or the errno.
int remove_file_in(const OpenFolder& parent, const std::string& name);

// Removes the folder `name` of `parent` when it is empty: 0, ENOENT when nothing is there,
// ENOTEMPTY when it holds anything, ENOTDIR for anything but a folder, or the errno.
int remove_empty_folder_in(const OpenFolder& parent, const std::string& name);

// Removes the entry `name` of `parent` with everything below it, under remove_tree's rules:
// links removed, never followed; a folder mounted inside is not entered and fails the removal;
// nothing to remove is success. "remove {}: {}" with `shown` and the names below it that failed.
Result<void> remove_tree_in(const OpenFolder& parent, const std::string& name,
                            const std::string& shown);

// The whole content of the regular file `name` of `parent` (a link at the name is refused, a
// FIFO never waited on), under read_file's rules and messages.
Result<std::vector<u8>> read_file_in(const OpenFolder& parent, const std::string& name,
                                     std::size_t limit = SIZE_MAX);

// The same for the regular file `rel` below `root`, reached as open_regular_file_below does.
Result<std::vector<u8>> read_file_below(const OpenFolder& root, std::string_view rel,
                                        std::size_t limit = SIZE_MAX);

// Writes `bytes` as the file `name` of `parent` through a temporary file beside it that is
// flushed and renamed over it, so a reader sees the old content or the new, never half. A link
// or anything else than a regular file at the name is left alone and refused ("replace: not a
// regular file"). The file keeps the permission bits of the one it replaces (a new one gets
// 0644 less the umask) unless `mode` is given.
Result<void> replace_file_in(const OpenFolder& parent, const std::string& name, const void* bytes,
                             std::size_t size, std::optional<u32> mode = std::nullopt);

// Writes `bytes` to the regular file at `path`, created or truncated, for a fixed name in a
// folder others can write to (the temporary folder): a link planted at the name is refused,
// never followed, and so is anything that is not a regular file (a FIFO is not waited on).
// Creates no folder.
Result<void> write_own_file(const std::filesystem::path& path, const void* bytes, std::size_t size);

} // namespace twk::platform
