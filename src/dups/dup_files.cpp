// The duplicate-files stage: candidates, the parallel hashing pass, grouping by digest, the
// block comparison, and the groups with their keepers.
#include "dups/dup_files.hpp"

#include "base/worker_pool.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace twk {

namespace {

using Group = std::vector<std::size_t>;
using platform::FileIdentity;

struct HashKey {
    u64 size = 0;
    ContentHash digest;
    bool operator==(const HashKey&) const = default;
};

struct HashKeyHash {
    std::size_t operator()(const HashKey& k) const {
        // The digest is already well mixed; the size only separates equal digests of other sizes.
        return static_cast<std::size_t>(k.digest.first ^ (k.size * 0x9e3779b97f4a7c15ull));
    }
};

struct NameSize {
    std::string key;
    u64 size = 0;
    bool operator==(const NameSize&) const = default;
};

struct NameSizeHash {
    std::size_t operator()(const NameSize& k) const {
        return std::hash<std::string>{}(k.key) ^ (k.size * 0x9e3779b97f4a7c15ull);
    }
};

struct Hashed {
    std::size_t index = 0;
    ContentHash digest;
};

// Gives a list's memory back once it is no longer needed (an assignment of {} keeps it).
template <class T> void release(std::vector<T>& list) {
    std::vector<T>().swap(list);
}

// Saves the cache during the stage without holding up the job thread: a helper thread takes
// the cache lock while it encodes the entries and writes them out, then flushes the file
// without it. One save at a time, in order; the last one has finished when the saver is
// destroyed.
class CacheSaver {
public:
    explicit CacheSaver(SharedHashCache& cache) : cache_(cache) {}
    ~CacheSaver() { wait(); }
    CacheSaver(const CacheSaver&) = delete;
    CacheSaver& operator=(const CacheSaver&) = delete;

    void save() {
        wait();
        try {
            thread_ = std::thread([this] { save_now(); });
        } catch (...) {
            save_now(); // no thread to be had: save on this one
        }
    }

    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    void save_now() noexcept {
        try {
            save_shared_hash_cache(cache_);
        } catch (...) {
            // Out of memory for the encoding: this save is skipped, the next one may succeed.
        }
    }

    SharedHashCache& cache_;
    std::thread thread_;
};

// Shared state of one call.
struct Stage {
    std::vector<ScanFile>& files;
    SharedHashCache& cache;
    DupProgress& progress;
    const DupFilesHooks& hooks;
    CacheSaver& saver;
    // Identity of the files phase 1 opened, by file index; the others are looked up on disk
    // when their group is confirmed.
    std::vector<std::optional<FileIdentity>> opened;
    std::vector<Group> confirmed;

    bool stopped() const { return progress.stop.load(); }

    void save_cache() { saver.save(); }

    std::string name_of(std::size_t index) const { return file_name_or_path(files[index].path); }

