// The zip writer. An entry of up to whole_entry_bytes is compressed in one call by libdeflate
// (which compresses whole buffers about twice as fast as zlib at the same level, to the same
// size). A larger entry's bytes are cut into blocks of 128 KiB; each block is a raw deflate
// stream of its own made by zlib, primed with the 32 KiB before it as dictionary and ended
// with a sync flush (the entry's last block with the stream's end), so the blocks join into
// one valid Deflate stream and can be compressed on any thread in any order; libdeflate can
// neither take a dictionary nor leave a stream open. The cut depends only on the entry's size,
// never on the threads, so the archive's bytes are always the same. The owner thread writes
// finished blocks in order through an 8 KiB buffer.
#include "archive/zip_writer.hpp"

#include "base/worker_pool.hpp"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace twk {

namespace {

constexpr std::size_t block_bytes = 128 * 1024;
// An entry this large or smaller is one block, compressed whole. Larger ones are cut, so that a
// large file still spreads over the threads and no block holds more than this in memory.
constexpr std::size_t whole_entry_bytes = 1024 * 1024;
constexpr std::size_t window_bytes = 32 * 1024; // Deflate's window: all a block can refer to
constexpr std::size_t buffer_bytes = 8 * 1024;

constexpr u32 local_signature = 0x04034b50;
constexpr u32 central_signature = 0x02014b50;
constexpr u32 end_signature = 0x06054b50;
constexpr u32 end64_signature = 0x06064b50;
constexpr u32 locator_signature = 0x07064b50;
constexpr u16 made_by = (3 << 8) | 45; // Unix, 4.5
constexpr u16 needed = 20;             // Deflate
constexpr u16 needed_zip64 = 45;
constexpr u16 utf8_flag = 1 << 11;
constexpr u16 method_deflate = 8;
constexpr u16 dos_time = 0;
constexpr u16 dos_date = 0x0021; // 1980-01-01
constexpr u32 external_attributes = 0100644u << 16;

void put16(std::vector<u8>& b, u64 v) {
    b.push_back(static_cast<u8>(v));
    b.push_back(static_cast<u8>(v >> 8));
}
void put32(std::vector<u8>& b, u64 v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
void put64(std::vector<u8>& b, u64 v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<u8>(c) < 0x80; });
}

// One entry while it is written; shared by its blocks.
struct Entry {
    u64 index = 0; // its place in the archive
    std::string name;
    std::shared_ptr<const platform::ReadOnlyFile> file; // or
    std::shared_ptr<const std::string> bytes;
    u64 size = 0;
    ZipDataObserver observe;
    // Filled by the owner thread as the blocks are written.
    u64 local_offset = 0;
    u32 crc = 0;
    u64 compressed = 0;
    std::vector<u8> tail; // the last window of the data written so far
};

struct Block {
    std::shared_ptr<Entry> entry;
    u64 offset = 0;         // of its data in the entry
    std::size_t length = 0; // of its data
    bool last = false;
    bool whole = false; // the entry's only block, compressed whole by libdeflate
    enum class Stage : u8 { Pending, Running, Done } stage = Stage::Pending;
    // Filled by whichever thread compresses it.
    std::vector<u8> input; // the dictionary, then the data
    std::size_t dictionary = 0;
    std::vector<u8> output;
    u32 crc = 0; // of its data
    std::optional<std::string> error;
};

// What the central directory keeps of a written entry.
struct Written {
    std::string name;
    u32 crc = 0;
    u64 compressed = 0;
    u64 size = 0;
    u64 local_offset = 0;
};

