// Fingerprints of version folders.
#include "projects/fingerprint.hpp"

#include "core/siphash.hpp"

#include <algorithm>

namespace twk {

u64 fingerprint_key(std::string_view name_on_disk, u64 size) {
    SipHash13 h;
    // The name's length first, so no name and size run into another pair's bytes.
    u8 head[8];
    // The shifts write the lowest byte first on every machine, so the key does not depend on the
    // processor's byte order.
    for (int i = 0; i < 8; ++i) head[i] = static_cast<u8>(name_on_disk.size() >> (8 * i));
    h.update(head);
    // The name is lowered piece by piece in this buffer, which avoids an allocation: 100 bytes are
    // hashed as 64 and then 36.
    u8 chunk[64];
    for (std::size_t at = 0; at < name_on_disk.size(); at += sizeof chunk) {
        const std::size_t n = std::min(sizeof chunk, name_on_disk.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            const u8 c = static_cast<u8>(name_on_disk[at + i]);
            chunk[i] = c >= 'A' && c <= 'Z' ? static_cast<u8>(c + ('a' - 'A')) : c;
        }
        h.update({chunk, n});
    }
    u8 tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<u8>(size >> (8 * i));
    h.update(tail);
    return h.finish();
}

Fingerprint fingerprint_of(const Node& tree) {
    std::vector<u64> keys;
    for_each_node(tree, [&](const Node& n, u32 depth) {
        if (depth > 0 && !n.is_dir) keys.push_back(fingerprint_key(on_disk_name(n), n.size));
    });
    // Sorting brings equal keys together for the run count below and gives the key order that
    // fingerprint_similarity relies on.
    std::sort(keys.begin(), keys.end());
    Fingerprint fp;
    for (std::size_t i = 0; i < keys.size();) {
        // Keys 3, 3, 7 become the entries (3, 2) and (7, 1), with a total of 3.
        std::size_t j = i;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        fp.counts.emplace_back(keys[i], static_cast<u32>(j - i));
        fp.total += static_cast<u32>(j - i);
        i = j;
    }
    return fp;
}

float fingerprint_similarity(const Fingerprint& a, const Fingerprint& b) {
    // This also keeps the division at the end from having a zero divisor.
    if (a.total == 0 || b.total == 0) return 0;
    const bool a_smaller = a.counts.size() <= b.counts.size();
    const auto& small = a_smaller ? a.counts : b.counts;
    const auto& large = a_smaller ? b.counts : a.counts;
    u64 common = 0;
    auto key_below = [](const std::pair<u64, u32>& e, u64 key) { return e.first < key; };
    // With 10 keys on the small side, 161 on the other are searched and 160 are walked.
    if (small.size() * 16 < large.size()) {
        // Far fewer keys on one side: each is looked up in what is left of the other.
        auto from = large.begin();
        for (const auto& [key, count] : small) {
            // The small side ascends too, so the search never has to go back; once it hits the
            // end, no later key can match.
            from = std::lower_bound(from, large.end(), key, key_below);
            if (from == large.end()) break;
            if (from->first == key) common += std::min(count, from->second);
        }
    } else {
        auto i = small.begin(), j = large.begin();
        while (i != small.end() && j != large.end()) {
            if (i->first < j->first) {
                ++i;
            } else if (j->first < i->first) {
                ++j;
            } else {
                common += std::min(i->second, j->second);
                ++i;
                ++j;
            }
        }
    }
    // Counts {A: 2, B: 1} and {A: 1, C: 4} share 1 file, and the smaller total is 3, so the result
    // is about 0.33.
    return static_cast<float>(common) / static_cast<float>(std::min(a.total, b.total));
}

} // namespace twk
