// The zip reader on libzip. libzip turns a NUL inside a stored name into a blank and gives no
// way to see the stored bytes, so the reader also walks the central directory itself and takes
// an archive only when both walks agree on every name. Stored and deflated entries can also be
// read without libzip, by offset, so that several threads read one archive at once: a libzip
// archive is not to be shared between threads, and a second one reads and converts the whole
// directory again. Such an entry of up to whole_inflate_bytes is read whole and inflated in one
// call by libdeflate (two to three times as fast as zlib); a larger one, or one libdeflate
// refuses, is inflated by zlib as it is read, so damaged data fails as it always has.
#include "archive/zip_reader.hpp"

#include "platform/fs.hpp"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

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

bool read_exact(const platform::ReadOnlyFile& file, u64 offset, void* buffer, std::size_t size) {
    std::optional<std::size_t> got = platform::read_at(file, offset, buffer, size);
    return got && *got == size;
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

// libzip's own text for one of its error codes, so both ways of reading an entry fail alike.
std::string libzip_text(int zip_err, int sys_err = 0) {
    zip_error_t e;
    zip_error_init(&e);
    zip_error_set(&e, zip_err, sys_err);
    std::string text = error_text(&e);
    zip_error_fini(&e);
    return text;
}

// Up to `size` bytes at `offset`, fewer only at the end of the file; -1 on a read failure.
ssize_t read_upto(const platform::ReadOnlyFile& file, u64 offset, u8* p, std::size_t size) {
    std::optional<std::size_t> got = platform::read_at(file, offset, p, size);
    return got ? static_cast<ssize_t>(*got) : -1;
}

// Stored bytes read at a time by open_entry_data's streams (the first read takes the local
// header too, so a small entry costs one read).
constexpr std::size_t data_piece = 32 * 1024;
constexpr u64 extra_guess = 64;

// A deflated entry of at most this many bytes, stored in not much more, is read and inflated
// whole: it is held twice in memory meanwhile, on each thread that extracts.
constexpr u64 whole_inflate_bytes = 4 * 1024 * 1024;

// A libdeflate decompressor per thread, kept for the next entry.
struct WholeInflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    WholeInflater() = default;
    ~WholeInflater() {
        if (d) libdeflate_free_decompressor(d);
    }
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;
};

} // namespace

bool is_folder_entry_name(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::optional<std::vector<ZipCentralEntry>> zip_central_directory(const platform::ReadOnlyFile& file) {
    std::optional<u64> size = platform::file_size(file);
    if (!size || *size < 22) return std::nullopt;
    const u64 file_size = *size;
    const std::size_t tail_size = static_cast<std::size_t>(std::min<u64>(file_size, 22 + 0xFFFF));
    std::vector<u8> tail(tail_size);
    const u64 tail_start = file_size - tail_size;
    if (!read_exact(file, tail_start, tail.data(), tail_size)) return std::nullopt;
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
        if (read_exact(file, end_at - 20, loc, 20) && get(loc, 4) == 0x07064b50) {
            const u64 at = get(loc + 8, 8);
            u8 rec[56];
            if (at > end_at || !read_exact(file, at, rec, 56) || get(rec, 4) != 0x06064b50)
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
    if (!read_exact(file, dir_offset, dir.data(), dir.size())) return std::nullopt;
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
    zip_file_t* f = nullptr; // read through libzip; else the fields below, by offset
    const platform::ReadOnlyFile* file = nullptr;
    ZipEntryData data;
    u64 next = 0;     // file offset of the stored bytes not yet in `in`
    u64 unread = 0;   // stored bytes not yet in `in`
    std::vector<u8> in;
    std::size_t in_at = 0, in_end = 0;
    u64 out = 0;      // bytes handed out
    u32 crc = 0;
    bool ended = false;
    bool zlib_ready = false;
    z_stream z{};
    // The whole entry inflated at once, when that could be done, and how much of it is handed
    // out; `crc` is then its CRC-32 from the start.
    std::optional<std::vector<u8>> whole;
    std::size_t whole_at = 0;
    // What the directory records as the entry's size, and what read() handed out of it: no
    // more than that size is ever handed out, whatever the data inflates to.
    u64 recorded = 0;
    u64 given = 0;
    bool overran = false;
    ~Impl() {
        if (f) zip_fclose(f);
        if (zlib_ready) inflateEnd(&z);
    }
    Result<std::size_t> read_data(void* buffer, std::size_t size);
    std::optional<Error> refill();
    void inflate_whole();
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
    return open(std::move(*file));
}

Result<ZipReader> ZipReader::open(platform::ReadOnlyFile file) {
    std::optional<std::vector<ZipCentralEntry>> raw = zip_central_directory(file);
    // libzip closes the descriptor it is given once the archive is opened.
    const int fd = platform::descriptor_for_library(file);
    if (fd < 0) return Error{std::strerror(errno)};
    int err = 0;
    zip_t* za = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_header_lock);
        za = zip_fdopen(fd, ZIP_RDONLY, &err);
    }
    if (!za) {
        platform::close_descriptor(fd);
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
    impl->file = std::move(file);
    return ZipReader(std::move(impl));
}

Result<ZipReader> ZipReader::reopen() const {
    // A file of its own (not a duplicate descriptor, which would share the position libzip
    // moves), checked to be the same file.
    std::optional<platform::ReadOnlyFile> file = platform::reopen_file(impl_->file);
    if (!file)
        return Error{errno == ESTALE ? "the archive is no longer the file that was opened"
                                     : std::strerror(errno)};
    const int lib_fd = platform::descriptor_for_library(*file);
    if (lib_fd < 0) return Error{std::strerror(errno)};
    int err = 0;
    zip_t* za = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_header_lock);
        za = zip_fdopen(lib_fd, ZIP_RDONLY, &err);
    }
    if (!za) {
        platform::close_descriptor(lib_fd);
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        Error out{error_text(&e)};
        zip_error_fini(&e);
        return out;
    }
    auto impl = std::make_unique<Impl>();
    impl->za = za;
    impl->file = std::move(*file);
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
    if (st.valid & ZIP_STAT_CRC) info.crc = st.crc;
    return info;
}

