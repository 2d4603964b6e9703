/*
 * Checks how settings turn into bytes and back, how decoding copes with short, long or damaged
 * input, and how a stored quota affects the pruning of snapshots. The fields lie in a fixed order,
 * and each older layout is a prefix of the current 26 bytes, so a decoder can fill the missing
 * tail with defaults. Most tests stay in memory, passing encoded bytes to decode. The save test
 * and the last one go through the real settings file in the data folder, and the save test needs
 * that folder to start empty.
 */
#include "app/settings.hpp"

#include "app/app.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/snapshot_job.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace twk;

namespace {
// Written as literals because a round trip alone would not notice a changed default, field order
// or width: encode and decode would change together. Other tests patch single bytes of this array
// by index, so those indices depend on the layout too.
std::vector<u8> defaults_bytes() {
    return {0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x33, 0x33, 0x3F,
            0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
}
} // namespace

TEST(SettingsFile, DefaultsEncodeToTheirKnownBytesAndRoundTrip) {
    EXPECT_EQ(Settings::encode(Settings{}), defaults_bytes());
    // The quota of 3'000'000'000 is above 2'147'483'647, so passing it through a signed 32-bit
    // integer would spoil the round trip.
    Settings s{.track_changes = false,
               .min_dup_bytes = 5,
               .min_near = 0.25f,
               .snap_max_bytes = 3'000'000'000,
               .quick_dup = false,
               .approx_dup = true,
               .enable_projects = true,
               .theme_pref = 2,
               .check_updates = false};
    std::vector<u8> bytes = Settings::encode(s);
    ASSERT_EQ(bytes.size(), settings_bytes);
    EXPECT_EQ(Settings::decode(bytes), s);
    EXPECT_EQ(Settings::encode(Settings::decode(bytes)), bytes);
}

TEST(SettingsFile, EveryOlderLayoutDecodesWithDefaultsForTheRest) {
    const Settings d;
    // Each length ends exactly on a field: 1 byte for track_changes, 8 more for min_dup_bytes make
    // 9, 4 for min_near make 13, 8 for the quota make 21, then one byte per field up to theme_pref
    // at 25.
    struct Case {
        std::size_t bytes;
        bool has_min_dup, has_near, has_quota, has_quick, has_approx, has_projects, has_theme;
    } cases[] = {
        {25, true, true, true, true, true, true, true},
        {24, true, true, true, true, true, true, false},
        {23, true, true, true, true, true, false, false},
        {22, true, true, true, true, false, false, false},
        {21, true, true, true, false, false, false, false},
        {13, true, true, false, false, false, false, false},
        {9, true, false, false, false, false, false, false},
        {1, false, false, false, false, false, false, false},
    };
    Settings full{.track_changes = false,
                  .min_dup_bytes = 7,
                  .min_near = 0.5f,
                  .snap_max_bytes = 300'000'000,
                  .quick_dup = false,
                  .approx_dup = true,
                  .enable_projects = true,
                  .theme_pref = 1,
                  .check_updates = false};
    std::vector<u8> all = Settings::encode(full);
    for (const Case& c : cases) {
        // Cuts the full encoding down to the older length. At 13 bytes, for example, min_near
        // still reads 0.5 while the quota and everything after it fall back to defaults.
        Settings s = Settings::decode(std::span<const u8>(all).first(c.bytes));
        EXPECT_EQ(s.track_changes, false) << c.bytes;
        EXPECT_EQ(s.min_dup_bytes, c.has_min_dup ? 7u : d.min_dup_bytes) << c.bytes;
        EXPECT_EQ(s.min_near, c.has_near ? 0.5f : d.min_near) << c.bytes;
        EXPECT_EQ(s.snap_max_bytes, c.has_quota ? 300'000'000u : d.snap_max_bytes) << c.bytes;
        EXPECT_EQ(s.quick_dup, c.has_quick ? false : d.quick_dup) << c.bytes;
        EXPECT_EQ(s.approx_dup, c.has_approx ? true : d.approx_dup) << c.bytes;
        EXPECT_EQ(s.enable_projects, c.has_projects ? true : d.enable_projects) << c.bytes;
        EXPECT_EQ(s.theme_pref, c.has_theme ? 1 : d.theme_pref) << c.bytes;
        // check_updates is the 26th byte, beyond even the longest case, so the stored false must
        // not show.
        EXPECT_EQ(s.check_updates, d.check_updates) << c.bytes;
    }
}

TEST(SettingsFile, OddFilesReadAsTheLongestLayoutTheyHold) {
    // 13 bytes: track_changes false, 4 MiB, 0.5.
    std::vector<u8> v3 = {0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F};
    Settings s = Settings::decode(v3);
    EXPECT_FALSE(s.track_changes);
    EXPECT_EQ(s.min_dup_bytes, 4'194'304u);
    EXPECT_EQ(s.min_near, 0.5f);
    EXPECT_EQ(s.snap_max_bytes, Settings{}.snap_max_bytes);

    std::vector<u8> b = defaults_bytes();
    b[24] = 9;
    b[23] = 1;
    b[25] = 7; // check_updates not a bool: the 25-byte layout wins
    s = Settings::decode(b);
    EXPECT_TRUE(s.enable_projects);
    // decode keeps an unknown theme number as it is; theme_pref_of is what maps it to System.
    EXPECT_EQ(s.theme_pref, 9);
    EXPECT_EQ(theme_pref_of(s.theme_pref), ThemePref::System);
    EXPECT_TRUE(s.check_updates);

    b = defaults_bytes();
    b[0] = 0;
    b[21] = 2; // quick_dup not a bool: only the first four fields survive
    b[23] = 1;
    s = Settings::decode(b);
    EXPECT_FALSE(s.track_changes);
    // Byte 23 holds a valid 1, but it lies after the bad byte 21, so it is dropped with the rest
    // of the tail.
    EXPECT_FALSE(s.enable_projects);

    b = defaults_bytes();
    b[0] = 0;
    b.insert(b.end(), {1, 2, 3, 4}); // 30 bytes: the tail is ignored
    EXPECT_FALSE(Settings::decode(b).track_changes);
    EXPECT_EQ(Settings::encode(Settings::decode(b)).size(), 26u);

    EXPECT_EQ(Settings::decode(std::vector<u8>{}), Settings{});
    // A first byte that is not a bool leaves no layout to fall back on, so every field is a
    // default.
    EXPECT_EQ(Settings::decode(std::vector<u8>{2, 0, 0}), Settings{});
}

TEST(SettingsFile, NonFiniteSimilarityLoadsAsTheDefault) {
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        Settings s;
        s.min_near = bad;
        s.min_dup_bytes = 3;
        Settings back = Settings::decode(Settings::encode(s));
        // NaN compares unequal even to itself, so this would also fail if the bad value came
        // through.
        EXPECT_EQ(back.min_near, Settings{}.min_near);
        EXPECT_EQ(back.min_dup_bytes, 3u); // the rest of the file still counts
    }
}