// A deflate stream per thread, reset for each block: setting one up costs more than a small
// file's compression.
struct Deflater {
    z_stream z{};
    bool ready = false;
    Deflater() {
        ready = deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

// A libdeflate compressor per thread, kept: allocating one costs more than a small file.
struct WholeCompressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    WholeCompressor() = default;
    ~WholeCompressor() {
        if (c) libdeflate_free_compressor(c);
    }
    WholeCompressor(const WholeCompressor&) = delete;
    WholeCompressor& operator=(const WholeCompressor&) = delete;
};

std::optional<std::string> read_block(Block& b) {
    const Entry& e = *b.entry;
    b.dictionary = b.offset == 0 ? 0 : window_bytes;
    const u64 start = b.offset - b.dictionary;
    const std::size_t want = b.dictionary + b.length;
    b.input.resize(want);
    if (want == 0 && !b.last) return std::nullopt;
    if (e.bytes) {
        if (want == 0) return std::nullopt;
        std::memcpy(b.input.data(), e.bytes->data() + start, want);
        return std::nullopt;
    }
    std::optional<std::size_t> got = platform::read_at(*e.file, start, b.input.data(), want);
    if (!got) return std::string(std::strerror(errno));
    if (*got != want) return "the file became shorter while it was read";
    if (b.last) {
        u8 more = 0;
        std::optional<std::size_t> extra = platform::read_at(*e.file, e.size, &more, 1);
        if (!extra) return std::string(std::strerror(errno));
        if (*extra != 0) return "the file became longer while it was read";
    }
    return std::nullopt;
}

void compress_whole(Block& b) {
    if (b.length == 0) {
        // The shortest stream: one fixed-code block holding only its end (libdeflate would
        // store an empty block, three bytes longer).
        b.output = {0x03, 0x00};
        return;
    }
    thread_local WholeCompressor w;
    if (!w.c) {
        b.error = "cannot start the compressor";
        return;
    }
    b.output.resize(libdeflate_deflate_compress_bound(w.c, b.length));
    const std::size_t made =
        libdeflate_deflate_compress(w.c, b.input.data(), b.length, b.output.data(), b.output.size());
    if (made == 0) {
        b.error = "compression failed";
        return;
    }
    b.output.resize(made);
}

void compress_block(Block& b) {
    if (std::optional<std::string> err = read_block(b)) {
        b.error = std::move(err);
        b.input = {};
        return;
    }
    b.crc = libdeflate_crc32(0, b.input.data() + b.dictionary, b.length);
    if (b.whole) {
        compress_whole(b);
        return;
    }
    thread_local Deflater d;
    if (!d.ready || deflateReset(&d.z) != Z_OK) {
        b.error = "cannot start the compressor";
        return;
    }
    z_stream& z = d.z;
    if (b.dictionary > 0 &&
        deflateSetDictionary(&z, b.input.data(), static_cast<uInt>(b.dictionary)) != Z_OK) {
        b.error = "cannot start the compressor";
        return;
    }
    z.next_in = b.input.data() + b.dictionary;
    z.avail_in = static_cast<uInt>(b.length);
    b.output.resize(deflateBound(&z, b.length) + 16);
    std::size_t produced = 0;
    const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        if (produced == b.output.size()) b.output.resize(b.output.size() * 2);
        z.next_out = b.output.data() + produced;
        z.avail_out = static_cast<uInt>(b.output.size() - produced);
        const int rc = deflate(&z, flush);
        produced = b.output.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        // No progress with room to spare cannot end: zlib has nothing more to give.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && b.last && z.avail_out > 0)) {
            b.error = fmt::format("compression failed ({})", rc);
            return;
        }
        // A sync flush is complete once it stops short of the space it was given.
        if (!b.last && z.avail_in == 0 && z.avail_out > 0) break;
    }
    b.output.resize(produced);
}

// Sequential output through a small buffer, with in-place fixes of bytes already written.
struct Out {
    platform::WriteFile file;
    std::vector<u8> buf;
    u64 flushed = 0; // bytes of the file before buf

    u64 pos() const { return flushed + buf.size(); }

    int write_all(const u8* p, std::size_t n) {
        if (int err = platform::write_all(file, p, n)) return err;
        flushed += n;
        return 0;
    }
    int flush() {
        if (buf.empty()) return 0;
        std::vector<u8> pending;
        pending.swap(buf);
        const int err = write_all(pending.data(), pending.size());
        pending.clear();
        buf.swap(pending);
        return err;
    }
    int write(const u8* p, std::size_t n) {
        if (buf.size() + n > buffer_bytes) {
            if (int err = flush()) return err;
        }
        if (n >= buffer_bytes) return write_all(p, n);
        buf.insert(buf.end(), p, p + n);
        return 0;
    }
    int write(const std::vector<u8>& v) { return write(v.data(), v.size()); }
    // Replaces the bytes at `at`, which lie before pos().
    int patch(u64 at, const u8* p, std::size_t n) {
        if (n > 0 && at < flushed) {
            const std::size_t part = static_cast<std::size_t>(std::min<u64>(n, flushed - at));
            if (int err = platform::write_all_at(file, at, p, part)) return err;
            p += part;
            n -= part;
            at += part;
        }
        if (n > 0) std::memcpy(buf.data() + (at - flushed), p, n);
        return 0;
    }
};

} // namespace