    // Drops every member that is the same file as an earlier member, then confirms the group
    // when two or more files are left.
    void confirm_distinct(Group group) {
        std::vector<FileIdentity> seen;
        Group kept;
        kept.reserve(group.size());
        for (std::size_t i : group) {
            std::optional<FileIdentity> id = opened[i];
            if (!id) id = platform::path_identity(std::filesystem::path(files[i].path));
            if (id) {
                if (std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
                seen.push_back(*id);
            }
            kept.push_back(i);
        }
        confirm(std::move(kept));
    }

    // The members are known to be distinct files.
    void confirm(Group group) {
        if (group.size() < 2) return;
        progress.record_find(false, group.size(), files[group.front()].size,
                             name_of(group.front()));
        confirmed.push_back(std::move(group));
    }
};

// A slot of phase 1 whose file gave no digest.
constexpr std::size_t not_hashed = static_cast<std::size_t>(-1);

// Phase 1 for the candidates [begin, end): a digest per readable file into its slot, whose
// index stays not_hashed otherwise. `sample_only` takes the sampled digest of every file,
// whatever its size.
void hash_candidates(Stage& st, const Group& candidates, std::size_t begin, std::size_t end,
                     std::vector<Hashed>& slots, bool sample_only) {
    for (std::size_t i = begin; i < end; ++i) {
        if (st.stopped()) continue;
        const std::size_t index = candidates[i];
        const ScanFile& f = st.files[index];
        std::optional<ContentHash> digest;
        try {
            const std::filesystem::path path(f.path);
            if (sample_only || f.size > whole_digest_max_bytes) {
                digest = partial_hash_cached(st.cache, path, f.size, f.mtime);
            } else {
                digest = full_hash_cached(st.cache, path, f.size, f.mtime, &st.opened[index]);
            }
        } catch (...) {
            // Out of memory while storing: the file drops out like an unreadable one.
            digest.reset();
        }
        if (digest) slots[i] = {index, *digest};
        st.progress.checked.fetch_add(1);
    }
}

// Runs phase 1 on a pool of the finder's own (the shared pool when no thread can be started)
// and returns the digests in candidate order. Plain threads taking slices from a counter, not a
// second pool: the pass needs no work stealing, and the shared pool's threads stay free for
// scans.
std::vector<Hashed> hash_all(Stage& st, const Group& candidates, bool sample_only = false) {
    constexpr std::size_t slice = 8;
    const std::size_t n = candidates.size();
    // The digests are written in place and the gaps closed afterwards: no second list.
    std::vector<Hashed> slots(n, Hashed{not_hashed, {}});
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (;;) {
            const std::size_t begin = next.fetch_add(slice);
            if (begin >= n) return;
            hash_candidates(st, candidates, begin, std::min(begin + slice, n), slots, sample_only);
        }
    };
    std::vector<std::thread> pool;
    const unsigned threads = dup_hashing_threads(std::thread::hardware_concurrency());
    try {
        pool.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    } catch (...) {
        // Fewer threads than asked: those that started take the whole pass.
    }
    if (pool.empty()) {
        try {
            pool_for_each((n + slice - 1) / slice, [&](std::size_t k) {
                hash_candidates(st, candidates, k * slice, std::min(k * slice + slice, n), slots,
                                sample_only);
            });
        } catch (...) {
            // The pass could not be run to its end; what was hashed stays.
        }
    }
    for (std::thread& t : pool) t.join();
    std::erase_if(slots, [](const Hashed& h) { return h.index == not_hashed; });
    return slots;
}

// The sets of two or more hashed files with equal size and digest, each in hashing order, the
// sets in the order their first files were hashed. Found by sorting positions rather than with
// a map of lists: nearly every file of a large tree is hashed, most of them unlike any other,
// and a map would hold a list of its own for each.
std::vector<Group> digest_groups(const std::vector<ScanFile>& files,
                                 const std::vector<Hashed>& hashed) {
    auto key = [&](std::size_t k) {
        const Hashed& h = hashed[k];
        return std::tuple(files[h.index].size, h.digest.first, h.digest.second);
    };
    std::vector<std::size_t> order(hashed.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Stable: equal keys keep their hashing order, so a set's first position leads it.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    struct Run {
        std::size_t begin = 0, end = 0;
    };
    std::vector<Run> runs;
    for (std::size_t begin = 0, end = 0; begin < order.size(); begin = end) {
        end = begin + 1;
        while (end < order.size() && key(order[end]) == key(order[begin])) ++end;
        if (end - begin >= 2) runs.push_back({begin, end});
    }
    std::sort(runs.begin(), runs.end(),
              [&](const Run& a, const Run& b) { return order[a.begin] < order[b.begin]; });
    std::vector<Group> out;
    out.reserve(runs.size());
    for (const Run& r : runs) {
        Group& g = out.emplace_back();
        g.reserve(r.end - r.begin);
        for (std::size_t k = r.begin; k < r.end; ++k) g.push_back(hashed[order[k]].index);
    }
    return out;
}

// Quick mode's name groups whose names are certain: each is split by the sampled digests of its
// files, so that two different files of one name and size are never taken for copies, and every
// part of two or more distinct files is confirmed. `members` holds the groups one after another,
// each ending at its entry of `ends`; `hashed` their digests in that order, unreadable files left
// out.
void confirm_by_samples(Stage& st, const Group& members, const std::vector<std::size_t>& ends,
                        const std::vector<Hashed>& hashed) {
    std::size_t at = 0, begin = 0;
    for (const std::size_t end : ends) {
        std::vector<std::pair<ContentHash, Group>> parts;
        for (std::size_t k = begin; k < end; ++k) {
            if (at == hashed.size() || hashed[at].index != members[k]) continue; // unreadable
            const Hashed& h = hashed[at++];
            auto part = std::find_if(parts.begin(), parts.end(),
                                     [&](const auto& p) { return p.first == h.digest; });
            if (part == parts.end()) part = parts.insert(parts.end(), {h.digest, {}});
            part->second.push_back(h.index);
        }
        for (auto& [digest, part] : parts) st.confirm_distinct(std::move(part));
        begin = end;
    }
}

enum class ReadEnd { Done, Failed, Cut };

// Reads a file in blocks of compare_block_bytes, each filled until full or the end, handing each
// non-empty block to on_block(k, bytes); on_block returning false cuts the read short.
template <class OnBlock>
ReadEnd read_blocks(const platform::ReadOnlyFile& file, u8* buffer, DupProgress& progress,
                    std::size_t& blocks, OnBlock&& on_block) {
    u64 offset = 0;
    blocks = 0;
    for (;;) {
        std::optional<std::size_t> got =
            platform::read_at(file, offset, buffer, compare_block_bytes);
        if (!got) return ReadEnd::Failed;
        if (*got == 0) return ReadEnd::Done;
        progress.bytes_read.fetch_add(*got);
        if (!on_block(blocks, std::span<const u8>(buffer, *got))) return ReadEnd::Cut;
        ++blocks;
        offset += *got;
        if (*got < compare_block_bytes) return ReadEnd::Done;
    }
}

// Phase 2 for one group of equal size and sample: a reference read in blocks, each further
// member compared block by block against it, the members that differ compared again among
// themselves.
void compare_group(Stage& st, Group group, u8* buffer) {
    std::vector<Group> work{std::move(group)};
    while (!work.empty()) {
        Group g = std::move(work.back());
        work.pop_back();
        if (g.size() < 2 || st.stopped()) continue;

        const std::size_t ref = g.front();
        const ScanFile& rf = st.files[ref];
        const std::filesystem::path ref_path(rf.path);
        std::optional<platform::ReadOnlyFile> ref_file = platform::open_regular_file(ref_path);
        std::vector<ContentHash> ref_blocks;
        ContentHasher ref_whole;
        std::size_t ref_count = 0;
        bool ref_ok = ref_file.has_value();
        if (ref_ok) {
            ReadEnd end = read_blocks(*ref_file, buffer, st.progress, ref_count,
                                      [&](std::size_t, std::span<const u8> block) {
                                          ContentHasher digest;
                                          write_both(digest, ref_whole, block);
                                          ref_blocks.push_back(digest.finish());
                                          return true;
                                      });
            ref_ok = end == ReadEnd::Done;
        }
        if (st.hooks.compared) st.hooks.compared(ref_path);
        if (!ref_ok) {
            work.emplace_back(g.begin() + 1, g.end());
            continue;
        }
        store_full_hash(st.cache, ref_path, rf.size, rf.mtime, ref_whole.finish());
        st.progress.checked.fetch_add(1);

        std::vector<FileIdentity> match_ids{ref_file->identity()};
        ref_file.reset();
        Group matches{ref};
        Group rest;
        for (auto it = g.begin() + 1; it != g.end(); ++it) {
            if (st.stopped()) break;
            const std::size_t m = *it;
            const ScanFile& mf = st.files[m];
            const std::filesystem::path path(mf.path);
            st.progress.checked.fetch_add(1);
            std::optional<platform::ReadOnlyFile> file = platform::open_regular_file(path);
            if (!file) {
                rest.push_back(m);
                if (st.hooks.compared) st.hooks.compared(path);
                continue;
            }
            const FileIdentity id = file->identity();
            if (std::find(match_ids.begin(), match_ids.end(), id) != match_ids.end()) {
                // Another path of a file already matched: nothing to free by deleting it.
                if (st.hooks.compared) st.hooks.compared(path);
                continue;
            }
            ContentHasher whole;
            std::size_t count = 0;
            ReadEnd end = read_blocks(*file, buffer, st.progress, count,
                                      [&](std::size_t k, std::span<const u8> block) {
                                          if (k >= ref_blocks.size()) return false;
                                          ContentHasher digest;
                                          write_both(digest, whole, block);
                                          return digest.finish() == ref_blocks[k];
                                      });
            if (st.hooks.compared) st.hooks.compared(path);
            if (end == ReadEnd::Done && count == ref_count) {
                store_full_hash(st.cache, path, mf.size, mf.mtime, whole.finish());
                matches.push_back(m);
                match_ids.push_back(id);
            } else {
                rest.push_back(m);
            }
        }
        st.confirm(std::move(matches));
        if (rest.size() >= 2) work.push_back(std::move(rest));
    }
}

// Phase 2: every group of large files whose samples agree.
void compare_groups(Stage& st, std::vector<Group>& to_compare) {
    u64 files = 0;
    for (const Group& g : to_compare) files += g.size();
    st.progress.total.store(files);
    st.progress.checked.store(0);
    st.progress.bytes_read.store(0);
    st.progress.phase.store(2);
    u64 save_mark = 0;
    auto buffer = std::make_unique<u8[]>(compare_block_bytes);
    for (Group& g : to_compare) {
        if (st.stopped()) return;
        // Whole digests stored by an earlier comparison settle the group without reading.
        std::vector<std::optional<ContentHash>> cached;
        cached.reserve(g.size());
        for (std::size_t i : g) {
            const ScanFile& f = st.files[i];
            cached.push_back(
                cached_full_hash(st.cache, std::filesystem::path(f.path), f.size, f.mtime));
        }
        if (std::all_of(cached.begin(), cached.end(),
                        [](const auto& d) { return d.has_value(); })) {
            std::unordered_map<HashKey, Group, HashKeyHash> by_digest;
            std::vector<HashKey> order;
            for (std::size_t k = 0; k < g.size(); ++k) {
                HashKey key{0, *cached[k]};
                auto [it, fresh] = by_digest.try_emplace(key);
                if (fresh) order.push_back(key);
                it->second.push_back(g[k]);
            }
            for (const HashKey& key : order) st.confirm_distinct(std::move(by_digest[key]));
            st.progress.checked.fetch_add(g.size());
            continue;
        }
        compare_group(st, std::move(g), buffer.get());
        const u64 read = st.progress.bytes_read.load();
        if (read - save_mark > compare_save_every_bytes) {
            st.save_cache();
            save_mark = read;
        }
    }
}

} // namespace

