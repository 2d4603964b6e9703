// The zip reader on libzip. libzip turns a NUL inside a stored name into a blank and gives no
// way to see the stored bytes, so the reader also walks the central directory itself and takes
// an archive only when both walks agree on every name.
#include "archive/zip_reader.hpp"

#include "platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace twk {

namespace {

u64 get(const u8* p, int bytes) {
    u64 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool read_exact(int fd, u64 offset, void* buffer, std::size_t size) {
    auto* p = static_cast<u8*>(buffer);
    while (size > 0) {
        const ssize_t r = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        size -= static_cast<std::size_t>(r);
        offset += static_cast<u64>(r);
    }
    return true;
}

// libzip turns each header's DOS time into a time_t with mktime as it reads the header, and
// glibc's mktime rewrites its time-zone state on every call when TZ is unset, under a lock of
// its own that the race checker cannot see. Readers on several threads take this lock around
// the calls that read headers.
std::mutex g_header_lock;

std::string error_text(zip_error_t* e) {
    std::string text = zip_error_strerror(e);
    return text;
}

} // namespace

bool is_folder_entry_name(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::optional<std::vector<ZipCentralEntry>> zip_central_directory(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
    const u64 file_size = static_cast<u64>(st.st_size);
    const std::size_t tail_size = static_cast<std::size_t>(std::min<u64>(file_size, 22 + 0xFFFF));
    std::vector<u8> tail(tail_size);
    const u64 tail_start = file_size - tail_size;
    if (!read_exact(fd, tail_start, tail.data(), tail_size)) return std::nullopt;
    // The last end record whose comment reaches the end of the file exactly; else the last one
    // whose comment fits.
    std::optional<std::size_t> found, loose;
    for (std::size_t i = tail_size - 22 + 1; i-- > 0;) {
        if (get(&tail[i], 4) != 0x06054b50) continue;
        const u64 comment = get(&tail[i + 20], 2);
        if (i + 22 + comment == tail_size) {
            found = i;
            break;
        }
        if (i + 22 + comment <= tail_size && !loose) loose = i;
    }
    if (!found) found = loose;
    if (!found) return std::nullopt;
    const u64 end_at = tail_start + *found;
    const u8* end = &tail[*found];
    u64 count = get(end + 10, 2);
    u64 dir_size = get(end + 12, 4);
    u64 dir_offset = get(end + 16, 4);
    if (end_at >= 20) {
        u8 loc[20];
        if (read_exact(fd, end_at - 20, loc, 20) && get(loc, 4) == 0x07064b50) {
            const u64 at = get(loc + 8, 8);
            u8 rec[56];
            if (at > end_at || !read_exact(fd, at, rec, 56) || get(rec, 4) != 0x06064b50)
                return std::nullopt;
            count = get(rec + 32, 8);
            dir_size = get(rec + 40, 8);
            dir_offset = get(rec + 48, 8);
        }
    }
    if (dir_offset > end_at || dir_size > end_at - dir_offset) return std::nullopt;
    // Each entry takes at least 46 bytes, so a count the directory cannot hold is refused
    // before anything is allocated for it.
    if (count > dir_size / 46) return std::nullopt;
    std::vector<u8> dir(static_cast<std::size_t>(dir_size));
    if (!read_exact(fd, dir_offset, dir.data(), dir.size())) return std::nullopt;
    std::vector<ZipCentralEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    std::size_t at = 0;
    for (u64 i = 0; i < count; ++i) {
        if (dir.size() - at < 46 || get(&dir[at], 4) != 0x02014b50) return std::nullopt;
        const u8* h = &dir[at];
        const std::size_t name_len = get(h + 28, 2);
        const std::size_t extra_len = get(h + 30, 2);
        const std::size_t rest = name_len + extra_len + get(h + 32, 2);
        if (dir.size() - at - 46 < rest) return std::nullopt;
        ZipCentralEntry e;
        e.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
        e.local_offset = get(h + 42, 4);
        if (e.local_offset == 0xFFFF'FFFF) {
            // The Zip64 extra holds, in this order, only the fields whose 32-bit value is
            // 0xFFFFFFFF: the size, the compressed size, the offset.
            std::size_t skip = (get(h + 24, 4) == 0xFFFF'FFFF ? 8 : 0) +
                               (get(h + 20, 4) == 0xFFFF'FFFF ? 8 : 0);
            const u8* x = h + 46 + name_len;
            const u8* x_end = x + extra_len;
            bool has_offset = false;
            while (!has_offset && x_end - x >= 4) {
                const u64 id = get(x, 2);
                const std::size_t len = get(x + 2, 2);
                if (static_cast<std::size_t>(x_end - x - 4) < len) break;
                if (id == 0x0001 && len >= skip + 8) {
                    e.local_offset = get(x + 4 + skip, 8);
                    has_offset = true;
                }
                x += 4 + len;
            }
            if (!has_offset) return std::nullopt;
        }
        entries.push_back(std::move(e));
        at += 46 + rest;
    }
    return entries;
}

struct ZipReader::Impl {
    platform::ReadOnlyFile file;
    zip_t* za = nullptr;
    std::vector<ZipCentralEntry> raw; // the stored names and header offsets
    ~Impl() {
        if (za) zip_discard(za);
    }
};

struct ZipEntryStream::Impl {
    zip_file_t* f = nullptr;
    ~Impl() {
        if (f) zip_fclose(f);
    }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::filesystem::path& path, bool* opened) {
    if (opened) *opened = false;
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file_no_follow(path);
    if (!file) return Error{std::strerror(errno)};
    if (opened) *opened = true;
    std::optional<std::vector<ZipCentralEntry>> raw = zip_central_directory(file->fd());
    // libzip closes the descriptor it is given once the archive is opened.
    const int fd = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Error{std::strerror(errno)};
    int err = 0;
    zip_t* za = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_header_lock);
        za = zip_fdopen(fd, ZIP_RDONLY, &err);
    }
    if (!za) {
        ::close(fd);
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        Error out{error_text(&e)};
        zip_error_fini(&e);
        return out;
    }
    auto impl = std::make_unique<Impl>();
    impl->za = za;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    // Both walks must see the same directory, or the names checked are not the names used.
    bool agree = raw && n >= 0 && raw->size() == static_cast<u64>(n);
    for (zip_int64_t i = 0; agree && i < n; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        std::string blanked = (*raw)[static_cast<std::size_t>(i)].name;
        std::replace(blanked.begin(), blanked.end(), '\0', ' ');
        agree = name != nullptr && blanked == name;
    }
    if (!agree) return Error{"the central directory cannot be read consistently"};
    impl->raw = std::move(*raw);
    impl->file = std::move(*file);
    return ZipReader(std::move(impl));
}

Result<ZipReader> ZipReader::reopen() const {
    // A descriptor of its own (not a duplicate, which would share the position libzip moves),
    // checked to be the same file.
    const std::string self = fmt::format("/proc/self/fd/{}", impl_->file.fd());
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{std::strerror(errno)};
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::fstat(impl_->file.fd(), &b) != 0 || a.st_dev != b.st_dev ||
        a.st_ino != b.st_ino) {
        ::close(fd);
        return Error{"the archive is no longer the file that was opened"};
    }
    const int lib_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lib_fd < 0) {
        const int err = errno;
        ::close(fd);
        return Error{std::strerror(err)};
    }
    int err = 0;
    zip_t* za = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_header_lock);
        za = zip_fdopen(lib_fd, ZIP_RDONLY, &err);
    }
    if (!za) {
        ::close(lib_fd);
        ::close(fd);
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        Error out{error_text(&e)};
        zip_error_fini(&e);
        return out;
    }
    auto impl = std::make_unique<Impl>();
    impl->za = za;
    impl->file = platform::ReadOnlyFile(fd);
    if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(impl_->raw.size()))
        return Error{"the central directory cannot be read consistently"};
    impl->raw = impl_->raw;
    return ZipReader(std::move(impl));
}

