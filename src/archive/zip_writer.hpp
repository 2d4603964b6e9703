// The zip writer of version archives and patches: one pass over the output, every entry
// Deflate-compressed with fixed header fields, local headers completed by writing their sizes
// back in place (no data descriptors), Zip64 records only where a count or an offset needs
// them. Entries are compressed several at once on the shared worker pool and written in the
// order they were added; the bytes do not depend on the number of threads. One owner thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"
#include "platform/fs.hpp"

#include <cstddef>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace twk {

// The largest values the 16- and 32-bit fields of the format hold. Tests lower them to reach
// the Zip64 records and the size refusal with small archives.
struct ZipLimits {
    // An entry is refused past this size, before or after compression: entries carry no Zip64
    // sizes, and 0xFFFFFFFF itself in a size field means "see the Zip64 record" to a reader.
    u64 entry_size = 0xFFFF'FFFE;
    // Offsets and the directory's size up to this are stored in 32-bit fields; 0xFFFFFFFF
    // itself means "see the Zip64 record" to a reader, so it is never stored as a value.
    u64 offset = 0xFFFF'FFFE;
    // Entry counts up to this are stored in the 16-bit fields of the end record.
    u64 count = 0xFFFF;
};

struct ZipWriterOptions {
    ZipLimits limits;
    // Threads compressing at once, the calling thread included; 0 for as many as there are
    // processors (at most the shared pool's threads and the caller).
    // 1 compresses everything on the calling thread.
    unsigned workers = 0;
    // Called on the owner thread after each entry's data is in the archive, with its
    // uncompressed size, in the order entries were added.
    std::function<void(u64 size)> on_stored;
    // Read between blocks: once set, the writer fails with "cancelled".
    const std::atomic<bool>* cancel = nullptr;
};

// The bytes of one entry, read at positions, possibly from several threads at once.
struct ZipFileSource {
    std::shared_ptr<const platform::ReadOnlyFile> file;
    u64 size = 0; // the size when it was opened: the file must still have exactly these bytes
};

// Sees an entry's bytes as they go into the archive: called on the owner thread, in order, in
// pieces of 128 KiB (a multiple of 8 bytes, so a content hash fed piece by piece equals the
// whole buffer's) and a shorter last one; once with no bytes for an empty entry. What it saw
// is exactly what the entry holds, even when the file changes meanwhile (that fails the entry).
using ZipDataObserver = std::function<void(std::span<const u8> piece)>;

class ZipWriter {
public:
    // Writes to `file`, from its current position 0, and closes it in finish() (its bytes
    // flushed to the disk first) or when destroyed.
    ZipWriter(platform::WriteFile file, ZipWriterOptions options = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds an entry named `name` (UTF-8, "/" between components) with the bytes of `source`.
    // It may return before they are compressed; a failure of an earlier entry comes back from a
    // later call. Messages: "zip entry: {}" when the entry cannot be started (a name the format
    // cannot hold, a write of its header failing, an earlier entry whose compressed size passed
    // the limit), "write entry: {}" when its bytes cannot be read, compressed or written (a size
    // past the limit among them). Once a call failed, every later one fails the same way.
    Result<void> add_file(std::string name, ZipFileSource source, ZipDataObserver observe = {});
    Result<void> add_bytes(std::string name, std::string bytes);

    // Waits until every entry added so far is in the archive, its observer and on_stored called.
    // A failure comes back as from add_file.
    Result<void> wait();

    // Waits for every entry, writes the central directory and the end records, and closes the
    // file. An entry's failure comes back as above; the directory's as "finish archive: {}".
    Result<void> finish();

    // Entries added so far.
    u64 entries() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

// The message of an entry refused for its size, inside "write entry: {}" or "zip entry: {}".
std::string zip_size_refusal(u64 limit);

} // namespace twk