unsigned dup_hashing_threads(unsigned hardware_concurrency) {
    if (hardware_concurrency == 0) return 4;
    return std::clamp(hardware_concurrency, 2u, 8u);
}

std::vector<NameKey> name_keys(const std::vector<ScanFile>& files) {
    std::vector<NameKey> keys;
    keys.reserve(files.size());
    for (const ScanFile& f : files) keys.push_back(simplify_file_name(file_name_or_path(f.path)));
    return keys;
}

std::vector<DupMember> make_dup_members(std::vector<ScanFile>& files, const Group& group) {
    std::vector<DupMember> members;
    members.reserve(group.size());
    const u64 size = group.empty() ? 0 : files[group.front()].size;
    for (std::size_t i : group)
        members.push_back({std::move(files[i].path), size, files[i].mtime, false});
    return members;
}

DupReport find_duplicate_files(std::vector<ScanFile> files, SharedHashCache& cache,
                               DupProgress& progress, u64 min_bytes, bool quick,
                               const DupFilesHooks& hooks) {
    DupReport report;
    report.files_scanned = files.size();
    CacheSaver saver(cache);
    Stage st{files, cache, progress, hooks, saver, {}, {}};
    st.opened.resize(files.size());

    // Candidates: only files that share their size (and in quick mode their name key) with
    // another are ever opened.
    Group candidates;
    // Quick mode: the files of certain name groups, group after group, and where each ends.
    Group sampled;
    std::vector<std::size_t> sampled_ends;
    auto wanted = [&](const ScanFile& f) { return f.size != 0 && f.size >= min_bytes; };
    if (!quick) {
        std::unordered_map<u64, Group> by_size;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (wanted(files[i])) by_size[files[i].size].push_back(i);
        for (auto& [size, group] : by_size)
            if (group.size() >= 2) candidates.insert(candidates.end(), group.begin(), group.end());
    } else {
        const std::vector<NameKey> keys = name_keys(files);
        std::unordered_map<NameSize, Group, NameSizeHash> by_name;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (wanted(files[i])) by_name[NameSize{keys[i].key, files[i].size}].push_back(i);
        for (auto& [key, group] : by_name) {
            if (group.size() < 2) continue;
            bool uncertain = std::any_of(group.begin(), group.end(),
                                         [&](std::size_t i) { return keys[i].uncertain; });
            if (uncertain) {
                candidates.insert(candidates.end(), group.begin(), group.end());
            } else {
                sampled.insert(sampled.end(), group.begin(), group.end());
                sampled_ends.push_back(sampled.size());
            }
        }
    }

    // Phase 1: whole digests of small files, samples of large ones and of the files quick mode
    // matched by name.
    progress.total.store(candidates.size() + sampled.size());
    progress.phase.store(1);
    {
        // Room for an entry per file to hash, so the workers' stores never rehash under the lock.
        std::lock_guard lock(cache.mutex);
        cache.map.reserve(cache.map.size() + candidates.size() + sampled.size());
    }
    if (!sampled.empty()) {
        confirm_by_samples(st, sampled, sampled_ends, hash_all(st, sampled, true));
        release(sampled);
        release(sampled_ends);
    }
    std::vector<Hashed> hashed = hash_all(st, candidates);
    release(candidates);
    st.save_cache();

    // Grouping by size and digest; small files are proven, large ones go to the comparison.
    std::vector<Group> to_compare;
    {
        std::vector<Group> groups = digest_groups(files, hashed);
        release(hashed);
        for (Group& g : groups) {
            if (files[g.front()].size <= whole_digest_max_bytes) {
                st.confirm_distinct(std::move(g));
            } else {
                to_compare.push_back(std::move(g));
            }
        }
    }

    if (!to_compare.empty()) compare_groups(st, to_compare);
    release(to_compare);
    release(st.opened); // every group is confirmed: the identities are no longer asked for

    // The members' records are taken out, group after group, and the file list, the stage's
    // largest, is let go before the report's groups are built on top of it.
    std::vector<ScanFile> members;
    {
        std::size_t count = 0;
        for (const Group& g : st.confirmed) count += g.size();
        members.reserve(count);
        for (Group& g : st.confirmed)
            for (std::size_t& i : g) {
                members.push_back(std::move(files[i]));
                i = members.size() - 1;
            }
        release(files);
    }

    // The groups, each with its keeper: the lowest keep score, the earlier member on a tie.
    for (const Group& g : st.confirmed) {
        DupFileGroup group;
        group.size = members[g.front()].size;
        group.members = make_dup_members(members, g);
        std::size_t keeper = 0;
        double best = 0;
        for (std::size_t k = 0; k < group.members.size(); ++k) {
            double score = keep_score(group.members[k].path, group.members[k].mtime);
            if (k == 0 || score < best) {
                best = score;
                keeper = k;
            }
        }
        group.members[keeper].keep = true;
        group.reclaimable = group.size * (group.members.size() - 1);
        report.files_reclaimable += group.reclaimable;
        report.file_groups.push_back(std::move(group));
    }
    std::stable_sort(
        report.file_groups.begin(), report.file_groups.end(),
        [](const DupFileGroup& a, const DupFileGroup& b) { return a.reclaimable > b.reclaimable; });
    progress.phase.store(3);
    return report;
}

} // namespace twk
