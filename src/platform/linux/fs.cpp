// Linux file-system access: folders read with getdents64 and fstatat relative to their open
// descriptor, never following links.
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <memory>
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

} // namespace

OpenFolder& OpenFolder::operator=(OpenFolder&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        device_ = o.device_;
        inode_ = o.inode_;
        o.fd_ = -1;
    }
    return *this;
}

void OpenFolder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

std::optional<OpenFolder> folder_from_fd(int fd) {
    if (fd < 0) return std::nullopt;
    struct stat self {};
    if (fstat(fd, &self) != 0 || !S_ISDIR(self.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return OpenFolder(fd, static_cast<u64>(self.st_dev), static_cast<u64>(self.st_ino));
}

} // namespace

std::optional<OpenFolder> open_folder(const std::string& path) {
    return folder_from_fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<OpenFolder> open_child_folder(const OpenFolder& parent, const std::string& name,
                                            bool* refused) {
    const int fd = openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (refused) {
        // Gone, or no longer a folder: the listing was out of date, nothing was refused.
        const int err = errno;
        *refused = fd < 0 && err != ENOENT && err != ENOTDIR && err != ELOOP;
    }
    std::optional<OpenFolder> child = folder_from_fd(fd);
    // A file system mounted here since the listing: as much another device as one seen then.
    if (child && child->device() != parent.device()) return std::nullopt;
    return child;
}

std::vector<DirEntry> read_folder(const OpenFolder& folder, bool* complete) {
    std::vector<DirEntry> entries;
    if (complete) *complete = true;
    const int dfd = folder.fd();
    // One buffer per thread, off the stack: the scan reads folders at the end of deep chains
    // of calls, and a thread reads one folder at a time.
    constexpr std::size_t buffer_size = 32768;
    thread_local std::unique_ptr<char[]> owned(new char[buffer_size]);
    char* buffer = owned.get();
    for (;;) {
        ssize_t got = getdents64(dfd, buffer, buffer_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && complete) *complete = false;
        if (got <= 0) break; // the end, or a read error: what was read so far
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            if (is_dot_or_dotdot(d->d_name)) continue;
            DirEntry e;
            e.name = d->d_name;
            switch (d->d_type) {
            case DT_LNK:
            case DT_FIFO:
            case DT_SOCK:
            case DT_CHR:
            case DT_BLK:
                // The listing already tells what it is: nothing to measure.
                entries.push_back(std::move(e));
                continue;
            default:
                break;
            }
            struct stat st {};
            if (fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT && complete) *complete = false;
                continue;
            }
            if (static_cast<u64>(st.st_dev) != folder.device()) {
                e.type = EntryType::Skipped;
            } else if (S_ISDIR(st.st_mode)) {
                e.type = EntryType::Folder;
            } else if (S_ISREG(st.st_mode)) {
                e.type = EntryType::File;
                e.size = static_cast<u64>(st.st_size);
                e.mtime = unix_mtime(st);
            } else {
                e.type = EntryType::Skipped;
            }
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

void raise_open_file_limit() {
    struct rlimit lim {};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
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

Result<EntryStat> stat_entry(const std::filesystem::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return sys_error("check", errno);
    EntryStat out;
    if (S_ISDIR(st.st_mode)) {
        out.type = EntryType::Folder;
    } else if (S_ISREG(st.st_mode)) {
        out.type = EntryType::File;
        out.size = static_cast<u64>(st.st_size);
    }
    return out;
}

std::optional<u64> device_of(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<u64>(st.st_dev);
}

bool is_mount_point(const std::filesystem::path& path) {
    struct stat self {
    }, parent{};
    if (stat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    std::filesystem::path up = path / "..";
    if (stat(up.c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

Result<std::vector<u8>> read_file(const std::filesystem::path& path, std::size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return sys_error("open", errno);
    ReadOnlyFile file(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return sys_error("stat", errno);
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
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path tmp = path;
    tmp += fmt::format("{}{}-{}", temp_marker, getpid(), counter++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return sys_error("open", errno);
    if (int err = write_all(fd, bytes, size)) {
        close(fd);
        unlink(tmp.c_str());
        return sys_error("write", err);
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
        identity_ = o.identity_;
        o.fd_ = -1;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
}

std::optional<ReadOnlyFile> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    return ReadOnlyFile(fd, {static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)});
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
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

std::optional<FileIdentity> target_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

namespace {

StrictKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return StrictKind::File;
    if (S_ISDIR(mode)) return StrictKind::Folder;
    if (S_ISLNK(mode)) return StrictKind::Link;
    return StrictKind::Other;
}

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
}

// O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps a FIFO from waiting for a
// writer (the open is then refused by the kind check, before any read).
constexpr int strict_file_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
constexpr int strict_folder_flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW;

std::optional<ReadOnlyFile> regular_file_from_fd(int fd) {
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    return ReadOnlyFile(fd, identity_of(st));
}

} // namespace

std::optional<OpenFolder> open_folder_no_follow(const std::filesystem::path& path) {
    return folder_from_fd(open(path.c_str(), strict_folder_flags));
}

std::optional<ReadOnlyFile> open_regular_file_no_follow(const std::filesystem::path& path) {
    return regular_file_from_fd(open(path.c_str(), strict_file_flags));
}

std::optional<ReadOnlyFile> open_regular_file_in(const OpenFolder& parent,
                                                 const std::string& name) {
    return regular_file_from_fd(openat(parent.fd(), name.c_str(), strict_file_flags));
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

std::optional<EntryStatus> entry_status(const std::filesystem::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return EntryStatus{identity_of(st), kind_of_mode(st.st_mode)};
}

Result<EntryStat> stat_entry_in(const OpenFolder& parent, const std::string& name) {
    struct stat st {};
    if (fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return sys_error("check", errno);
    EntryStat out;
    if (S_ISDIR(st.st_mode)) {
        out.type = EntryType::Folder;
    } else if (S_ISREG(st.st_mode)) {
        out.type = EntryType::File;
        out.size = static_cast<u64>(st.st_size);
    }
    return out;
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

} // namespace twk::platform