Result<ZipEntryStream> ZipReader::open_entry(u64 index) const {
    // libzip finds the data from the local header without looking at its signature or name:
    // both are checked here, so a damaged header is told before any data is read.
    if (index >= impl_->raw.size()) return Error{"no such entry"};
    const ZipCentralEntry& c = impl_->raw[static_cast<std::size_t>(index)];
    std::vector<u8> local(30 + c.name.size());
    if (!read_exact(impl_->file, c.local_offset, local.data(), local.size()))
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
    zip_stat_t st;
    zip_stat_init(&st);
    // The size read() holds the entry to; an entry whose size cannot be told is not read.
    if (zip_stat_index(impl_->za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return Error{error_text(zip_get_error(impl_->za))};
    impl->recorded = st.size;
    return ZipEntryStream(std::move(impl));
}

std::optional<ZipEntryData> ZipReader::entry_data(u64 index) const {
    if (index >= impl_->raw.size()) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->za, index, 0, &st) != 0) return std::nullopt;
    const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                              ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & need) != need || st.encryption_method != ZIP_EM_NONE) return std::nullopt;
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
    ZipEntryData d;
    d.index = index;
    d.compressed = st.comp_size;
    d.size = st.size;
    d.crc = st.crc;
    d.deflated = st.comp_method == ZIP_CM_DEFLATE;
    return d;
}

Result<ZipEntryStream> ZipReader::open_entry_data(const ZipEntryData& data) const {
    if (data.index >= impl_->raw.size()) return Error{"no such entry"};
    const ZipCentralEntry& c = impl_->raw[static_cast<std::size_t>(data.index)];
    auto impl = std::make_unique<ZipEntryStream::Impl>();
    impl->file = &impl_->file;
    impl->data = data;
    impl->recorded = data.size;
    const std::size_t head = 30 + c.name.size();
    const bool whole = data.deflated && data.size > 0 && data.size <= whole_inflate_bytes &&
                       data.compressed > 0 && data.compressed <= whole_inflate_bytes + data_piece;
    // The header, and as much of the data after it as a piece holds (all of it when the entry
    // is to be inflated whole), guessing the header's extra field short (as it mostly is): for
    // a small entry the only read.
    const std::size_t piece =
        whole ? static_cast<std::size_t>(data.compressed + extra_guess) : data_piece;
    impl->in.resize(head + std::max(piece, data_piece));
    const std::size_t first =
        head + static_cast<std::size_t>(std::min<u64>(data.compressed + extra_guess, piece));
    const ssize_t got = read_upto(*impl->file, c.local_offset, impl->in.data(), first);
    if (got < 0 || static_cast<std::size_t>(got) < head)
        return Error{"the entry's local header cannot be read"};
    const u8* local = impl->in.data();
    if (get(local, 4) != 0x04034b50 || get(local + 26, 2) != c.name.size() ||
        std::memcmp(local + 30, c.name.data(), c.name.size()) != 0)
        return Error{"the entry's local header is damaged"};
    const u64 start = c.local_offset + head + get(local + 28, 2);
    const u64 end_of_read = c.local_offset + static_cast<u64>(got);
    impl->next = start;
    impl->unread = data.compressed;
    if (start < end_of_read) {
        const u64 here = std::min<u64>(end_of_read - start, data.compressed);
        impl->in_at = static_cast<std::size_t>(start - c.local_offset);
        impl->in_end = impl->in_at + static_cast<std::size_t>(here);
        impl->next += here;
        impl->unread -= here;
    }
    if (whole) impl->inflate_whole();
    if (data.deflated && !impl->whole) {
        if (inflateInit2(&impl->z, -MAX_WBITS) != Z_OK) return Error{libzip_text(ZIP_ER_MEMORY)};
        impl->zlib_ready = true;
    }
    return ZipEntryStream(std::move(impl));
}

