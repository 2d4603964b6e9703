// The duplicate-folders stage: folders anywhere below the locations with the same names
// (ignoring case) arranged alike and files of the same contents, found in three passes of
// growing cost (structure from the trees, sampled file digests, whole-file digests). Runs on
// the finder's job thread.
#pragma once

#include "base/types.hpp"
#include "core/content_hash.hpp"
#include "dups/dup_files.hpp"
#include "dups/dup_types.hpp"
#include "dups/hash_cache.hpp"
#include "dups/path_set.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace twk {

// Start values of the signature hashers' two lanes.
inline constexpr ContentHasher structure_signature_start{0xaf64184c86025280ull,
                                                         0x79e50f6c2217522ull};
inline constexpr ContentHasher content_signature_start{0xaf64784c8602f5a0ull,
                                                       0xd5241040b45a1442ull};

// One folder taking part in the matching; `node` points into its location's tree.
struct FolderCandidate {
    std::filesystem::path path;
    const Node* node = nullptr;
    ContentHash signature; // structure signature
    u64 size = 0;
    u64 mtime = 0;
    u32 file_count = 0; // files at any depth, empty ones included (wraps at 2^32)
};

struct StructureSignature {
    ContentHash signature;
    u32 file_count = 0;
};

// Test hook: called on the job thread after each file a content signature asked a digest for
// (also when none came back), with its path.
struct DupFoldersHooks {
    std::function<void(const std::filesystem::path&)> hashed;
};

// The signature of names (lower-cased), nesting and file sizes below `node`, from the tree
// alone. Appends a candidate for every folder below it and for itself whose size is not 0,
// each folder after the folders inside it. Children are visited in the order of their
// lower-cased names compared byte by byte (stable): every name is written, then a 0 byte as a
// write of its own; a folder then adds its signature's two words and "D", a file its size word
// and "F".
StructureSignature folder_structure_signature(const std::filesystem::path& path, const Node& node,
                                              std::vector<FolderCandidate>& candidates);

// The content signatures: the same walk, with a file's sampled (partial) or whole (full)
// digest and "F", an empty file as "0" without opening it. Nothing when a file below cannot be
// hashed or `stop` is set. As in the files stage, a file of at most whole_digest_max_bytes is
// sampled by its whole digest: the files stage has mostly stored that one already, and the full
// pass reads it anyway.
std::optional<ContentHash> folder_partial_signature(const std::filesystem::path& path,
                                                    const Node& node, SharedHashCache& cache,
                                                    DupProgress& progress,
                                                    const DupFoldersHooks& hooks = {});
std::optional<ContentHash> folder_full_signature(const std::filesystem::path& path,
                                                 const Node& node, SharedHashCache& cache,
                                                 DupProgress& progress,
                                                 const DupFoldersHooks& hooks = {});

// The indices of `group`, in order, whose candidate has no ancestor in `copies`.
std::vector<std::size_t> outside_copy_folders(const std::vector<std::size_t>& group,
                                              const std::vector<FolderCandidate>& candidates,
                                              const FolderSet& copies);

// Finds the duplicate folders of `roots` (sizes at least `min_bytes` when it is not 0), each
// group with the copy to keep, leaving out groups inside a copy that goes anyway and folders
// that are the same directory as an earlier member. Takes out of the report's file groups the
// copies that lie inside a folder copy. Sets phases 4 and 5; returns at once when `stop` is set
// on entry, and leaves the report untouched (phase 4) when it is set while the stage runs.
void find_duplicate_folders(const std::vector<DupRoot>& roots, SharedHashCache& cache,
                            DupProgress& progress, u64 min_bytes, DupReport& report,
                            const DupFoldersHooks& hooks = {});

} // namespace twk
