// The multiset of a version folder's files, by name and size, and how alike two of them are:
// what parent inference compares. A plain value; any thread.
#pragma once

#include "base/types.hpp"
#include "scan/node.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace twk {

// Each file counts under the key of its name on disk (ASCII letters lowered, every other byte
// as it is) and its size, wherever it lies in the folder: two files of one name and size in
// different sub-folders count 2 under one key. The key is a 64-bit hash of that pair, and the
// counts are kept in a flat map sorted by key, so comparing two fingerprints walks memory in
// order and allocates nothing. (Two pairs of one hash would share a count; among the files of
// two folders that is about as likely as a disk error.)
struct Fingerprint {
    std::vector<std::pair<u64, u32>> counts; // sorted by key, each key once
    u32 total = 0;                           // the sum of the counts
    bool operator==(const Fingerprint&) const = default;
};

// The key of one file.
u64 fingerprint_key(std::string_view name_on_disk, u64 size);

// Every file below `tree` (the root itself is not counted).
Fingerprint fingerprint_of(const Node& tree);

// The files the two have in common (per key the smaller count) over the smaller total: 1 for
// identical folders and for a folder whose files all occur in the other, 0 when either has no
// files. In 32-bit floating point.
float fingerprint_similarity(const Fingerprint& a, const Fingerprint& b);

} // namespace twk