std::string zip_size_refusal(u64 limit) {
    return fmt::format("an entry may hold at most {} bytes", limit);
}

struct ZipWriter::State {
    ZipWriterOptions options;
    unsigned workers = 1;
    std::size_t in_flight_limit = 4;
    u64 in_flight_bytes = 0;
    Out out;
    std::optional<Error> failed;
    std::vector<Written> written;
    u64 added = 0;
    // The newest entry came out larger than the limit once compressed. Whether that is told as
    // the start of the next entry failing or as the archive's end failing depends on what the
    // owner does next, so it waits for that.
    std::optional<std::string> oversize;

    // Shared with the compressing threads.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Block>> blocks;  // in archive order, not yet written
    u64 queued_bytes = 0;                       // their data
    std::deque<std::shared_ptr<Block>> pending; // not yet taken, in archive order
    unsigned runners = 0;                       // pool tasks handed out and not ended
    unsigned running = 0;                       // blocks being compressed off the owner
    bool abort = false;
};

namespace {

using State = ZipWriter::State;

// Blocks taken from `pending` and not yet written: each holds its data and its output, so their
// number bounds the writer's memory whatever the size of a file.
std::size_t taken(const State& s) {
    return s.blocks.size() - s.pending.size();
}

void runner(const std::shared_ptr<State>& s) {
    std::unique_lock<std::mutex> lock(s->m);
    while (!s->abort && !s->pending.empty() && taken(*s) < s->in_flight_limit) {
        std::shared_ptr<Block> b = std::move(s->pending.front());
        s->pending.pop_front();
        b->stage = Block::Stage::Running;
        ++s->running;
        lock.unlock();
        compress_block(*b);
        lock.lock();
        b->stage = Block::Stage::Done;
        --s->running;
        s->cv.notify_all();
    }
    --s->runners;
    s->cv.notify_all();
}

void hand_out(const std::shared_ptr<State>& s) {
    // Called with the lock held.
    while (s->runners + 1 < s->workers && s->runners < s->pending.size() &&
           taken(*s) < s->in_flight_limit) {
        ++s->runners;
        pool_submit([s] { runner(s); });
    }
}

Error fail(State& s, Error e) {
    if (!s.failed) s.failed = std::move(e);
    return *s.failed;
}

// Writes block `b`, the oldest unwritten one, which is done. `finishing`: no entry follows.
Result<void> write_block(State& s, Block& b, bool finishing) {
    Entry& e = *b.entry;
    if (b.offset == 0) {
        e.local_offset = s.out.pos();
        std::vector<u8> h;
        put32(h, local_signature);
        put16(h, needed);
        put16(h, is_ascii(e.name) ? 0 : utf8_flag);
        put16(h, method_deflate);
        put16(h, dos_time);
        put16(h, dos_date);
        put32(h, 0); // CRC-32 and sizes: written back when the data is in
        put32(h, 0);
        put32(h, 0);
        put16(h, e.name.size());
        put16(h, 0);
        h.insert(h.end(), e.name.begin(), e.name.end());
        if (int err = s.out.write(h)) return fail(s, sys_error("zip entry", err));
    }
    if (b.error) return fail(s, step_error("write entry", *b.error));
    const u8* data = b.input.data() + b.dictionary;
    if (b.dictionary > 0 &&
        (e.tail.size() != b.dictionary || std::memcmp(e.tail.data(), b.input.data(), b.dictionary) != 0))
        return fail(s, step_error("write entry", "the file changed while it was read"));
    e.crc = b.offset == 0 ? b.crc
                          : static_cast<u32>(crc32_combine(e.crc, b.crc, static_cast<z_off_t>(b.length)));
    e.compressed += b.output.size();
    if (e.compressed > s.options.limits.entry_size) {
        const std::string refusal = zip_size_refusal(s.options.limits.entry_size);
        if (e.index + 1 < s.added) return fail(s, step_error("zip entry", refusal));
        if (finishing) return fail(s, step_error("finish archive", refusal));
        s.oversize = refusal;
        return {};
    }
    if (int err = s.out.write(b.output)) return fail(s, sys_error("write entry", err));
    if (e.observe) {
        // In the pieces the observer is promised, however the entry was cut.
        std::size_t at = 0;
        do {
            const std::size_t piece = std::min(block_bytes, b.length - at);
            e.observe(std::span<const u8>(data + at, piece));
            at += piece;
        } while (at < b.length);
    }
    if (!b.last) {
        e.tail.assign(data + b.length - window_bytes, data + b.length);
        return {};
    }
    std::vector<u8> sizes;
    put32(sizes, e.crc);
    put32(sizes, e.compressed);
    put32(sizes, e.size);
    if (int err = s.out.patch(e.local_offset + 14, sizes.data(), sizes.size()))
        return fail(s, sys_error("write entry", err));
    s.written.push_back({std::move(e.name), e.crc, e.compressed, e.size, e.local_offset});
    e.file.reset();
    e.bytes.reset();
    e.observe = nullptr;
    if (s.options.on_stored) s.options.on_stored(e.size);
    return {};
}

// Writes the finished blocks at the front; with `all`, every block, else until no more than
// the in-flight limit remain. While it waits, the owner compresses blocks itself. `finishing`:
// no entry follows the ones added.
Result<void> drain(const std::shared_ptr<State>& shared, bool all, bool finishing) {
    State& s = *shared;
    std::unique_lock<std::mutex> lock(s.m);
    while (!s.blocks.empty() && !s.oversize) {
        // Between blocks, so a Cancel during one large file is seen within a block.
        if (s.options.cancel && s.options.cancel->load()) return fail(s, Error{"cancelled"});
        std::shared_ptr<Block> head = s.blocks.front();
        if (head->stage == Block::Stage::Done) {
            s.blocks.pop_front();
            s.queued_bytes -= head->length;
            lock.unlock();
            Result<void> r = write_block(s, *head, finishing);
            head.reset();
            if (!r) return r;
            lock.lock();
            // A written block makes room for the next one to be taken.
            hand_out(shared);
            continue;
        }
        if (!all && s.blocks.size() <= s.in_flight_limit && s.queued_bytes <= s.in_flight_bytes)
            break;
        if (!s.pending.empty()) {
            std::shared_ptr<Block> b = std::move(s.pending.front());
            s.pending.pop_front();
            b->stage = Block::Stage::Running;
            lock.unlock();
            compress_block(*b);
            lock.lock();
            b->stage = Block::Stage::Done;
            continue;
        }
        s.cv.wait(lock, [&] { return head->stage == Block::Stage::Done; });
    }
    return {};
}

Result<void> add_entry(State& s, const std::shared_ptr<State>& shared, std::shared_ptr<Entry> e) {
    if (s.failed) return *s.failed;
    if (s.oversize) return fail(s, step_error("zip entry", *s.oversize));
    if (e->name.size() > 0xFFFF)
        return fail(s, step_error("zip entry", "the name is longer than 65535 bytes"));
    if (e->size > s.options.limits.entry_size)
        return fail(s, step_error("write entry", zip_size_refusal(s.options.limits.entry_size)));
    e->index = s.added++;
    {
        std::lock_guard<std::mutex> lock(s.m);
        const bool whole = e->size <= whole_entry_bytes;
        u64 offset = 0;
        do {
            auto b = std::make_shared<Block>();
            b->entry = e;
            b->offset = offset;
            b->whole = whole;
            b->length = static_cast<std::size_t>(
                whole ? e->size : std::min<u64>(block_bytes, e->size - offset));
            offset += b->length;
            b->last = offset == e->size;
            s.queued_bytes += b->length;
            s.blocks.push_back(b);
            s.pending.push_back(std::move(b));
        } while (offset < e->size);
        hand_out(shared);
    }
    return drain(shared, false, false);
}

} // namespace