void ZipEntryStream::Impl::inflate_whole() {
    // The rest of the stored bytes, when the header's extra field was longer than guessed. A
    // read that fails or ends early is left to the stream, which tells it as it always does.
    if (unread > 0) {
        const std::size_t rest = static_cast<std::size_t>(unread);
        if (in.size() < in_end + rest) in.resize(in_end + rest);
        const ssize_t got = read_upto(*file, next, in.data() + in_end, rest);
        if (got < 0 || static_cast<std::size_t>(got) != rest) return;
        in_end += rest;
        next += rest;
        unread = 0;
    }
    thread_local WholeInflater inflater;
    if (!inflater.d) return;
    std::vector<u8> bytes(static_cast<std::size_t>(data.size));
    // The exact size or nothing: any other outcome, damaged data among them, is zlib's to tell.
    if (libdeflate_deflate_decompress(inflater.d, in.data() + in_at, in_end - in_at, bytes.data(),
                                      bytes.size(), nullptr) != LIBDEFLATE_SUCCESS)
        return;
    crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    whole = std::move(bytes);
}

std::optional<Error> ZipEntryStream::Impl::refill() {
    // Later pieces go to the start of the buffer. A file that ends early gives what it holds,
    // then fails.
    const std::size_t n = static_cast<std::size_t>(std::min<u64>(unread, data_piece));
    const ssize_t got = read_upto(*file, next, in.data(), n);
    if (got < 0) return Error{libzip_text(ZIP_ER_READ, errno)};
    if (got == 0) return Error{libzip_text(ZIP_ER_EOF)};
    in_at = 0;
    in_end = static_cast<std::size_t>(got);
    next += in_end;
    unread -= in_end;
    return std::nullopt;
}

Result<std::size_t> ZipEntryStream::Impl::read_data(void* buffer, std::size_t size) {
    auto* to = static_cast<u8*>(buffer);
    std::size_t made = 0;
    if (whole) {
        made = std::min(size, whole->size() - whole_at);
        std::memcpy(to, whole->data() + whole_at, made);
        whole_at += made;
        out += made;
        if (made > 0) return made;
        ended = true;
    }
    while (!ended && made == 0 && size > 0) {
        if (in_at == in_end && unread > 0)
            if (std::optional<Error> e = refill()) return *e;
        if (!data.deflated) {
            if (in_at == in_end) {
                ended = true;
                break;
            }
            made = std::min(size, in_end - in_at);
            std::memcpy(to, in.data() + in_at, made);
            in_at += made;
            continue;
        }
        z.next_in = in.data() + in_at;
        z.avail_in = static_cast<uInt>(in_end - in_at);
        z.next_out = to;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        const int ret = inflate(&z, Z_NO_FLUSH);
        made = static_cast<std::size_t>(z.next_out - to);
        in_at = static_cast<std::size_t>(z.next_in - in.data());
        if (ret == Z_STREAM_END) ended = true;
        else if (ret == Z_BUF_ERROR && in_at == in_end && unread == 0) ended = true; // data ran out
        else if (ret != Z_OK && ret != Z_BUF_ERROR) return Error{libzip_text(ZIP_ER_ZLIB, ret)};
    }
    if (made > 0) {
        crc = libdeflate_crc32(crc, to, made);
        out += made;
        return made;
    }
    // The end, checked as libzip checks it: nothing when nothing is stored, else the CRC-32,
    // then the size of a stored entry.
    if (data.compressed == 0) return std::size_t{0};
    if (crc != data.crc) return Error{libzip_text(ZIP_ER_CRC)};
    if (!data.deflated && out != data.size) return Error{libzip_text(ZIP_ER_INCONS)};
    return std::size_t{0};
}

ZipEntryStream::ZipEntryStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

Result<std::size_t> ZipEntryStream::read(void* buffer, std::size_t size) {
    Impl& s = *impl_;
    if (s.overran) return Error{std::string(zip_entry_overrun_text)};
    // At most one byte past the recorded size is asked for: a deflate stream that inflates to
    // more than its header says (a hostile archive's) is told at that byte, not read to its end.
    const u64 room = s.recorded - s.given;
    const std::size_t ask = room >= size ? size : static_cast<std::size_t>(room + 1);
    std::size_t got = 0;
    if (!s.f) {
        Result<std::size_t> n = s.read_data(buffer, ask);
        if (!n) return n;
        got = n.value();
    } else {
        const zip_int64_t n = zip_fread(s.f, buffer, ask);
        if (n < 0) return Error{error_text(zip_file_get_error(s.f))};
        got = static_cast<std::size_t>(n);
    }
    if (got > room) {
        // The bytes up to the recorded size are handed out; the next read fails.
        s.overran = true;
        if (room == 0) return Error{std::string(zip_entry_overrun_text)};
        got = static_cast<std::size_t>(room);
    }
    s.given += got;
    return got;
}

} // namespace twk
