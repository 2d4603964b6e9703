// Linux file-system access: folders read with getdents64 and fstatat relative to their open
// descriptor, never following links.
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace twk::platform {

namespace {

u64 unix_mtime(const struct stat& st) {
    return st.st_mtim.tv_sec > 0 ? static_cast<u64>(st.st_mtim.tv_sec) : 0;
}

bool is_dot_or_dotdot(const char* n) {
    return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

// Writes all of `size` bytes; 0 or the errno of the failed write.
int write_all(int fd, const void* bytes, std::size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// A path as a folder descriptor and a name in it, for paths of any length. One shorter than the
// system's limit is used as it is; in a longer one the folders are opened a part at a time, each
// part well under the limit and its links followed as the system would, and the last name is
// looked up in the last of them. So a file below a deep tree opens like any other.
class AtPath {
public:
    AtPath(int dirfd, int owned, std::string name)
        : dirfd_(dirfd), owned_(owned), name_(std::move(name)) {}
    AtPath(AtPath&& o) noexcept : dirfd_(o.dirfd_), owned_(o.owned_), name_(std::move(o.name_)) {
        o.owned_ = -1;
    }
    AtPath(const AtPath&) = delete;
    AtPath& operator=(const AtPath&) = delete;
    AtPath& operator=(AtPath&&) = delete;
    ~AtPath() {
        if (owned_ >= 0) ::close(owned_);
    }
    int dirfd() const { return dirfd_; }
    const char* name() const { return name_.c_str(); }

private:
    int dirfd_;
    int owned_;
    std::string name_;
};

constexpr std::size_t at_path_part_bytes = 2048;

// Nothing, with errno set, when a folder on the way cannot be opened.
std::optional<AtPath> at_path(const std::filesystem::path& path) {
    const std::string& s = path.native();
    if (s.size() < at_path_part_bytes) return AtPath(AT_FDCWD, -1, s);
    std::size_t end = s.find_last_not_of('/');
    if (end == std::string::npos) return AtPath(AT_FDCWD, -1, "/");
    const std::size_t slash = s.rfind('/', end);
    std::string name = s.substr(slash == std::string::npos ? 0 : slash + 1,
                                end - (slash == std::string::npos ? 0 : slash + 1) + 1);
    if (slash == std::string::npos) return AtPath(AT_FDCWD, -1, std::move(name));
    const std::string_view folder(s.data(), slash);
    int fd = open(!s.empty() && s[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string part;
    auto descend = [&]() -> bool {
        if (part.empty()) return true;
        const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
        part.clear();
        return fd >= 0;
    };
    for (std::size_t at = 0; at <= folder.size();) {
        std::size_t next = folder.find('/', at);
        if (next == std::string_view::npos) next = folder.size();
        const std::string_view component = folder.substr(at, next - at);
        at = next + 1;
        if (component.empty()) continue;
        if (part.size() + 1 + component.size() >= at_path_part_bytes && !descend())
            return std::nullopt;
        if (!part.empty()) part += '/';
        part += component;
    }
    if (!descend()) return std::nullopt;
    return AtPath(fd, fd, std::move(name));
}

// open(2) of a path of any length.
int open_path(const std::filesystem::path& path, int flags) {
    std::optional<AtPath> at = at_path(path);
    return at ? openat(at->dirfd(), at->name(), flags) : -1;
}

constexpr unsigned statx_wanted = STATX_BASIC_STATS | STATX_MNT_ID;

// statx of `name` in `dirfd` (of the descriptor itself for an empty name), never following a
// link. False with errno set when it fails.
bool statx_of(int dirfd, const char* name, struct statx& out) {
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    return statx(dirfd, name, flags, statx_wanted, &out) == 0;
}

dev_t device_of_statx(const struct statx& s) {
    return makedev(s.stx_dev_major, s.stx_dev_minor);
}

i64 nanoseconds(const struct statx_timestamp& t) {
    return static_cast<i64>(t.tv_sec) * 1'000'000'000 + static_cast<i64>(t.tv_nsec);
}

FileStamp stamp_of(const struct statx& s) {
    return {static_cast<u64>(s.stx_size), nanoseconds(s.stx_mtime), nanoseconds(s.stx_ctime)};
}

FileIdentity identity_of_statx(const struct statx& s) {
    return {static_cast<u64>(device_of_statx(s)), static_cast<u64>(s.stx_ino)};
}

StrictKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return StrictKind::File;
    if (S_ISDIR(mode)) return StrictKind::Folder;
    if (S_ISLNK(mode)) return StrictKind::Link;
    return StrictKind::Other;
}

EntryStatus status_of_statx(const struct statx& s) {
    return {identity_of_statx(s), kind_of_mode(s.stx_mode), stamp_of(s),
            static_cast<u32>(s.stx_mode & 07777), static_cast<u32>(s.stx_uid), false,
            static_cast<u32>(s.stx_nlink)};
}

// The mount id of an open descriptor from /proc/self/fdinfo, for systems whose statx does not
// report it.
std::optional<u64> fdinfo_mount_id(int fd) {
    FILE* f = std::fopen(fmt::format("/proc/self/fdinfo/{}", fd).c_str(), "re");
    if (!f) return std::nullopt;
    std::optional<u64> id;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v = 0;
        if (std::sscanf(line, "mnt_id: %llu", &v) == 1) {
            id = static_cast<u64>(v);
            break;
        }
    }
    std::fclose(f);
    return id;
}

// What statx tells of a mount; the mount id from fdinfo when statx lacks it and `fd` (the
// entry opened) is given.
MountFacts mount_facts(const struct statx& s, int fd = -1) {
    MountFacts m;
    m.device = static_cast<u64>(device_of_statx(s));
    if (s.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        m.root_attribute = (s.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (s.stx_mask & STATX_MNT_ID) {
        m.mount_id = s.stx_mnt_id;
    } else if (fd >= 0) {
        m.mount_id = fdinfo_mount_id(fd);
    }
    return m;
}

// The path a descriptor was opened at, as the kernel gives it.
std::optional<std::string> fd_path(int fd) {
    std::string link = fmt::format("/proc/self/fd/{}", fd);
    std::string out(4096, '\0');
    ssize_t n = readlink(link.c_str(), out.data(), out.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= out.size()) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool listed_mount_point(const std::string& real) {
    std::vector<std::string> points = mount_points();
    return std::find(points.begin(), points.end(), real) != points.end();
}

// Whether `name` in `dirfd` (an entry statx described as `s`) is a mount root.
bool entry_is_mount_root(int dirfd, const std::string& name, const struct statx& s,
                         const MountFacts& parent) {
    MountFacts entry = mount_facts(s);
    if (!entry.root_attribute && !entry.mount_id && parent.mount_id) {
        // No statx answer: the entry's own descriptor tells its mount through fdinfo.
        int fd = openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            entry.mount_id = fdinfo_mount_id(fd);
            ::close(fd);
        }
    }
    return decide_mount_root(entry, parent, [&] {
        std::optional<std::string> folder = fd_path(dirfd);
        if (!folder) return false;
        std::string full = *folder;
        if (full.empty() || full.back() != '/') full += '/';
        full += name;
        return listed_mount_point(full);
    });
}

} // namespace

bool decide_mount_root(const MountFacts& entry, const MountFacts& parent,
                       const std::function<bool()>& listed) {
    if (entry.device != parent.device) return true;
    if (entry.root_attribute) return *entry.root_attribute;
    if (entry.mount_id && parent.mount_id) return *entry.mount_id != *parent.mount_id;
    return listed && listed();
}

OpenFolder& OpenFolder::operator=(OpenFolder&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        device_ = o.device_;
        inode_ = o.inode_;
        mount_id_ = o.mount_id_;
        o.fd_ = -1;
    }
    return *this;
}

void OpenFolder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// The folder of an open descriptor; `facts`, when given, receives what its statx tells of its
// mount.
std::optional<OpenFolder> folder_from_fd(int fd, MountFacts* facts = nullptr) {
    if (fd < 0) return std::nullopt;
    struct statx self {};
    if (!statx_of(fd, "", self) || !S_ISDIR(self.stx_mode)) {
        const int err = errno;
        ::close(fd);
        errno = S_ISDIR(self.stx_mode) ? err : ENOTDIR;
        return std::nullopt;
    }
    MountFacts m = mount_facts(self, fd);
    if (facts) *facts = m;
    return OpenFolder(fd, m.device, static_cast<u64>(self.stx_ino), m.mount_id.value_or(0));
}

MountFacts facts_of(const OpenFolder& folder) {
    MountFacts m;
    m.device = folder.device();
    if (folder.mount_id() != 0) m.mount_id = folder.mount_id();
    return m;
}

} // namespace

namespace {

bool is_descriptor_shortage(int fd, int err) {
    return fd < 0 && (err == EMFILE || err == ENFILE);
}

} // namespace

std::optional<OpenFolder> open_folder(const std::string& path, bool* no_descriptor) {
    const int fd = open_path(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (no_descriptor) *no_descriptor = is_descriptor_shortage(fd, errno);
    return folder_from_fd(fd);
}

std::optional<OpenFolder> open_child_folder(const OpenFolder& parent, const std::string& name,
                                            bool* refused, bool* no_descriptor) {
    const int fd = openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    // Gone, or no longer a folder: the listing was out of date, nothing was refused.
    if (refused) *refused = fd < 0 && err != ENOENT && err != ENOTDIR && err != ELOOP;
    if (no_descriptor) *no_descriptor = is_descriptor_shortage(fd, err);
    MountFacts facts;
    std::optional<OpenFolder> child = folder_from_fd(fd, &facts);
    if (!child) return child;
    // Mounted here, since the listing or before: another file system, or a bind mount of a
    // folder that lies elsewhere on this one (same device, another mount).
    const bool mounted = decide_mount_root(facts, facts_of(parent), [&] {
        std::optional<std::string> real = fd_path(child->fd());
        return real && listed_mount_point(*real);
    });
    if (mounted) {
        errno = EXDEV;
        return std::nullopt;
    }
    return child;
}

bool FolderListing::read(std::vector<DirEntry>& out, std::size_t at_least) {
    if (ended_) return false;
    // One buffer per thread, off the stack: the scan reads folders at the end of deep chains
    // of calls, and each call here uses the buffer up before it returns, so the listing may go
    // on from another thread. Static thread storage, not the heap: a pool thread never ends,
    // and a process forked from this one (a test's child) would inherit its allocation without
    // the thread that owns it.
    constexpr std::size_t buffer_size = 32768;
    alignas(struct dirent64) thread_local char buffer[buffer_size];
    const std::size_t goal = out.size() + std::min(at_least, SIZE_MAX - out.size());
    while (out.size() < goal) {
        ssize_t got = getdents64(fd_, buffer, buffer_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) complete_ = false;
        if (got <= 0) {
            ended_ = true; // the end, or a read error: what was read so far
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            if (is_dot_or_dotdot(d->d_name)) continue;
            DirEntry& e = out.emplace_back();
            e.name = d->d_name;
            switch (d->d_type) {
            case DT_LNK:
            case DT_FIFO:
            case DT_SOCK:
            case DT_CHR:
            case DT_BLK:
                // The listing already tells what it is: nothing to measure.
                break;
            case DT_DIR:
                // Still to be looked at, but the kind the listing tells is kept: a scan opens
                // such an entry as a folder without looking at it first (its own size and time
                // count for nothing), and measure_entry sets the kind afresh.
                e.type = EntryType::Folder;
                e.unmeasured = true;
                break;
            default:
                e.unmeasured = true;
                break;
            }
        }
    }
    return !ended_;
}

std::vector<DirEntry> list_folder(const OpenFolder& folder, bool* complete) {
    std::vector<DirEntry> entries;
    FolderListing listing(folder);
    while (listing.read(entries, SIZE_MAX)) {
    }
    if (complete) *complete = listing.complete();
    return entries;
}

Measured measure_entry(const OpenFolder& folder, DirEntry& e) {
    if (!e.unmeasured) return Measured::Yes;
    e.unmeasured = false;
    e.type = EntryType::Skipped;
    struct stat st {};
    if (fstatat(folder.fd(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Measured::Gone : Measured::Failed;
    if (static_cast<u64>(st.st_dev) != folder.device()) {
        e.type = EntryType::Skipped;
    } else if (S_ISDIR(st.st_mode)) {
        e.type = EntryType::Folder;
    } else if (S_ISREG(st.st_mode)) {
        e.type = EntryType::File;
        e.size = static_cast<u64>(st.st_size);
        e.mtime = unix_mtime(st);
    }
    return Measured::Yes;
}

std::vector<DirEntry> read_folder(const OpenFolder& folder, bool* complete) {
    std::vector<DirEntry> entries = list_folder(folder, complete);
    std::size_t kept = 0;
    for (DirEntry& e : entries) {
        Measured m = measure_entry(folder, e);
        if (m == Measured::Failed && complete) *complete = false;
        if (m != Measured::Yes) continue; // left out, as the listing could not describe it
        if (&entries[kept] != &e) entries[kept] = std::move(e);
        ++kept;
    }
    entries.resize(kept);
    return entries;
}

void raise_open_file_limit() {
    struct rlimit lim {};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

bool use_own_descriptor_table() {
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    // The new table is a copy of the process's: were the copies kept, a pipe or socket another
    // thread closes would stay open until this thread ends (a reader would wait for its end).
    // A range past every descriptor closes nothing and tells whether they can be closed at once.
    if (close_range(~0U, ~0U, 0) != 0 || unshare(CLONE_FILES) != 0) return false;
    close_range(3, ~0U, 0);
    return true;
#endif
}

std::optional<std::vector<DirEntry>> list_directory(const std::string& path) {
    std::optional<OpenFolder> folder = open_folder(path);
    if (!folder) return std::nullopt;
    return read_folder(*folder);
}

std::vector<std::string> mount_points() {
    std::vector<std::string> out;
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return out;
    char* line = nullptr;
    std::size_t cap = 0;
    while (getline(&line, &cap, f) > 0) {
        // "36 35 98:0 /root /mount/point options ...": the fifth field, spaces and the like
        // written as \ooo.
        std::string_view l(line);
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
            at = l.find(' ', at);
            if (at != std::string_view::npos) ++at;
        }
        if (at == std::string_view::npos) continue;
        std::size_t end = l.find_first_of(" \n", at);
        std::string_view raw = l.substr(at, end == std::string_view::npos ? l.npos : end - at);
        std::string point;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (raw[i] == '\\' && i + 3 < raw.size() && octal(raw[i + 1]) && octal(raw[i + 2]) &&
                octal(raw[i + 3])) {
                point += static_cast<char>((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 +
                                           (raw[i + 3] - '0'));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        if (!point.empty()) out.push_back(std::move(point));
    }
    std::free(line);
    std::fclose(f);
    return out;
}

std::optional<u64> device_of(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<u64>(st.st_dev);
}

bool is_mount_point(const std::filesystem::path& path) {
    // Links are followed, as a path the user names is: the mount root is what it leads to.
    int fd = open_path(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    struct statx self {
    }, parent{};
    bool mounted = false;
    if (statx_of(fd, "", self)) {
        // ".." of a mount root is the folder it is mounted in, on the mount above.
        const std::filesystem::path folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        const int up = S_ISDIR(self.stx_mode) ? openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                              : open_path(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up >= 0 && statx_of(up, "", parent)) {
            const MountFacts me = mount_facts(self, fd);
            const MountFacts above = mount_facts(parent, up);
            const bool own_parent = me.device == above.device && self.stx_ino == parent.stx_ino;
            mounted = own_parent || decide_mount_root(me, above, [&] {
                          std::optional<std::string> real = fd_path(fd);
                          return real && listed_mount_point(*real);
                      });
        }
        if (up >= 0) ::close(up);
    }
    ::close(fd);
    return mounted;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

u64 birth_time(const std::filesystem::path& path) {
    std::optional<AtPath> at = at_path(path);
    struct statx s {};
    if (!at ||
        statx(at->dirfd(), at->name(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &s) != 0)
        return 0;
    // File systems without birth times leave the bit clear.
    if (!(s.stx_mask & STATX_BTIME) || s.stx_btime.tv_sec < 0) return 0;
    return static_cast<u64>(s.stx_btime.tv_sec);
}

namespace {

// The whole content of an open file, for read_file and read_file_in.
Result<std::vector<u8>> read_whole(const ReadOnlyFile& file, std::size_t limit) {
    struct stat st {};
    if (fstat(file.fd(), &st) != 0) return sys_error("stat", errno);
    if (!S_ISREG(st.st_mode)) return step_error("open", "not a regular file");
    auto too_large = [&] { return step_error("read", fmt::format("larger than {} bytes", limit)); };
    if (static_cast<u64>(st.st_size) > limit) return too_large();
    std::vector<u8> bytes(static_cast<std::size_t>(st.st_size));
    std::optional<std::size_t> got = read_at(file, 0, bytes.data(), bytes.size());
    if (!got) return sys_error("read", errno);
    bytes.resize(*got);
    // The file may have grown since fstat: keep reading to its end, but never past the limit.
    u8 chunk[65536];
    for (;;) {
        std::size_t want = sizeof chunk;
        if (limit - bytes.size() < want) want = limit - bytes.size() + 1;
        std::optional<std::size_t> more = read_at(file, bytes.size(), chunk, want);
        if (!more) return sys_error("read", errno);
        if (*more == 0) break;
        if (*more > limit - bytes.size()) return too_large();
        bytes.insert(bytes.end(), chunk, chunk + *more);
    }
    return bytes;
}

} // namespace

Result<std::vector<u8>> read_file(const std::filesystem::path& path, std::size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return sys_error("open", errno);
    return read_whole(ReadOnlyFile(fd), limit);
}

Result<void> write_file(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error("open", errno);
    if (int err = write_all(fd, bytes, size)) {
        close(fd);
        return sys_error("write", err);
    }
    if (close(fd) != 0) return sys_error("close", errno);
    return {};
}

namespace {
constexpr std::string_view temp_marker = ".tmp-";
}

Result<void> replace_file(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    return replace_file_in_pieces(path, [&](const WritePiece& write) {
        write(std::span(static_cast<const u8*>(bytes), size));
    });
}

Result<void> replace_file_in_pieces(const std::filesystem::path& path,
                                    const std::function<void(const WritePiece&)>& fill) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path tmp = path;
    tmp += fmt::format("{}{}-{}", temp_marker, getpid(), counter++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error("open", errno);
    int write_error = 0;
    const WritePiece write = [&](std::span<const u8> piece) {
        if (write_error == 0) write_error = write_all(fd, piece.data(), piece.size());
        return write_error == 0;
    };
    try {
        fill(write);
    } catch (...) {
        close(fd);
        unlink(tmp.c_str());
        throw;
    }
    if (write_error != 0) {
        close(fd);
        unlink(tmp.c_str());
        return sys_error("write", write_error);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return sys_error("write", err);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return sys_error("rename", err);
    }
    return {};
}

std::optional<std::string> abandoned_replace_target(std::string_view file_name) {
    std::size_t at = file_name.rfind(temp_marker);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = file_name.substr(at + temp_marker.size());
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view pid_text = rest.substr(0, dash), n_text = rest.substr(dash + 1);
    auto digits = [](std::string_view t) {
        return !t.empty() && t.size() <= 10 &&
               t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(pid_text) || !digits(n_text)) return std::nullopt;
    long long pid = std::stoll(std::string(pid_text));
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    // Signal 0 only asks: EPERM is a process of another user, so it runs.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return std::nullopt;
    return std::string(file_name.substr(0, at));
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) close(fd_);
        fd_ = o.fd_;
        status_ = o.status_;
        o.fd_ = -1;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
}

std::optional<ReadOnlyFile> reopen_file(const ReadOnlyFile& file) {
    // A descriptor of its own (not a duplicate, which would share the position), opened through
    // the process's own view of the descriptor and checked to be the same file.
    const int fd = open(fmt::format("/proc/self/fd/{}", file.fd()).c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    ReadOnlyFile again(fd, file.status());
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    if (static_cast<u64>(st.st_dev) != file.identity().device ||
        static_cast<u64>(st.st_ino) != file.identity().inode) {
        errno = ESTALE;
        return std::nullopt;
    }
    return again;
}

int descriptor_for_library(const ReadOnlyFile& file) {
    return fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
}

void close_descriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

std::optional<FileStamp> stamp_now(const ReadOnlyFile& file) {
    struct statx s {};
    if (!statx_of(file.fd(), "", s)) return std::nullopt;
    return stamp_of(s);
}

namespace {

// The regular file of an open descriptor, with its identity and stamp; `parent`, when given,
// is the folder it was opened in, and a file bind-mounted there is refused (errno EXDEV).
std::optional<ReadOnlyFile> regular_file_from_fd(int fd, const OpenFolder* parent = nullptr) {
    if (fd < 0) return std::nullopt;
    struct statx s {};
    if (!statx_of(fd, "", s) || !S_ISREG(s.stx_mode)) {
        const int err = errno;
        close(fd);
        errno = S_ISREG(s.stx_mode) ? err : S_ISDIR(s.stx_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    if (parent) {
        const MountFacts facts = mount_facts(s, fd);
        if (decide_mount_root(facts, facts_of(*parent), [&] {
                std::optional<std::string> real = fd_path(fd);
                return real && listed_mount_point(*real);
            })) {
            close(fd);
            errno = EXDEV;
            return std::nullopt;
        }
    }
    return ReadOnlyFile(fd, status_of_statx(s));
}

} // namespace

std::optional<ReadOnlyFile> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    return regular_file_from_fd(open_path(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::optional<std::size_t> read_at(const ReadOnlyFile& file, u64 offset, void* buffer,
                                   std::size_t size) {
    char* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(file.fd(), p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<u64> file_size(const ReadOnlyFile& file) {
    struct stat st {};
    if (fstat(file.fd(), &st) != 0) return std::nullopt;
    return static_cast<u64>(st.st_size);
}

std::optional<FileIdentity> path_identity(const std::filesystem::path& path) {
    struct stat st {};
    std::optional<AtPath> at = at_path(path);
    if (!at || fstatat(at->dirfd(), at->name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return FileIdentity{static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

std::optional<FileIdentity> target_identity(const std::filesystem::path& path) {
    struct stat st {};
    std::optional<AtPath> at = at_path(path);
    if (!at || fstatat(at->dirfd(), at->name(), &st, 0) != 0) return std::nullopt;
    return FileIdentity{static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

namespace {

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

// O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from waiting for a
// writer (the open is then refused by the kind check, before any read).
constexpr int strict_file_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
constexpr int strict_folder_flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW;

} // namespace

std::optional<OpenFolder> open_folder_no_follow(const std::filesystem::path& path) {
    return folder_from_fd(open_path(path, strict_folder_flags));
}

std::optional<ReadOnlyFile> open_regular_file_no_follow(const std::filesystem::path& path) {
    return regular_file_from_fd(open_path(path, strict_file_flags));
}

std::optional<ReadOnlyFile> open_regular_file_in(const OpenFolder& parent,
                                                 const std::string& name) {
    return regular_file_from_fd(openat(parent.fd(), name.c_str(), strict_file_flags), &parent);
}

std::optional<std::vector<StrictEntry>> list_folder_strict(const OpenFolder& folder) {
    // The listing gets a descriptor of its own, which closedir closes; it shares the position
    // with the folder's, so it starts from the beginning.
    int fd = fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return std::nullopt;
    }
    rewinddir(dir);
    std::vector<StrictEntry> entries;
    bool failed = false;
    for (;;) {
        errno = 0;
        struct dirent* d = readdir(dir);
        if (!d) {
            failed = errno != 0;
            break;
        }
        if (is_dot_or_dotdot(d->d_name)) continue;
        StrictEntry e{d->d_name, StrictKind::Other};
        switch (d->d_type) {
        case DT_REG:
            e.kind = StrictKind::File;
            break;
        case DT_DIR:
            e.kind = StrictKind::Folder;
            break;
        case DT_LNK:
            e.kind = StrictKind::Link;
            break;
        case DT_UNKNOWN: {
            struct stat st {};
            if (fstatat(folder.fd(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                failed = true;
                break;
            }
            e.kind = kind_of_mode(st.st_mode);
            break;
        }
        default:
            e.kind = StrictKind::Other;
            break;
        }
        if (failed) break;
        entries.push_back(std::move(e));
    }
    closedir(dir);
    if (failed) return std::nullopt;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StrictEntry& a, const StrictEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::filesystem::path> folder_path_now(const OpenFolder& folder) {
    // The kernel's name of the descriptor: a removed folder reads "... (deleted)", which the
    // identity check below turns away with any other path that leads elsewhere now.
    std::string link = fmt::format("/proc/self/fd/{}", folder.fd());
    std::error_code ec;
    std::filesystem::path now = std::filesystem::read_symlink(link, ec);
    if (ec || !now.is_absolute()) return std::nullopt;
    struct stat st {};
    if (lstat(now.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    if (static_cast<u64>(st.st_dev) != folder.device() ||
        static_cast<u64>(st.st_ino) != folder.inode())
        return std::nullopt;
    return now;
}

bool folder_lies_inside(const OpenFolder& folder, const FileIdentity& outer) {
    int fd = fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    FileIdentity below = folder_identity(folder);
    bool inside = false;
    while (fd >= 0) {
        const int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) break;
        const FileIdentity here = identity_of(st);
        if (here == below) break; // the root is its own parent
        if (here == outer) {
            inside = true;
            break;
        }
        below = here;
    }
    if (fd >= 0) ::close(fd);
    return inside;
}


std::optional<EntryStatus> entry_status(const std::filesystem::path& path) {
    struct statx s {};
    std::optional<AtPath> at = at_path(path);
    if (!at || !statx_of(at->dirfd(), at->name(), s)) return std::nullopt;
    EntryStatus out = status_of_statx(s);
    // Nothing can be mounted on a link: a mount on its name would have been followed to.
    if (out.kind != StrictKind::Link)
        out.mount_root = (s.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                             ? (s.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0
                             : is_mount_point(path);
    return out;
}

std::optional<EntryStatus> entry_status_in(const OpenFolder& parent, const std::string& name) {
    struct statx s {};
    if (!statx_of(parent.fd(), name.c_str(), s)) return std::nullopt;
    EntryStatus out = status_of_statx(s);
    if (out.kind != StrictKind::Link)
        out.mount_root = entry_is_mount_root(parent.fd(), name, s, facts_of(parent));
    return out;
}

Result<void> write_own_file(const std::filesystem::path& path, const void* bytes,
                            std::size_t size) {
    // Not truncated by the open: what stands at the name is checked first.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error("open", errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return sys_error("stat", err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Error{"open: not a regular file"};
    }
    if (ftruncate(fd, 0) != 0) {
        int err = errno;
        close(fd);
        return sys_error("truncate", err);
    }
    if (int err = write_all(fd, bytes, size)) {
        close(fd);
        return sys_error("write", err);
    }
    if (close(fd) != 0) return sys_error("close", errno);
    return {};
}

// [SECTION] copying, renaming and removing trees

namespace {

// The bytes of `in` from its start to its end, written to `out` with read and write: where
// the kernel copy is refused. 0 or the errno.
int copy_by_reading(int in, int out, u64 done, u64& copied) {
    constexpr std::size_t chunk = 1 << 17;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        const ssize_t n = pread(in, buffer.get(), chunk, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (int err = write_all(out, buffer.get(), static_cast<std::size_t>(n))) return err;
        done += static_cast<u64>(n);
        copied += static_cast<u64>(n);
    }
}

// Copies all of `in` to `out` (both at offset 0): in the kernel while it allows it, which
// also lets a file system share or clone the blocks, else by reading.
int copy_content(int in, int out, u64& copied) {
    constexpr std::size_t step = std::size_t{1} << 30;
    for (;;) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, step, 0);
        if (n > 0) {
            copied += static_cast<u64>(n);
            continue;
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        // Refused for this pair of files (another file system on older kernels, a file system
        // without it, a special file): the rest by reading, from where the copy stands.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
            errno == EPERM || errno == ETXTBSY) {
            if (lseek(out, static_cast<off_t>(copied), SEEK_SET) < 0) return errno;
            return copy_by_reading(in, out, copied, copied);
        }
        return errno;
    }
}

struct timespec timespec_of(const struct statx_timestamp& t) {
    struct timespec out {};
    out.tv_sec = static_cast<time_t>(t.tv_sec);
    out.tv_nsec = static_cast<long>(t.tv_nsec);
    return out;
}

std::atomic<RenameHook> g_rename_hook{nullptr};

} // namespace

FileCopy copy_regular_file_in(const OpenFolder& from, const std::string& name, const OpenFolder& to,
                              const std::string& to_name) {
    FileCopy result;
    const int in = openat(from.fd(), name.c_str(), strict_file_flags);
    if (in < 0) {
        // ELOOP: a link now stands at the name, which is never followed.
        if (errno == ELOOP) {
            result.outcome = FileCopied::PassedOver;
        } else {
            result.error = errno;
        }
        return result;
    }
    struct statx s {};
    if (!statx_of(in, "", s)) {
        result.error = errno;
        ::close(in);
        return result;
    }
    const bool mounted =
        S_ISREG(s.stx_mode) && decide_mount_root(mount_facts(s, in), facts_of(from), [&] {
            std::optional<std::string> real = fd_path(in);
            return real && listed_mount_point(*real);
        });
    if (!S_ISREG(s.stx_mode) || mounted) {
        ::close(in);
        result.outcome = FileCopied::PassedOver;
        return result;
    }
    const int out = openat(to.fd(), to_name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        result.error = errno;
        ::close(in);
        return result;
    }
    int err = copy_content(in, out, result.bytes);
    if (err == 0 && fchmod(out, static_cast<mode_t>(s.stx_mode & 07777)) != 0) err = errno;
    if (err == 0) {
        const struct timespec times[2] = {timespec_of(s.stx_atime), timespec_of(s.stx_mtime)};
        if (futimens(out, times) != 0) err = errno;
    }
    if (::close(out) != 0 && err == 0) err = errno;
    ::close(in);
    if (err != 0) {
        result.error = err;
        return result;
    }
    result.outcome = FileCopied::Copied;
    return result;
}

std::optional<OpenFolder> make_child_folder(const OpenFolder& parent, const std::string& name,
                                           u32 mode) {
    if (mkdirat(parent.fd(), name.c_str(), static_cast<mode_t>(mode)) != 0) return std::nullopt;
    return folder_from_fd(openat(parent.fd(), name.c_str(), strict_folder_flags));
}

bool copy_folder_attributes(const OpenFolder& from, const OpenFolder& to) {
    struct statx s {};
    if (!statx_of(from.fd(), "", s)) return false;
    if (fchmod(to.fd(), static_cast<mode_t>(s.stx_mode & 07777)) != 0) return false;
    const struct timespec times[2] = {timespec_of(s.stx_atime), timespec_of(s.stx_mtime)};
    return futimens(to.fd(), times) == 0;
}

void set_rename_hook(RenameHook hook) {
    g_rename_hook.store(hook);
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (RenameHook hook = g_rename_hook.load())
        if (int err = hook(from, to)) return err;
    std::optional<AtPath> a = at_path(from);
    if (!a) return errno;
    std::optional<AtPath> b = at_path(to);
    if (!b) return errno;
    if (renameat2(a->dirfd(), a->name(), b->dirfd(), b->name(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system does not know the flag (or the rename is invalid anyway, which the plain
    // rename then reports again).
    struct stat st {};
    if (fstatat(b->dirfd(), b->name(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(a->dirfd(), a->name(), b->dirfd(), b->name()) == 0 ? 0 : errno;
}

namespace {

// Removes the entry `name` of `parent` and all below it; 0 or the errno, with `failed` the
// path (below `shown`) where it failed.
int remove_entry_in(const OpenFolder& parent, const std::string& name, const std::string& shown,
                    std::string& failed) {
    failed = shown;
    struct stat st {};
    if (fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(parent.fd(), name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    std::optional<OpenFolder> folder = open_child_folder(parent, name);
    if (!folder) return errno;
    // A folder copied with a read-only mode: its entries cannot go until it is writable.
    if ((st.st_mode & 0700) != 0700 && fchmod(folder->fd(), (st.st_mode & 07777) | 0700) != 0)
        return errno;
    std::optional<std::vector<StrictEntry>> entries = list_folder_strict(*folder);
    if (!entries) return errno != 0 ? errno : EIO;
    for (const StrictEntry& e : *entries) {
        const std::string below = shown + "/" + e.name;
        if (e.kind == StrictKind::Folder) {
            if (int err = remove_entry_in(*folder, e.name, below, failed)) return err;
        } else if (unlinkat(folder->fd(), e.name.c_str(), 0) != 0 && errno != ENOENT) {
            failed = below;
            return errno;
        }
    }
    failed = shown;
    folder.reset();
    return unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

} // namespace

Result<void> remove_tree(const std::filesystem::path& path) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string name = path.filename().native();
    std::string failed = path.native();
    int err = 0;
    if (name.empty() || name == "." || name == "..") {
        err = EINVAL;
    } else if (std::optional<OpenFolder> parent =
                   folder_from_fd(open_path(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        err = remove_entry_in(*parent, name, path.native(), failed);
    } else {
        err = errno;
    }
    if (err == 0) return {};
    return sys_error(fmt::format("remove {}", failed), err);
}

// [SECTION] held folders

namespace {

bool single_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The names of a relative path, or nothing (errno EINVAL) when one is "..".
std::optional<std::vector<std::string>> names_of(std::string_view rel) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= rel.size()) {
        std::size_t at = rel.find('/', from);
        if (at == std::string_view::npos) at = rel.size();
        const std::string_view name = rel.substr(from, at - from);
        from = at + 1;
        if (name.empty() || name == ".") continue;
        if (name == ".." || name.find('\0') != std::string_view::npos) {
            errno = EINVAL;
            return std::nullopt;
        }
        out.emplace_back(name);
    }
    return out;
}

std::string joined_names(const std::vector<std::string>& names, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += '/';
        out += names[i];
    }
    return out;
}

// openat2 below `root`, the kernel refusing a link at any component, any step out of `root` and
// any crossing onto another mount. -1 with errno; ENOSYS where the kernel lacks the call, or
// E2BIG / ENAMETOOLONG for a path it will not take in one go: the caller then walks.
int open_resolved_below(const OpenFolder& root, const std::string& rel, int flags) {
    open_how how{};
    how.flags = static_cast<u64>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH | RESOLVE_NO_XDEV;
    return static_cast<int>(::syscall(SYS_openat2, root.fd(), rel.c_str(), &how, sizeof how));
}

bool walk_instead(int err) {
    return err == ENOSYS || err == E2BIG || err == ENAMETOOLONG || err == EPERM;
}

// The first `n` names below `root`, a folder at a time (open_child_folder refuses links and
// mounts).
std::optional<OpenFolder> walk_below(const OpenFolder& root, const std::vector<std::string>& names,
                                     std::size_t n) {
    std::optional<OpenFolder> at = reopen_folder(root);
    for (std::size_t i = 0; at && i < n; ++i) at = open_child_folder(*at, names[i]);
    return at;
}

} // namespace

std::optional<OpenFolder> reopen_folder(const OpenFolder& folder) {
    // Opened anew, not duplicated: a duplicate shares the position of a listing.
    const int fd = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return OpenFolder(fd, folder.device(), folder.inode(), folder.mount_id());
}

std::optional<OpenFolder> open_parent_folder(const OpenFolder& folder) {
    // Only a path descriptor: a folder on the way up need not be readable to be a folder in
    // which entries are made, renamed or looked at.
    return folder_from_fd(openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::optional<OpenFolder> open_folder_below(const OpenFolder& root, std::string_view rel) {
    std::optional<std::vector<std::string>> names = names_of(rel);
    if (!names) return std::nullopt;
    if (names->empty()) return reopen_folder(root);
    const int fd = open_resolved_below(root, joined_names(*names, names->size()),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) return folder_from_fd(fd);
    if (!walk_instead(errno)) return std::nullopt;
    return walk_below(root, *names, names->size());
}

std::optional<ReadOnlyFile> open_regular_file_below(const OpenFolder& root, std::string_view rel) {
    std::optional<std::vector<std::string>> names = names_of(rel);
    if (!names) return std::nullopt;
    if (names->empty()) {
        errno = EISDIR;
        return std::nullopt;
    }
    if (names->size() == 1) return open_regular_file_in(root, names->front());
    const int fd = open_resolved_below(root, joined_names(*names, names->size()), strict_file_flags);
    if (fd >= 0) return regular_file_from_fd(fd);
    if (!walk_instead(errno)) return std::nullopt;
    std::optional<OpenFolder> parent = walk_below(root, *names, names->size() - 1);
    if (!parent) return std::nullopt;
    return open_regular_file_in(*parent, names->back());
}

namespace {

constexpr int write_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A file just opened with write_flags: refused unless regular, emptied for Truncate. A new file
// (MustNotExist) is regular and empty already.
std::optional<WriteFile> opened_for_writing(int fd, NewFile how) {
    if (fd < 0) return std::nullopt;
    WriteFile file(fd);
    if (how != NewFile::MustNotExist) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return std::nullopt;
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return std::nullopt;
        }
        if (how == NewFile::Truncate && st.st_size != 0 && ftruncate(fd, 0) != 0)
            return std::nullopt;
    }
    // Regular files ignore O_NONBLOCK, but later writes should not see it.
    (void)fcntl(fd, F_SETFL, how == NewFile::Append ? O_APPEND : 0);
    return file;
}

int flags_for(NewFile how) {
    switch (how) {
    case NewFile::MustNotExist:
        return write_flags | O_EXCL;
    case NewFile::Truncate:
        return write_flags;
    case NewFile::Append:
        return write_flags | O_APPEND;
    }
    return write_flags;
}

} // namespace

WriteFile& WriteFile::operator=(WriteFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

WriteFile::~WriteFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<WriteFile> create_file_in(const OpenFolder& parent, const std::string& name,
                                        NewFile how, u32 mode) {
    if (!single_name(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    // Never truncated by the open itself: what stands at the name is looked at first, so a
    // device or a FIFO is neither emptied nor waited on.
    return opened_for_writing(
        openat(parent.fd(), name.c_str(), flags_for(how), static_cast<mode_t>(mode)), how);
}

std::optional<WriteFile> create_file_below(const OpenFolder& root, std::string_view rel,
                                           NewFile how, u32 mode) {
    std::optional<std::vector<std::string>> names = names_of(rel);
    if (!names) return std::nullopt;
    if (names->empty()) {
        errno = EISDIR;
        return std::nullopt;
    }
    if (names->size() == 1) return create_file_in(root, names->front(), how, mode);
    open_how how_open{};
    how_open.flags = static_cast<u64>(flags_for(how));
    how_open.mode = mode;
    how_open.resolve =
        RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH | RESOLVE_NO_XDEV;
    const std::string joined = joined_names(*names, names->size());
    const int fd = static_cast<int>(
        ::syscall(SYS_openat2, root.fd(), joined.c_str(), &how_open, sizeof how_open));
    if (fd >= 0) return opened_for_writing(fd, how);
    if (!walk_instead(errno)) return std::nullopt;
    std::optional<OpenFolder> parent = walk_below(root, *names, names->size() - 1);
    if (!parent) return std::nullopt;
    return create_file_in(*parent, names->back(), how, mode);
}

std::optional<WriteFile> create_file(const std::filesystem::path& path, NewFile how, u32 mode) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::optional<OpenFolder> parent = open_folder(folder.native());
    if (!parent) return std::nullopt;
    return create_file_in(*parent, path.filename().native(), how, mode);
}

std::optional<OpenFolder> make_folders_below(const OpenFolder& root, std::string_view rel,
                                             u32 mode) {
    if (std::optional<OpenFolder> there = open_folder_below(root, rel)) return there;
    if (errno != ENOENT && !walk_instead(errno)) return std::nullopt;
    std::optional<std::vector<std::string>> names = names_of(rel);
    if (!names) return std::nullopt;
    std::optional<OpenFolder> at = reopen_folder(root);
    for (std::size_t i = 0; at && i < names->size(); ++i) {
        const std::string& name = (*names)[i];
        std::optional<OpenFolder> next = open_child_folder(*at, name);
        if (!next && errno == ENOENT) {
            next = make_child_folder(*at, name, mode);
            // Made by someone else in between: it is opened under the same rules.
            if (!next && errno == EEXIST) next = open_child_folder(*at, name);
        }
        at = std::move(next);
    }
    return at;
}

int sync_file_system(const OpenFolder& folder) {
    return syncfs(folder.fd()) == 0 ? 0 : errno;
}

int write_all(const WriteFile& file, const void* bytes, std::size_t size) {
    return write_all(file.fd(), bytes, size);
}

int write_all_at(const WriteFile& file, u64 offset, const void* bytes, std::size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = pwrite(file.fd(), p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        offset += static_cast<u64>(n);
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int set_file_mode(const WriteFile& file, u32 mode) {
    return fchmod(file.fd(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

int finish_file(WriteFile& file, bool sync) {
    int err = 0;
    if (sync && fsync(file.fd()) != 0) err = errno;
    const int fd = file.release();
    if (fd >= 0 && ::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    return err;
}

int sync_folder(const OpenFolder& folder) {
    return fsync(folder.fd()) == 0 ? 0 : errno;
}

int rename_in(const OpenFolder& from, const std::string& name, const OpenFolder& to,
              const std::string& to_name) {
    if (!single_name(name) || !single_name(to_name)) return EINVAL;
    if (renameat2(from.fd(), name.c_str(), to.fd(), to_name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system does not know the flag (or the rename is invalid anyway, which the plain
    // rename then reports again).
    struct stat st {};
    if (fstatat(to.fd(), to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(from.fd(), name.c_str(), to.fd(), to_name.c_str()) == 0 ? 0 : errno;
}

int rename_held_in(const OpenFolder& folder, const std::string& name, const std::string& to_name,
                   const FileIdentity& expected) {
    std::optional<EntryStatus> before = entry_status_in(folder, name);
    if (!before) return errno ? errno : ENOENT;
    if (before->identity != expected) return ESTALE;
    if (int err = rename_in(folder, name, folder, to_name)) return err;
    // Another entry may have taken the name between the look and the rename: it goes back.
    std::optional<EntryStatus> after = entry_status_in(folder, to_name);
    if (after && after->identity == expected) return 0;
    (void)rename_in(folder, to_name, folder, name);
    return ESTALE;
}

int remove_file_in(const OpenFolder& parent, const std::string& name) {
    if (!single_name(name)) return EINVAL;
    return unlinkat(parent.fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

Result<void> remove_tree_in(const OpenFolder& parent, const std::string& name,
                            const std::string& shown) {
    if (!single_name(name)) return sys_error(fmt::format("remove {}", shown), EINVAL);
    std::string failed;
    if (int err = remove_entry_in(parent, name, shown, failed))
        return sys_error(fmt::format("remove {}", failed), err);
    return {};
}

Result<std::vector<u8>> read_file_in(const OpenFolder& parent, const std::string& name,
                                     std::size_t limit) {
    if (!single_name(name)) return sys_error("open", EINVAL);
    const int fd = openat(parent.fd(), name.c_str(), strict_file_flags);
    if (fd < 0) return sys_error("open", errno);
    return read_whole(ReadOnlyFile(fd), limit);
}

Result<std::vector<u8>> read_file_below(const OpenFolder& root, std::string_view rel,
                                        std::size_t limit) {
    std::optional<ReadOnlyFile> file = open_regular_file_below(root, rel);
    if (!file) return sys_error("open", errno ? errno : EIO);
    return read_whole(*file, limit);
}

Result<void> replace_file_in(const OpenFolder& parent, const std::string& name, const void* bytes,
                             std::size_t size, std::optional<u32> mode) {
    static std::atomic<unsigned> counter{0};
    if (!single_name(name)) return sys_error("replace", EINVAL);
    struct stat st {};
    const bool exists = fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return sys_error("replace", errno);
    if (exists && !S_ISREG(st.st_mode)) return Error{"replace: not a regular file"};
    if (!mode && exists) mode = static_cast<u32>(st.st_mode & 07777);
    const std::string tmp = fmt::format("{}{}{}-{}", name, temp_marker, getpid(), counter++);
    std::optional<WriteFile> file = create_file_in(parent, tmp, NewFile::MustNotExist, 0644);
    if (!file) return sys_error("open", errno);
    auto fail = [&](std::string_view step, int err) -> Result<void> {
        file.reset();
        (void)unlinkat(parent.fd(), tmp.c_str(), 0);
        return sys_error(step, err);
    };
    if (mode)
        if (int err = set_file_mode(*file, *mode)) return fail("write", err);
    if (int err = write_all(*file, bytes, size)) return fail("write", err);
    if (int err = finish_file(*file, true)) return fail("write", err);
    if (renameat(parent.fd(), tmp.c_str(), parent.fd(), name.c_str()) != 0)
        return fail("rename", errno);
    return {};
}

std::optional<EntryStatus> status_of(const WriteFile& file) {
    struct statx s {};
    if (!statx_of(file.fd(), "", s)) return std::nullopt;
    return status_of_statx(s);
}

int hard_link(const std::filesystem::path& from, const std::filesystem::path& to) {
    return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0 ? 0 : errno;
}

int rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int remove_empty_folder_in(const OpenFolder& parent, const std::string& name) {
    if (!single_name(name)) return EINVAL;
    if (unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR) == 0) return 0;
    return errno == EEXIST ? ENOTEMPTY : errno;
}

int try_lock_file(const WriteFile& file) {
    for (;;) {
        if (flock(file.fd(), LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
}

int set_mtime_in(const OpenFolder& parent, const std::string& name, u64 seconds) {
    if (!single_name(name)) return EINVAL;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    return utimensat(parent.fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

} // namespace twk::platform