TEST(SettingsFile, SaveThenLoadThroughTheDataFolder) {
    EXPECT_EQ(Settings::load(), Settings{}); // no file yet
    Settings s;
    s.snap_max_bytes = 268'435'456;
    s.theme_pref = 2;
    Settings::save(s);
    EXPECT_EQ(Settings::load(), s);
    auto bytes = platform::read_file(*settings_file_path());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), Settings::encode(s));
    // No temporary file is left beside it.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(settings_file_path()->parent_path())) {
        (void)e;
        ++files;
    }
    // Counts every entry in the data folder, so a leftover from the save, or a file from another
    // test, would make it 2.
    EXPECT_EQ(files, 1);
}

TEST(SettingsFile, AQuotaBelowTheMinimumReadsAsTheMinimum) {
    const u64 min = min_snap_max_bytes;
    struct Case {
        u64 stored, read;
    } cases[] = {
        {0, min}, {1, min}, {min - 1, min}, {min, min}, {min + 1, min + 1}, {~u64{0}, ~u64{0}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.snap_max_bytes = c.stored;
        EXPECT_EQ(Settings::decode(Settings::encode(s)).snap_max_bytes, c.read) << c.stored;
    }
}

TEST(SettingsFile, ADamagedZeroQuotaDoesNotPruneEverySnapshot) {
    // Another folder's two small unlocked snapshots, far under the smallest quota.
    const std::string other = "/virtual/other";
    for (u64 at : {100, 200}) {
        SnapFile f{other, at, Node(other, 1, true, 0, {Node("a", 1, false, 0)})};
        ASSERT_TRUE(write_bin_file(*snap_file_path(other, at), encode_snap_file(f)).ok());
    }
    // The index must list the same times as the files written above, since it is what the final
    // check reads back.
    SnapIndex::save(other, {other, {{100, false}, {200, false}}});
    Settings zero;
    zero.snap_max_bytes = 0;
    std::vector<u8> bytes = Settings::encode(zero);
    // Writes the encoded bytes straight to the settings file, so the zero quota arrives the way a
    // damaged file would bring it.
    ASSERT_TRUE(platform::write_file(*settings_file_path(), bytes.data(), bytes.size()).ok());

    const std::filesystem::path root = "/virtual/scanned";
    PostScanMsg msg = run_post_scan_job(
        post_scan_input(root, Node(path_text(root), 2, true, 0, {Node("b", 2, false, 0)}), true));
    // A quota of zero taken literally would have no room for either snapshot. Read as the minimum,
    // it keeps both, though they belong to a folder other than the scanned one.
    EXPECT_EQ(SnapIndex::load(other).snaps, (std::vector<SnapMeta>{{100, false}, {200, false}}));
    // The scanned folder got its own snapshot, so the job did run its saving step and the check
    // above is not passing on an idle job.
    EXPECT_EQ(msg.index.snaps.size(), 1u);
}