ZipWriter::ZipWriter(platform::WriteFile file, ZipWriterOptions options)
    : s_(std::make_shared<State>()) {
    s_->options = std::move(options);
    s_->out.file = std::move(file);
    s_->out.buf.reserve(buffer_bytes);
    // Compression keeps a processor busy: more threads than processors only cost memory.
    const unsigned workers =
        s_->options.workers > 0
            ? s_->options.workers
            : std::max(1u, std::min(worker_pool_threads() + 1,
                                    logical_processor_count().value_or(4)));
    s_->workers = workers;
    // Enough blocks ahead of the one being written to keep every thread busy; each holds about
    // 300 KiB while it waits.
    s_->in_flight_limit = std::max<std::size_t>(4, 3 * std::size_t{workers});
    // And enough bytes for every thread to have two whole entries, each held with its output
    // while it waits.
    s_->in_flight_bytes = s_->in_flight_limit * block_bytes + 2 * u64{workers} * whole_entry_bytes;
}

ZipWriter::~ZipWriter() {
    {
        std::unique_lock<std::mutex> lock(s_->m);
        s_->abort = true;
        s_->pending.clear();
        // Nothing reads the entries' files once the writer is gone.
        s_->cv.wait(lock, [&] { return s_->running == 0; });
        s_->blocks.clear();
    }
    s_->out.file = platform::WriteFile();
}

