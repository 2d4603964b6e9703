// The snapshot store in a private data folder with an injected clock.
#include "scan/snapshot_store.hpp"

#include "core/paths.hpp"
#include "core/siphash.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace twk;

namespace {

// Sets the clock that platform::set_unix_clock hands to the store. It is atomic because one test
// runs a save on its own thread, which then reads the time through fake_now.
std::atomic<u64> g_now{1'700'000'000};
u64 fake_now() {
    return g_now.load();
}

Node F(std::string name, u64 size, u64 mtime = 100) {
    return Node(std::move(name), size, false, mtime);
}

// A small scan tree of `root`; each version differs in one file's size.
Node version(std::string_view root, int v) {
    // The root's size is kept equal to the sum of its files: version 1 gives a.txt 101 and the
    // root 108. Two versions share all names and times, so comparing them yields one changed
    // entry, which the tests count on when they expect changed to be 1.
    u64 a = 100 + static_cast<u64>(v);
    return Node(std::string(root), a + 7, true, 100, {F("a.txt", a), F("b.txt", 7)});
}

std::vector<u8> file_bytes(const std::filesystem::path& p) {
    // A file that cannot be read gives the same empty vector as an empty file, so comparing two
    // results proves something only when one of them is known to hold bytes.
    Result<std::vector<u8>> r = platform::read_file(p);
    return r.ok() ? r.value() : std::vector<u8>{};
}

// Takes the optional that snap_file_path returns, so a path that could not be formed counts as a
// file that is not there.
bool exists(const std::optional<std::filesystem::path>& p) {
    return p && std::filesystem::exists(*p);
}

// Keeps the order given. SnapMeta lists are compared element by element, so expected lists must be
// written in the order the index holds them, which is oldest first after saves.
std::vector<SnapMeta> metas(std::initializer_list<std::pair<u64, bool>> l) {
    std::vector<SnapMeta> out;
    for (auto [at, locked] : l) out.push_back({at, locked});
    return out;
}

// Blocks save_snapshot_and_diff at one of its hook points until released.
struct Gate {
    // Guards reached and open. The point is set before the hook is installed and only read
    // afterwards, so the hook can compare it without the lock.
    std::mutex m;
    std::condition_variable cv;
    std::string point;
    bool reached = false, open = false;
};
// The hook is a plain function that receives only the name of the point, so it finds its gate
// through this pointer. It must be set before the hook is installed, and the gate must outlive the
// job that may stop in it.
Gate* g_gate = nullptr;

void gate_hook(std::string_view point) {
    Gate& g = *g_gate;
    // Other hook points pass straight through, so a save stops in one place only.
    if (point != g.point) return;
    std::unique_lock lock(g.m);
    g.reached = true;
    g.cv.notify_all();
    // One condition variable serves both directions: the job announces reached on it and then
    // waits on it for open. The predicate covers a spurious wake-up and a release that comes
    // before the wait begins.
    g.cv.wait(lock, [&] { return g.open; });
}

// Each test starts without a data folder and at a fixed time. The clock and the hook are settings
// of the whole process, so TearDown puts both back; otherwise a later test would run with this
// one's time or stop in its gate.
class SnapshotStore : public ::testing::Test {
protected:
    void SetUp() override {
        dir = *app_data_dir();
        std::filesystem::remove_all(dir);
        g_now = 1'700'000'000;
        platform::set_unix_clock(&fake_now);
    }
    void TearDown() override {
        platform::set_unix_clock(nullptr);
        set_snapshot_store_hook(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Saves version v as if it had been scanned at second t. The store takes the snapshot's time
    // from the clock, so setting g_now first decides both the entry in the index and the file's
    // name. The quota goes in as a callable that reads the member when called, so a test may
    // change it between saves.
    SavedSnapshot save_at(u64 t, int v, std::string_view r = root) {
        g_now = t;
        Node tree = version(r, v);
        return save_snapshot_and_diff(r, true, tree, [this] { return quota; });
    }
    u64 quota = 2'147'483'648ull; // the program's default
    // A snapshot file written directly, without the store's bookkeeping.
    void put_snapshot(std::string_view r, u64 at, const Node& tree) {
        // Only the file is written: no index lists it, and nothing is compared, collapsed or
        // pruned. A test that wants it listed has to save an index itself. A failed assertion here
        // leaves only this helper, not the test that called it.
        std::vector<u8> b = encode_snap_file(SnapFile{std::string(r), at, tree});
        ASSERT_TRUE(write_bin_file(*snap_file_path(r, at), b).ok());
    }
    // Loads the index from disk again, so these checks see what was stored and not merely what a
    // call returned.
    std::vector<SnapMeta> snaps(std::string_view r = root) { return SnapIndex::load(r).snaps; }

    static constexpr std::string_view root = "/virtual/photos";
    std::filesystem::path dir;
};

} // namespace

TEST_F(SnapshotStore, FirstScanWritesOneEntryAndNoChanges) {
    SavedSnapshot r = save_at(1000, 0);
    EXPECT_FALSE(r.changes);
    EXPECT_EQ(r.index, (SnapIndex{std::string(root), metas({{1000, false}})}));
    std::optional<StoredSnapshot> stored = read_snapshot_file(*snap_file_path(root, 1000));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->scanned_at, 1000u);
    EXPECT_EQ(stored->tree, version(root, 0));
}

// The comparison comes before the collapse: the result names 1000 as its baseline, with no
// entries, although that snapshot's file is already gone when the call returns. An empty change
// list therefore differs from no changes at all, which means that no baseline was found.
TEST_F(SnapshotStore, AnIdenticalRescanCollapsesIntoTheNewerSnapshot) {
    (void)save_at(1000, 0);
    SavedSnapshot r = save_at(1010, 0);
    ASSERT_TRUE(r.changes);
    EXPECT_EQ(r.changes->baseline_at, 1000u);
    EXPECT_TRUE(r.changes->entries.empty());
    EXPECT_EQ(r.index.snaps, metas({{1010, false}}));
    EXPECT_FALSE(exists(snap_file_path(root, 1000)));
}

TEST_F(SnapshotStore, FiveChangedScansKeepTheThreeNewest) {
    for (int i = 0; i < 5; ++i) {
        SavedSnapshot r = save_at(1000 + 10 * static_cast<u64>(i), i);
        if (i > 0) {
            ASSERT_TRUE(r.changes);
            // Without a lock the baseline is the scan just before: the one at 1030 is compared
            // with 1020, and only a.txt differs between them.
            EXPECT_EQ(r.changes->baseline_at, 1000 + 10 * static_cast<u64>(i - 1));
            EXPECT_EQ(r.changes->changed, 1u);
        }
    }
    EXPECT_EQ(snaps(), metas({{1020, false}, {1030, false}, {1040, false}}));
    EXPECT_FALSE(exists(snap_file_path(root, 1000)));
    EXPECT_FALSE(exists(snap_file_path(root, 1010)));
    EXPECT_TRUE(exists(snap_file_path(root, 1040)));
}

// The lock outranks age when the baseline is chosen, and the locked snapshot uses one of the three
// places. The save at 1030 makes four entries, so 1010 goes; the save at 1040 makes four again, so
// 1020 goes. That leaves 1000 and the two newest.
TEST_F(SnapshotStore, ALockedSnapshotStaysTheBaselineAndCountsTowardsThree) {
    (void)save_at(1000, 0);
    EXPECT_EQ(toggle_snapshot_lock(root, 1000).snaps, metas({{1000, true}}));
    for (int i = 1; i <= 4; ++i) {
        SavedSnapshot r = save_at(1000 + 10 * static_cast<u64>(i), i);
        ASSERT_TRUE(r.changes);
        EXPECT_EQ(r.changes->baseline_at, 1000u);
    }
    EXPECT_EQ(snaps(), metas({{1000, true}, {1030, false}, {1040, false}}));
}

TEST_F(SnapshotStore, ADeletedBaselineFallsBackToTheNextOneThatLoads) {
    (void)save_at(1000, 0);
    (void)save_at(1010, 1);
    (void)save_at(1020, 2);
    // The index still lists 1020, so the baseline search has to try its file, fail, and go on to
    // the next older entry, 1010.
    std::filesystem::remove(*snap_file_path(root, 1020));
    SavedSnapshot r = save_at(1030, 3);
    ASSERT_TRUE(r.changes);
    EXPECT_EQ(r.changes->baseline_at, 1010u);
}

TEST_F(SnapshotStore, TheLegacyFileIsTheLastBaseline) {
    // The legacy path is formed from the root alone, so the time 77 reported as the baseline can
    // only come from inside the file. Version 5 against version 0 is a.txt going from 105 to 100,
    // one change.
    std::vector<u8> b = encode_snap_file(SnapFile{std::string(root), 77, version(root, 5)});
    ASSERT_TRUE(write_bin_file(*legacy_snap_path(root), b).ok());
    SavedSnapshot r = save_at(1000, 0);
    ASSERT_TRUE(r.changes);
    EXPECT_EQ(r.changes->baseline_at, 77u);
    EXPECT_EQ(r.changes->changed, 1u);
    EXPECT_EQ(r.index.snaps, metas({{1000, false}})); // never listed, never deleted
    EXPECT_TRUE(std::filesystem::exists(*legacy_snap_path(root)));
}

TEST_F(SnapshotStore, TwoScansInOneSecondKeepOneEntryAndItsLock) {
    (void)save_at(1000, 0);
    (void)toggle_snapshot_lock(root, 1000);
    // The second save renames a whole new file over the first: a link to the first file (as a
    // reader that opened it has) still sees the first snapshot whole, where a write in place
    // would have changed it under the reader.
    std::filesystem::path link = dir.parent_path() / "first-snapshot-link";
    // A hard link names the same stored file, so it keeps the old contents when a rename puts
    // another file under the original name. It lies outside the data folder, so the store's own
    // work there does not meet it.
    std::filesystem::create_hard_link(*snap_file_path(root, 1000), link);
    const std::vector<u8> first = file_bytes(link);
    SavedSnapshot r = save_at(1000, 1);
    EXPECT_EQ(file_bytes(link), first);
    std::filesystem::remove(link);
    // After a completed save no temporary file may remain beside the snapshots.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().native().find(".tmp-"), std::string::npos) << e.path();
    ASSERT_TRUE(r.changes); // compared with the first before it was overwritten
    EXPECT_EQ(r.changes->changed, 1u);
    // Both saves have the same time and so the same file name. The entry is reused rather than
    // added twice, and it keeps the lock set between the saves.
    EXPECT_EQ(r.index.snaps, metas({{1000, true}}));
    EXPECT_EQ(read_snapshot_file(*snap_file_path(root, 1000))->tree, version(root, 1));
}

TEST_F(SnapshotStore, TrackingOffReadsAndWritesNothing) {
    Node tree = version(root, 0);
    SavedSnapshot r = save_snapshot_and_diff(root, false, tree, {});
    EXPECT_FALSE(r.changes);
    EXPECT_EQ(r.index, SnapIndex{});
    // SetUp removed the folder, so finding it here would mean that a save with tracking off had
    // created it.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(SnapshotStore, AQuarterGigabyteQuotaPrunesOldestUnlockedAcrossFolders) {
    // This is 256 MiB. With four files of 100 MiB, removing the one at 100 leaves a little over
    // 300 MiB, still too much. The one at 200 is locked and skipped, and removing the one at 300
    // leaves a little over 200 MiB, which fits. So 400 stays, as does the new snapshot.
    quota = 268'435'456;
    // Sparse 100 MiB files: pruning only asks for their length.
    auto big = [](std::string_view r, u64 at) {
        std::filesystem::path p = *snap_file_path(r, at);
        std::ofstream(p, std::ios::binary) << "x";
        std::filesystem::resize_file(p, 100u << 20);
    };
    const std::string a = "/virtual/a", b = "/virtual/b";
    // The big files are written with a plain ofstream, which does not create missing folders.
    std::filesystem::create_directories(dir);
    SnapIndex::save(a, {a, metas({{100, false}, {300, false}})});
    SnapIndex::save(b, {b, metas({{200, true}, {400, false}})});
    big(a, 100), big(a, 300), big(b, 200), big(b, 400);

    (void)save_at(1000, 0); // 400 MiB and a bit: A's two go, oldest first, then it fits

    EXPECT_EQ(snaps(a), metas({}));
    EXPECT_TRUE(std::filesystem::exists(*snap_index_path(a))); // empty, but still there
    EXPECT_EQ(snaps(b), metas({{200, true}, {400, false}}));
    EXPECT_EQ(snaps(), metas({{1000, false}}));
    EXPECT_FALSE(exists(snap_file_path(a, 100)));
    EXPECT_FALSE(exists(snap_file_path(a, 300)));

    // Locked snapshots are never pruned, even when they alone are over the quota.
    prune_snapshots(0);
    // With a quota of 0 each unlocked snapshot goes, the newest of a folder included; only the
    // locked one at 200 is left.
    EXPECT_EQ(snaps(b), metas({{200, true}}));
    EXPECT_EQ(snaps(), metas({}));
    EXPECT_TRUE(exists(snap_file_path(b, 200)));
}

TEST_F(SnapshotStore, ADamagedIndexIsKeptAsideAndTheNextSaveStartsANewOne) {
    struct Row {
        const char* what;
        std::vector<u8> bytes;
        std::uintmax_t sparse_size = 0; // instead of bytes: a file of this length, all zeros
    };
    const Row rows[] = {
        {"garbage", {5, 0, 0, 0, 0, 0, 0, 0, 'x'}}, // text longer than the file
        {"empty", {}},
        {"oversized", {}, index_file_limit + 1},
    };
    for (const Row& row : rows) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::path idx = *snap_index_path(root);
        std::filesystem::path aside = idx;
        aside += ".damaged";
        // A copy from an earlier damage: the new one replaces it.
        ASSERT_TRUE(write_bin_file(aside, std::vector<u8>{1, 2, 3}).ok());
        ASSERT_TRUE(write_bin_file(idx, row.bytes).ok());
        // Growing the file fills it with zeros without building a buffer of that size in the test.
        // The rows that have bytes leave sparse_size at 0 and skip this.
        if (row.sparse_size) std::filesystem::resize_file(idx, row.sparse_size);
        const std::vector<u8> damaged = file_bytes(idx);

        // What only reads or edits an existing index leaves the damaged file as it is.
        (void)toggle_snapshot_lock(root, 1000);
        // A quota of 0 is the harshest case: were the damaged index taken for a readable one, this
        // call and the prune below would have every reason to rewrite it.
        clean_up_snapshots(0);
        delete_unlocked_snapshots();
        drop_missing_snapshots();
        prune_snapshots(0);
        EXPECT_TRUE(list_snap_indexes().empty()) << row.what;
        // The length shows that none of the calls above replaced, shortened or removed the damaged
        // index.
        EXPECT_EQ(std::filesystem::file_size(idx),
                  row.sparse_size ? row.sparse_size : row.bytes.size())
            << row.what;

        // A save keeps it aside, starts a new index and stores the snapshot.
        SavedSnapshot r = save_at(1000, 0);
        EXPECT_FALSE(r.changes) << row.what;
        EXPECT_EQ(r.index, (SnapIndex{std::string(root), metas({{1000, false}})})) << row.what;
        EXPECT_TRUE(exists(snap_file_path(root, 1000))) << row.what;
        // The copy had three bytes before the save. It now has the damaged index's length, so the
        // newer damage replaced the older copy.
        EXPECT_EQ(std::filesystem::file_size(aside),
                  row.sparse_size ? row.sparse_size : row.bytes.size())
            << row.what;
        if (!row.sparse_size) {
            EXPECT_EQ(file_bytes(aside), damaged) << row.what;
        }
        // History resumes.
        SavedSnapshot next = save_at(1010, 1);
        // The second save finds the first through the new index, so the fresh index is usable as
        // history and not just present.
        ASSERT_TRUE(next.changes) << row.what;
        EXPECT_EQ(next.changes->baseline_at, 1000u) << row.what;
    }
}

TEST_F(SnapshotStore, OversizedOrHostileStoredFilesReadAsAbsentWithoutBeingRead) {
    std::filesystem::create_directories(dir);
    std::filesystem::path snap = *snap_file_path(root, 1000);
    // All zeros would decode as an empty tree, were the file read at all.
    std::ofstream(snap, std::ios::binary).put('\0');
    std::filesystem::resize_file(snap, snapshot_file_limit + 1);
    EXPECT_FALSE(read_snapshot_file(snap));
    // An oversized file has no hash either, so it cannot be grouped with another snapshot as
    // identical.
    EXPECT_EQ(snapshot_tree_hash(std::string(root), 1000), std::nullopt);
    // Cutting the file back leaves 1000 zeros. That it now reads shows the size alone caused the
    // refusal above, not the contents.
    std::filesystem::resize_file(snap, 1000);
    EXPECT_TRUE(read_snapshot_file(snap)); // the same zeros, within the limit

    // 300,000 entries: a file no index of the store ever grows to is damaged, not read.
    SnapIndex many{std::string(root), {}};
    for (u64 i = 0; i < 300'000; ++i) many.snaps.push_back({i, false});
    ASSERT_TRUE(write_bin_file(*snap_index_path(root), encode_snap_index(many)).ok());
    // Loading a damaged index does not fail: it gives an index with the right root and no entries,
    // while the listing of all indexes leaves the file out.
    EXPECT_EQ(SnapIndex::load(root), (SnapIndex{std::string(root), {}}));
    EXPECT_TRUE(list_snap_indexes().empty());
}

TEST_F(SnapshotStore, ADamagedOrOversizedBaselineIsPassedOverAndTheNewScanIsStored) {
    struct Row {
        const char* what;
        void (*damage)(const std::filesystem::path& p);
    };
    const Row rows[] = {
        {"cut",
         [](const std::filesystem::path& p) {
             // One missing byte is enough, because the record then ends before its tree does.
             std::filesystem::resize_file(p, std::filesystem::file_size(p) - 1);
         }},
        {"oversized",
         [](const std::filesystem::path& p) {
             std::ofstream(p, std::ios::binary | std::ios::trunc).put('\0');
             std::filesystem::resize_file(p, snapshot_file_limit + 1);
         }},
        {"a child named ../x",
         [](const std::filesystem::path& p) {
             Node tree = version(root, 0);
             // The file is complete and well encoded; only the name is wrong. A child's name must
             // be a single path component, otherwise joining it to its parent would lead out of
             // the scanned folder.
             tree.children[0].name = "../x";
             ASSERT_TRUE(write_bin_file(p, encode_snap_file({std::string(root), 1000, tree})).ok());
         }},
    };
    quota = ~u64{0}; // the oversized file alone would be over the default quota
    for (const Row& row : rows) {
        std::filesystem::remove_all(dir);
        (void)save_at(1000, 0);
        row.damage(*snap_file_path(root, 1000));
        SavedSnapshot r = save_at(1010, 1);
        EXPECT_FALSE(r.changes) << row.what;
        // The unreadable snapshot keeps its entry. It cannot serve as a baseline, but passing it
        // over neither removes it nor stops the new scan from being stored.
        EXPECT_EQ(r.index.snaps, metas({{1000, false}, {1010, false}})) << row.what;
        std::optional<StoredSnapshot> stored = read_snapshot_file(*snap_file_path(root, 1010));
        ASSERT_TRUE(stored) << row.what;
        EXPECT_EQ(stored->tree, version(root, 1)) << row.what;
    }
}

TEST_F(SnapshotStore, CleanUpRemovesFragmentsThatNoIndexListsAndThatDoNotDecode) {
    (void)save_at(1000, 0);
    (void)save_at(1010, 1);
    std::vector<u8> cut = file_bytes(*snap_file_path(root, 1010));
    // Half of a valid file, used for three cases below: listed in the index, listed in none, and
    // under a temporary name. Only the second may be removed.
    cut.resize(cut.size() / 2);
    // Listed but broken: the index still names it, so it is the index's to drop.
    ASSERT_TRUE(write_bin_file(*snap_file_path(root, 1010), cut).ok());
    const std::string other = "/virtual/other";
    std::vector<u8> legacy = encode_snap_file(SnapFile{other, 77, version(other, 0)});
    ASSERT_TRUE(write_bin_file(*legacy_snap_path(other), legacy).ok());
    // These are the legacy file's bytes, with the time 77 inside, under a name made for time 5.
    // The file decodes, and that alone keeps it, since no index lists it.
    ASSERT_TRUE(write_bin_file(*snap_file_path(other, 5), legacy).ok()); // saved, not yet listed
    std::filesystem::path fragment = *snap_file_path(root, 990), huge = *snap_file_path(root, 980);
    ASSERT_TRUE(write_bin_file(fragment, cut).ok());
    std::ofstream(huge, std::ios::binary).put('\0');
    std::filesystem::resize_file(huge, snapshot_file_limit + 1);
    test::TempTree outside{{"garbage.bin", 9}};
    // The link has a snapshot's name but points to a file that does not decode. Neither the link
    // nor its target may go, so the clean-up has to look at the entry itself and take only regular
    // files.
    std::filesystem::create_symlink(outside.path("garbage.bin"), dir / "snap_link.bin");
    std::filesystem::create_directories(dir / "snap_dir.bin");
    std::filesystem::path temp = dir / "snap_x_1.bin.tmp-1-0"; // the start-up clean's to judge
    ASSERT_TRUE(write_bin_file(temp, cut).ok());

    // The largest possible quota rules out pruning, so whatever disappears was removed as a
    // fragment.
    clean_up_snapshots(~u64{0});
    EXPECT_FALSE(std::filesystem::exists(fragment));
    EXPECT_FALSE(std::filesystem::exists(huge));
    // symlink_status looks at the link itself. A plain exists would follow it and report on the
    // target instead.
    for (const std::filesystem::path& kept :
         {*snap_file_path(root, 1000), *snap_file_path(root, 1010), *legacy_snap_path(other),
          *snap_file_path(other, 5), dir / "snap_link.bin", dir / "snap_dir.bin", temp,
          outside.path("garbage.bin")})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
    EXPECT_EQ(snaps(), metas({{1000, false}, {1010, false}}));
}

TEST_F(SnapshotStore, ACrashBetweenWriteAndRenameLeavesTheOldIndexReadable) {
    (void)save_at(1000, 0);
    std::filesystem::path idx = *snap_index_path(root);
    const std::vector<u8> old_bytes = file_bytes(idx);
    // What a crash before the rename leaves: half of a newer index under a temporary name.
    std::vector<u8> newer =
        encode_snap_index({std::string(root), metas({{1000, false}, {1010, false}})});
    newer.resize(newer.size() / 2);
    std::filesystem::path tmp = idx;
    tmp += ".tmp-4242-0";
    ASSERT_TRUE(write_bin_file(tmp, newer).ok());

    EXPECT_EQ(snaps(), metas({{1000, false}}));
    // The temporary file lies in the same folder as the index, yet it is not counted as a second
    // one.
    EXPECT_EQ(list_snap_indexes().size(), 1u);

    // The next save replaces the index by renaming a new file over it: a link to the old file
    // still sees the old bytes, where a write in place would have changed them.
    std::filesystem::path link = dir.parent_path() / "old-index-link";
    std::filesystem::create_hard_link(idx, link);
    (void)save_at(1010, 1);
    EXPECT_EQ(snaps(), metas({{1000, false}, {1010, false}}));
    EXPECT_EQ(file_bytes(link), old_bytes);
    std::filesystem::remove(link);
}

TEST_F(SnapshotStore, ALockOrDeleteMadeWhileAPostScanRunsIsNotOverwritten) {
    struct Row {
        const char* what;
        void (*during)(std::string_view r);
        std::vector<SnapMeta> after;
    };
    const Row rows[] = {
        {"lock", [](std::string_view r) { (void)toggle_snapshot_lock(r, 1000); },
         metas({{1000, true}, {1010, false}})},
        {"delete", [](std::string_view r) { delete_snapshot(*snap_file_path(r, 1000)); },
         metas({{1010, false}})},
    };
    for (const Row& row : rows) {
        std::filesystem::remove_all(dir);
        (void)save_at(1000, 0);
        // Each row gets a new gate, so reached and open start false. It has to live until the job
        // is joined, because the hook uses it from the other thread.
        Gate gate;
        gate.point = "written"; // the job has its own copy of the index from before
        g_gate = &gate;
        set_snapshot_store_hook(&gate_hook);
        g_now = 1010;
        // The job cannot go through save_at, which would also set the clock. It calls the store
        // directly, with the time already set to 1010 and the same quota as the fixture's default.
        std::thread job([] {
            Node tree = version(root, 1);
            (void)save_snapshot_and_diff(root, true, tree, [] { return u64{2'147'483'648}; });
        });
        {
            // Waits until the job is parked at its hook point, so the edit below falls between the
            // job's read of the index and its final write.
            std::unique_lock lock(gate.m);
            gate.cv.wait(lock, [&] { return gate.reached; });
        }
        // The edit runs to its end while the job is still parked. If the store held a lock there
        // that these calls need, the test would hang here.
        row.during(root);
        {
            std::lock_guard lock(gate.m);
            gate.open = true;
        }
        gate.cv.notify_all();
        job.join();
        set_snapshot_store_hook(nullptr);
        // The job must apply its result to the index as it is now. Writing back its earlier copy
        // would undo the lock in the first row and bring the entry for 1000 back in the second.
        EXPECT_EQ(snaps(), row.after) << row.what;
    }
}

TEST_F(SnapshotStore, DeletingTouchesOnlySnapshotFilesDirectlyInTheDataFolder) {
    (void)save_at(1000, 0);
    (void)save_at(1010, 1);
    test::TempTree outside{{"snap_x.bin", 4}};
    // Its name fits the pattern of a snapshot file, so only a check of the file type spares it.
    std::filesystem::create_directories(dir / "snap_dir.bin"); // empty: remove() would take it
    std::filesystem::path nested = dir / "sub" / "snap_y.bin";
    test::write_pattern_file(nested, 4);
    // This path leads to the real snapshot at 1000, but by way of sub and back. It is refused all
    // the same, because the parent it spells is not the data folder.
    std::filesystem::path sneaky = dir / "sub" / ".." / snap_file_path(root, 1000)->filename();
    for (const std::filesystem::path& p : {outside.path("snap_x.bin"), nested, sneaky,
                                           *snap_index_path(root), dir / "snap_dir.bin"}) {
        delete_snapshot(p);
        EXPECT_TRUE(std::filesystem::exists(p)) << p;
    }
    EXPECT_EQ(snaps(), metas({{1000, false}, {1010, false}}));

    delete_snapshot(*snap_file_path(root, 1000));
    EXPECT_EQ(snaps(), metas({{1010, false}}));
    delete_snapshot(*snap_file_path(root, 1010));
    // Deleting the last snapshot by hand removes the index file too, whereas pruning and deleting
    // all unlocked ones leave an empty index behind.
    EXPECT_FALSE(std::filesystem::exists(*snap_index_path(root))); // no entries left
}

TEST_F(SnapshotStore, DeleteUnlockedKeepsLockedOnesAndEmptyIndexes) {
    const std::string a = "/virtual/a", b = "/virtual/b";
    (void)save_at(1000, 0, a);
    (void)toggle_snapshot_lock(a, 1000);
    (void)save_at(1010, 1, a);
    (void)save_at(1020, 2, b);
    delete_unlocked_snapshots();
    EXPECT_EQ(snaps(a), metas({{1000, true}}));
    EXPECT_EQ(snaps(b), metas({}));
    EXPECT_TRUE(std::filesystem::exists(*snap_index_path(b)));
    EXPECT_FALSE(exists(snap_file_path(a, 1010)));
    EXPECT_FALSE(exists(snap_file_path(b, 1020)));
    // Reconciling with the files removes the index that has nothing left.
    drop_missing_snapshots();
    EXPECT_FALSE(std::filesystem::exists(*snap_index_path(b)));
    EXPECT_TRUE(std::filesystem::exists(*snap_index_path(a)));
}

TEST_F(SnapshotStore, CleanUpCollapsesEveryFolderThenPrunes) {
    const std::string a = "/virtual/a", b = "/virtual/b";
    std::filesystem::create_directories(dir);
    // Written directly, because saving them through the store would already have collapsed 100
    // into 200.
    put_snapshot(a, 100, version(a, 0));
    put_snapshot(a, 200, version(a, 0));
    put_snapshot(a, 300, version(a, 1));
    put_snapshot(b, 150, version(b, 0));
    SnapIndex::save(a, {a, metas({{100, false}, {200, false}, {300, false}})});
    SnapIndex::save(b, {b, metas({{150, false}})});

    clean_up_snapshots(~u64{0});
    // 100 and 200 hold the same tree, so the newer one stays. 300 differs and is a group of its
    // own.
    EXPECT_EQ(snaps(a), metas({{200, false}, {300, false}}));
    EXPECT_EQ(snaps(b), metas({{150, false}}));

    // One byte under the total: exactly the oldest snapshot of all folders goes.
    u64 total = 0;
    for (auto [r, at] : {std::pair{a, 200}, {a, 300}, {b, 150}})
        total += std::filesystem::file_size(*snap_file_path(r, static_cast<u64>(at)));
    // Age is compared across folders: 150 is older than 200 and 300, so it goes although it is the
    // only snapshot of its folder.
    clean_up_snapshots(total - 1);
    EXPECT_EQ(snaps(a), metas({{200, false}, {300, false}}));
    EXPECT_EQ(snaps(b), metas({}));
}

// Two rules act in turn. Among identical trees the locked ones stay, and the newest stays only if
// none is locked: in the second row 4 goes because 1 and 3 are locked. Then at most three are
// kept, with locked ones counted first: in the fifth row four locked ones already exceed three, so
// the unlocked 5 goes although it is the newest.
TEST_F(SnapshotStore, CollapseKeepsLockedMembersAndTheNewestSurvivor) {
    struct Row {
        std::vector<SnapMeta> before;
        std::vector<int> versions; // identical trees share a version
        std::vector<SnapMeta> after;
    };
    const Row rows[] = {
        {metas({{1, false}, {2, false}, {3, false}}), {0, 0, 0}, metas({{3, false}})},
        {metas({{1, true}, {2, false}, {3, true}, {4, false}}),
         {0, 0, 0, 0},
         metas({{1, true}, {3, true}})},
        {metas({{1, false}, {2, true}, {3, false}}), {0, 0, 1}, metas({{2, true}, {3, false}})},
        {metas({{1, false}, {2, false}, {3, false}, {4, false}, {5, false}}),
         {0, 1, 2, 3, 4},
         metas({{3, false}, {4, false}, {5, false}})},
        {metas({{1, true}, {2, true}, {3, true}, {4, true}, {5, false}}),
         {0, 1, 2, 3, 4},
         metas({{1, true}, {2, true}, {3, true}, {4, true}})},
        // A snapshot that cannot be read takes part in no group.
        {metas({{1, false}, {2, false}}), {0, -1}, metas({{1, false}, {2, false}})},
    };
    for (const Row& row : rows) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SnapIndex index{std::string(root), row.before};
        // Version -1 writes no file, so the index lists a snapshot that cannot be read. Such an
        // entry has no hash to compare and stays listed.
        for (std::size_t i = 0; i < row.before.size(); ++i)
            if (row.versions[i] >= 0)
                put_snapshot(root, row.before[i].scanned_at, version(root, row.versions[i]));
        collapse_snapshots(std::string(root), index);
        EXPECT_EQ(index.snaps, row.after);
        for (const SnapMeta& m : row.before) {
            bool kept = std::find(row.after.begin(), row.after.end(), m) != row.after.end();
            if (!kept) {
                EXPECT_FALSE(exists(snap_file_path(root, m.scanned_at))) << m.scanned_at;
            }
        }
    }
}

TEST_F(SnapshotStore, LockingKeepsAtMostOneLockedSnapshot) {
    (void)save_at(1000, 0);
    (void)save_at(1010, 1);
    (void)save_at(1020, 2);
    struct Step {
        u64 at;
        std::vector<SnapMeta> after;
    };
    const Step steps[] = {
        {1010, metas({{1000, false}, {1010, true}, {1020, false}})},
        {1020, metas({{1000, false}, {1010, false}, {1020, true}})},
        {1020, metas({{1000, false}, {1010, false}, {1020, false}})},
        {1000, metas({{1000, true}, {1010, false}, {1020, false}})},
        {9999, metas({{1000, false}, {1010, false}, {1020, false}})},
    };
    // Each step starts from the state the one before it left. Locking 1020 releases 1010, and
    // toggling 1020 again releases it. A time that is not listed, 9999, locks nothing but still
    // releases the lock on 1000.
    for (const Step& s : steps) {
        EXPECT_EQ(toggle_snapshot_lock(root, s.at).snaps, s.after) << s.at;
        EXPECT_EQ(snaps(), s.after) << s.at;
    }
    // A folder without an index gets none from a toggle.
    (void)toggle_snapshot_lock("/virtual/never", 5);
    EXPECT_FALSE(std::filesystem::exists(*snap_index_path("/virtual/never")));
}

TEST(PreferredSnapshot, FirstLockedElseNewest) {
    struct Row {
        std::vector<SnapMeta> snaps;
        std::optional<SnapMeta> want;
    };
    const Row rows[] = {
        {{}, std::nullopt},
        {metas({{1, false}, {3, false}, {2, false}}), SnapMeta{3, false}},
        {metas({{1, false}, {2, true}, {3, true}}), SnapMeta{2, true}},
    };
    // Newest goes by time and not by position: 3 is chosen although 2 stands after it. Among
    // several locked ones the first in the list wins, so 2 comes before 3.
    for (const Row& r : rows) EXPECT_EQ(preferred_snapshot({"/x", r.snaps}), r.want);
}

TEST_F(SnapshotStore, TreeHashIsOfTheTreeAloneLengthPrefixed) {
    std::filesystem::create_directories(dir);
    Node tree = version(root, 3);
    put_snapshot(root, 10, tree);
    put_snapshot("/elsewhere", 20, tree); // other root text and time, same tree
    std::vector<u8> node = encode_node(tree);
    std::vector<u8> message(8);
    // The length goes in front as eight bytes, lowest first: a tree of 300 bytes would start with
    // 44, 1 and six zeros, as 300 is 1 * 256 + 44.
    for (int i = 0; i < 8; ++i)
        message[static_cast<std::size_t>(i)] = static_cast<u8>(node.size() >> (8 * i));
    message.insert(message.end(), node.begin(), node.end());

    EXPECT_EQ(snapshot_tree_hash(std::string(root), 10), siphash13(message));
    // The root text and the time in the two files differ, so equal hashes show that neither goes
    // into the hash. Collapsing depends on this, since identical scans differ in their time.
    EXPECT_EQ(snapshot_tree_hash(std::string(root), 10), snapshot_tree_hash("/elsewhere", 20));
    // One second in one file's time is enough to make the trees differ, although all sizes are
    // equal.
    tree.children[1].mtime = 101;
    put_snapshot(root, 30, tree);
    EXPECT_NE(snapshot_tree_hash(std::string(root), 30), snapshot_tree_hash(std::string(root), 10));
    EXPECT_EQ(snapshot_tree_hash(std::string(root), 99), std::nullopt);
    std::vector<u8> cut = file_bytes(*snap_file_path(root, 30));
    cut.pop_back();
    ASSERT_TRUE(write_bin_file(*snap_file_path(root, 30), cut).ok());
    EXPECT_EQ(snapshot_tree_hash(std::string(root), 30), std::nullopt);
}

TEST(SipHash13, PiecesOfAnyLengthHashLikeTheWholeMessage) {
    std::vector<u8> message(70);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<u8>(i * 37 + 1);
    // SipHash takes its input in words of eight bytes, so the lengths lie on and beside the word
    // boundaries, with the empty message as one extreme.
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 70u}) {
        std::span<const u8> whole(message.data(), len);
        for (std::size_t cut = 0; cut <= len; ++cut)
            for (std::size_t cut2 = cut; cut2 <= len; cut2 += 5) {
                // The message is fed in three pieces, any of which may be empty. A cut inside a
                // word makes the hasher carry the leftover bytes into the next update: with len 9
                // and cuts at 3 and 8, the first word is completed by the second piece and one
                // byte is left for the third.
                SipHash13 h;
                h.update(whole.subspan(0, cut));
                h.update(whole.subspan(cut, cut2 - cut));
                h.update(whole.subspan(cut2));
                ASSERT_EQ(h.finish(), siphash13(whole)) << len << " " << cut << " " << cut2;
            }
    }
}
