// The zip reader: any archive, ours or foreign, read through libzip, with the names checked
// against the central directory's own bytes. One reader per thread, except open_entry_data,
// which many threads may call at once on one reader.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"
#include "platform/fs.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

struct ZipEntryInfo {
    // The name as the format says to read it: UTF-8 when the entry is flagged so, else code
    // page 437 turned into UTF-8.
    std::string name;
    // The stored name holds a NUL byte. The reader hands such a name back altered (a blank in
    // place of each NUL), so it must never be used as it stands.
    bool has_nul = false;
    u64 size = 0; // uncompressed
    std::optional<u32> crc; // the CRC-32 the directory records, when it records one
    bool operator==(const ZipEntryInfo&) const = default;
};

// A name ending in "/" or "\" is a folder entry; every other name is a file.
bool is_folder_entry_name(std::string_view name);

class ZipEntryStream;

inline constexpr std::string_view zip_entry_overrun_text =
    "the entry holds more data than the archive records for it";

// What reading an entry's data needs from the directory, taken on one thread so that the data
// can then be read on several at once (ZipReader::open_entry_data).
struct ZipEntryData {
    u64 index = 0;
    u64 compressed = 0; // stored bytes
    u64 size = 0;       // uncompressed
    u32 crc = 0;
    bool deflated = false; // else stored as is
    bool operator==(const ZipEntryData&) const = default;
};

// Failures carry only the system's or the reader's text; the caller names the step.
class ZipReader {
public:
    // The archive at `path`, a regular file reached without following a link at its last
    // component. `opened` tells the two failures apart: false when the file could not be opened
    // (the system's text), true when it is not a readable zip archive (the reader's).
    static Result<ZipReader> open(const std::filesystem::path& path, bool* opened = nullptr);
    // The archive in an open file, reached by the caller (through a held folder); a failure is
    // the reader's.
    static Result<ZipReader> open(platform::ReadOnlyFile file);

    // A second reader of the same file (not of whatever the path names now), for reading
    // entries on another thread.
    Result<ZipReader> reopen() const;

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    u64 count() const;
    // Entry `index`: its name and size. Fails on an entry the directory cannot describe.
    Result<ZipEntryInfo> entry(u64 index) const;
    // Opens entry `index` for reading (its local header is read and checked here); its bytes
    // come decompressed, the CRC-32 checked when they end.
    Result<ZipEntryStream> open_entry(u64 index) const;

    // What open_entry_data needs of entry `index`; nothing when only open_entry can read it
    // (encrypted, or compressed by a method other than deflate) or the directory cannot say.
    std::optional<ZipEntryData> entry_data(u64 index) const;
    // Opens the entry `data` describes (from entry_data of this reader) as open_entry does, with
    // the same checks and failure texts, but reading the file only at given offsets and
    // inflating here: safe on several threads at once on one reader, no lock taken.
    Result<ZipEntryStream> open_entry_data(const ZipEntryData& data) const;

    struct Impl;

private:
    explicit ZipReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class ZipEntryStream {
public:
    ZipEntryStream(ZipEntryStream&&) noexcept;
    ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
    ~ZipEntryStream();

    // Up to `size` bytes; 0 at the end. Fails on damaged data or a CRC-32 that differs, and
    // with zip_entry_overrun_text once the data would run past the size the directory records
    // (no byte past that size is handed out).
    Result<std::size_t> read(void* buffer, std::size_t size);

    struct Impl;

private:
    friend class ZipReader;
    explicit ZipEntryStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// An entry of the central directory as stored: its name's raw bytes (NUL bytes kept) and where
// its local header starts.
struct ZipCentralEntry {
    std::string name;
    u64 local_offset = 0;
};

// The central directory, found the way a reader finds it: the last end record, its Zip64
// record when it points to one. Nothing when the directory cannot be found or read whole.
// For the reader's own checks of names and local headers.
std::optional<std::vector<ZipCentralEntry>> zip_central_directory(const platform::ReadOnlyFile& file);

} // namespace twk