u64 ZipWriter::entries() const { return s_->added; }

Result<void> ZipWriter::add_file(std::string name, ZipFileSource source, ZipDataObserver observe) {
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    e->file = std::move(source.file);
    e->size = source.size;
    e->observe = std::move(observe);
    return add_entry(*s_, s_, std::move(e));
}

Result<void> ZipWriter::wait() {
    State& s = *s_;
    if (s.failed) return *s.failed;
    // An entry that came out too large is told by whatever the owner does next, as always.
    return drain(s_, true, false);
}

Result<void> ZipWriter::add_bytes(std::string name, std::string bytes) {
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    e->size = bytes.size();
    e->bytes = std::make_shared<const std::string>(std::move(bytes));
    return add_entry(*s_, s_, std::move(e));
}

Result<void> ZipWriter::finish() {
    State& s = *s_;
    if (s.failed) return *s.failed;
    if (s.oversize) return fail(s, step_error("finish archive", *s.oversize));
    if (Result<void> r = drain(s_, true, true); !r) return r;
    if (s.out.file.fd() < 0) return fail(s, step_error("finish archive", "the archive is closed"));
    const ZipLimits& lim = s.options.limits;
    const u64 directory = s.out.pos();
    std::vector<u8> h;
    for (const Written& w : s.written) {
        h.clear();
        const bool far = w.local_offset > lim.offset;
        put32(h, central_signature);
        put16(h, made_by);
        put16(h, far ? needed_zip64 : needed);
        put16(h, is_ascii(w.name) ? 0 : utf8_flag);
        put16(h, method_deflate);
        put16(h, dos_time);
        put16(h, dos_date);
        put32(h, w.crc);
        put32(h, w.compressed);
        put32(h, w.size);
        put16(h, w.name.size());
        put16(h, far ? 12 : 0); // extra field
        put16(h, 0);            // comment
        put16(h, 0);            // disk
        put16(h, 0);            // internal attributes
        put32(h, external_attributes);
        put32(h, far ? 0xFFFF'FFFFu : w.local_offset);
        h.insert(h.end(), w.name.begin(), w.name.end());
        if (far) {
            put16(h, 0x0001); // Zip64 extended information: only the offset
            put16(h, 8);
            put64(h, w.local_offset);
        }
        if (int err = s.out.write(h)) return fail(s, sys_error("finish archive", err));
    }
    const u64 count = s.written.size();
    const u64 directory_size = s.out.pos() - directory;
    const bool many = count > lim.count;
    const bool big_offset = directory > lim.offset;
    const bool big_size = directory_size > lim.offset;
    h.clear();
    if (many || big_offset || big_size) {
        const u64 end64 = s.out.pos();
        put32(h, end64_signature);
        put64(h, 44); // the record's size after this field
        put16(h, made_by);
        put16(h, needed_zip64);
        put32(h, 0); // this disk
        put32(h, 0); // the directory's disk
        put64(h, count);
        put64(h, count);
        put64(h, directory_size);
        put64(h, directory);
        put32(h, locator_signature);
        put32(h, 0);
        put64(h, end64);
        put32(h, 1); // disks in all
    }
    put32(h, end_signature);
    put16(h, 0);
    put16(h, 0);
    put16(h, many ? 0xFFFF : count);
    put16(h, many ? 0xFFFF : count);
    put32(h, big_size ? 0xFFFF'FFFFu : directory_size);
    put32(h, big_offset ? 0xFFFF'FFFFu : directory);
    put16(h, 0); // comment
    if (int err = s.out.write(h)) return fail(s, sys_error("finish archive", err));
    if (int err = s.out.flush()) return fail(s, sys_error("finish archive", err));
    // On the disk before anything relies on it: the folder it stores may go to the Trash next.
    if (int err = platform::finish_file(s.out.file, true))
        return fail(s, sys_error("finish archive", err));
    return {};
}

} // namespace twk
