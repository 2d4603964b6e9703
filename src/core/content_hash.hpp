// The program's 128-bit content hash of file bytes, streaming and sampled. Stored values (hash
// caches, patch manifests) depend on every constant: results must stay bit-identical.
// Plain values; any thread.
#pragma once

#include "base/types.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

namespace twk {

struct ContentHash {
    u64 first = 0;
    u64 second = 0;
    bool operator==(const ContentHash&) const = default;
};

// Two 64-bit lanes. Each write mixes whole 8-byte words, then its tail bytes at once: chunked
// writes equal one write only when every chunk but the last is a multiple of 8 bytes long.
struct ContentHasher {
    u64 a = 0xcbf29ce484222325ull;
    u64 b = 0x9e3779b97f4a7c15ull;

    void write(std::span<const u8> bytes);
    void write(const void* data, std::size_t size) {
        write(std::span<const u8>(static_cast<const u8*>(data), size));
    }
    // Mixes one word as if it were an 8-byte write.
    void write_word(u64 w);
    ContentHash finish() const;
};

ContentHash content_hash(std::span<const u8> bytes);

// x.write(bytes) and y.write(bytes) in one pass over the bytes; the two hashers' steps do not
// wait on each other, so this costs little more than one write.
void write_both(ContentHasher& x, ContentHasher& y, std::span<const u8> bytes);

inline constexpr std::size_t hash_sample_bytes = 16384;

// The size s in front, then the first 16 KiB; files over 16 KiB add the last 16 KiB, files over
// 32 KiB also 16 KiB from the middle (offset s / 2). Nothing when the file cannot be opened as a
// regular file or a read fails; a short file (one that shrank) hashes only what is there.
std::optional<ContentHash> partial_file_hash(const std::filesystem::path& path, u64 size);

} // namespace twk
