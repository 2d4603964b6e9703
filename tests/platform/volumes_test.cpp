#include "platform/volumes.hpp"
#include "scan/drives.hpp"
#include "scan/drives_job.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

using namespace twk;
using namespace twk::platform;

TEST(FileSystemSpace, ReadsTheVolumeOfAnyPathAndFailsForMissingOnes) {
    test::TempTree t{{"f.bin", 10}};
    std::optional<SpaceInfo> space = file_system_space(t.path("f.bin"));
    ASSERT_TRUE(space);
    EXPECT_GT(space->total, 0u);
    EXPECT_LE(space->free, space->total);
    EXPECT_FALSE(file_system_space(t.path("missing/f")));
}

namespace {

// The bytes in use and available to the user as df reports them for the file system holding
// `path`.
struct DfFigures {
    u64 used = 0, avail = 0;
};
std::optional<DfFigures> df_figures(const std::filesystem::path& path) {
    std::optional<test::CommandOutput> out =
        test::run_command({"df", "-B1", "--output=used,avail", path.string()});
    if (!out || out->exit_code != 0) return std::nullopt;
    const std::string& text = out->out;
    const std::size_t line = text.find('\n');
    if (line == std::string::npos) return std::nullopt;
    DfFigures f;
    std::size_t at = 0;
    f.used = std::stoull(text.substr(line + 1), &at);
    f.avail = std::stoull(text.substr(line + 1 + at));
    return f;
}

} // namespace

TEST(FileSystemSpace, FreeAndUsedAreAsDfShowsThem) {
    // On a file system that keeps blocks back for the superuser (ext4 keeps 5%), the free
    // figure counting them is larger than what a copy can use, and used counting them holds
    // far more than the files do.
    test::TempTree t;
    for (const std::filesystem::path& path : {t.root, std::filesystem::path("/")}) {
        const std::optional<DfFigures> before = df_figures(path);
        const std::optional<SpaceInfo> space = file_system_space(path);
        const std::optional<DfFigures> after = df_figures(path);
        ASSERT_TRUE(before && space && after) << path;
        // Other programs write meanwhile: each figure lies between df's two readings, give or
        // take what they wrote.
        constexpr u64 slack = 64ull << 20;
        EXPECT_GE(space->free + slack, std::min(before->avail, after->avail)) << path;
        EXPECT_LE(space->free, std::max(before->avail, after->avail) + slack) << path;
        const u64 used = used_space(*space);
        EXPECT_GE(used + slack, std::min(before->used, after->used)) << path;
        EXPECT_LE(used, std::max(before->used, after->used) + slack) << path;
    }
}

TEST(LabelLinks, ResolveTheirTargetsInNameOrderAndSkipDanglingOnes) {
    test::TempTree t{{"dev/sda1", 0}, {"dev/sdb2", 0}, {"by-label/", 0}};
    ASSERT_EQ(symlink("../dev/sdb2", t.path("by-label/Zeta").c_str()), 0);
    ASSERT_EQ(symlink("../dev/sda1", t.path("by-label/My\\x20Disk").c_str()), 0);
    ASSERT_EQ(symlink("../dev/gone", t.path("by-label/Gone").c_str()), 0);
    std::string sda1 = *resolve_device(t.path("dev/sda1").string());

    std::vector<LabelLink> links = label_links(t.path("by-label"));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (LabelLink{"My\\x20Disk", sda1}));
    EXPECT_EQ(links[1].name, "Zeta");
    // A device reached through a link of its own (as /dev/mapper names are) matches too.
    ASSERT_EQ(symlink("sda1", t.path("dev/alias").c_str()), 0);
    EXPECT_EQ(label_of_device(links, *resolve_device(t.path("dev/alias").string())), "My Disk");
    EXPECT_TRUE(label_links(t.path("no-such-folder")).empty());
}

TEST(SystemDrives, PathsUnderAMountLiveOnItAndListedRootsAreDriveRoots) {
    std::optional<std::string> table = read_mount_table();
    ASSERT_TRUE(table);
    // In a container or chroot the table may name no mount above the temporary folder, so only
    // the mounts the table lists are checked.
    std::vector<MountEntry> mounts = parse_mount_table(*table);
    for (const MountEntry& m : mounts) {
        if (!m.mount_point.is_absolute()) continue;
        const MountEntry* holder = mount_holding(mounts, m.mount_point / "twk-probe");
        ASSERT_NE(holder, nullptr) << m.mount_point;
        std::filesystem::path rel =
            (m.mount_point / "twk-probe").lexically_relative(holder->mount_point);
        EXPECT_TRUE(!rel.empty() && *rel.begin() != "..")
            << m.mount_point << " held by " << holder->mount_point;
    }
    for (const std::filesystem::path& root : list_drives()) {
        EXPECT_TRUE(root.is_absolute()) << root;
        EXPECT_TRUE(is_drive_root(root)) << root;
        EXPECT_FALSE(is_drive_root(root / "twk-surely-not-a-mount")) << root;
    }
}

TEST(SystemDrives, RefresherReadsTheRealVolume) {
    test::TempTree t;
    DriveRefresher r;
    std::vector<std::filesystem::path> paths{t.root};
    r.refresh(paths);
    r.wait();
    std::optional<SpaceInfo> space = r.disk_space(t.root);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->total, disk_space(t.root)->total);
}
