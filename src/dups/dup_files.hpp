// The duplicate-files stage: sets of files with identical content among the scanned files,
// proven in the cheapest sufficient way, each with the copy to keep. Runs on the finder's job
// thread; hashes on a pool of its own.
#pragma once

#include "base/types.hpp"
#include "dups/dup_types.hpp"
#include "dups/hash_cache.hpp"
#include "dups/name_key.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace twk {

// Files up to this size are identical when their whole-content digests are; larger ones are
// sampled first and then compared block by block.
inline constexpr u64 whole_digest_max_bytes = 262144;
inline constexpr std::size_t compare_block_bytes = 1048576;
// The cache is saved again during the block comparison after more than this many bytes read.
inline constexpr u64 compare_save_every_bytes = 268435456;

// Threads of the hashing pool: the machine's parallelism clamped to 2..8, 4 when unknown (0).
unsigned dup_hashing_threads(unsigned hardware_concurrency);

// Test hook: called on the job thread after each file the block comparison has read (or failed
// to read), with its path.
struct DupFilesHooks {
    std::function<void(const std::filesystem::path&)> compared;
};

// Finds the identical files among `files` that are not empty and at least `min_bytes` long. In
// quick mode files are matched only within equal (name key, size) pairs, and pairs none of
// whose keys is uncertain are taken as copies when their sampled digests agree, without reading
// them whole. Never opens a file that shares
// its size (and in quick mode its name key) with no other. Sets phases 1 to 3 of `progress`,
// records every confirmed group, and keeps all of them when `stop` is set midway. Two paths of
// one file (hard links, overlapping locations) never count as copies of each other.
DupReport find_duplicate_files(std::vector<ScanFile> files, SharedHashCache& cache,
                               DupProgress& progress, u64 min_bytes, bool quick,
                               const DupFilesHooks& hooks = {});

// The name key of every file's name, in order.
std::vector<NameKey> name_keys(const std::vector<ScanFile>& files);

// One member per index, with the path, the group's size (its first file's) and the mtime;
// `keep` false. The paths are moved out of `files`.
std::vector<DupMember> make_dup_members(std::vector<ScanFile>& files,
                                        const std::vector<std::size_t>& group);

} // namespace twk