u64 ZipReader::count() const { return impl_->raw.size(); }

Result<ZipEntryInfo> ZipReader::entry(u64 index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->za, index, ZIP_FL_ENC_STRICT, &st) != 0)
        return Error{error_text(zip_get_error(impl_->za))};
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE) || st.name == nullptr)
        return Error{"the entry has no name or size"};
    ZipEntryInfo info;
    info.name = st.name;
    info.has_nul =
        impl_->raw[static_cast<std::size_t>(index)].name.find('\0') != std::string::npos;
    info.size = st.size;
    return info;
}

Result<ZipEntryStream> ZipReader::open_entry(u64 index) const {
    // libzip finds the data from the local header without looking at its signature or name:
    // both are checked here, so a damaged header is told before any data is read.
    if (index >= impl_->raw.size()) return Error{"no such entry"};
    const ZipCentralEntry& c = impl_->raw[static_cast<std::size_t>(index)];
    std::vector<u8> local(30 + c.name.size());
    if (!read_exact(impl_->file.fd(), c.local_offset, local.data(), local.size()))
        return Error{"the entry's local header cannot be read"};
    if (get(local.data(), 4) != 0x04034b50 || get(&local[26], 2) != c.name.size() ||
        std::memcmp(&local[30], c.name.data(), c.name.size()) != 0)
        return Error{"the entry's local header is damaged"};
    zip_file_t* f = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_header_lock);
        f = zip_fopen_index(impl_->za, index, 0);
    }
    if (!f) return Error{error_text(zip_get_error(impl_->za))};
    auto impl = std::make_unique<ZipEntryStream::Impl>();
    impl->f = f;
    return ZipEntryStream(std::move(impl));
}

ZipEntryStream::ZipEntryStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

Result<std::size_t> ZipEntryStream::read(void* buffer, std::size_t size) {
    const zip_int64_t n = zip_fread(impl_->f, buffer, size);
    if (n < 0) return Error{error_text(zip_file_get_error(impl_->f))};
    return static_cast<std::size_t>(n);
}

} // namespace twk
