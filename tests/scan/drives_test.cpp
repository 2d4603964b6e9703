/*
 * Checks the path from mount table text to the drives a user can pick. Parsing cases run on one
 * shared fixture and select drive roots or find the mount that holds a path. Further cases decode
 * volume labels, recognise cloud and network drives and turn a reading into a choice. The last
 * cases run DriveRefresher on a scripted probe: refresh starts the readings, wait takes in an
 * answer, and only then do the lookups return it.
 */
#include "scan/drives.hpp"
#include "scan/drives_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

using namespace twk;
using platform::LabelLink;

namespace {

// A desktop machine's mount table, trimmed, with one entry of every kind that matters.
constexpr const char* mounts_fixture =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
    "udev /dev devtmpfs rw,nosuid,relatime,size=8110392k,mode=755 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
    "tmpfs /run tmpfs rw,nosuid,nodev,size=1628496k,mode=755 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat rw,relatime,fmask=0077 0 0\n"
    "/dev/mapper/vg-home /home ext4 rw,relatime 0 0\n"
    "/dev/sdb1 /media/user/My\\040Disk exfat rw,nosuid,nodev 0 0\n"
    "nas:/export /mnt/nas nfs4 rw,relatime,vers=4.2 0 0\n"
    "//server/share /mnt/share cifs rw,relatime,vers=3.1.1 0 0\n"
    "user@host:/ /mnt/ssh fuse.sshfs rw,nosuid,nodev 0 0\n"
    "/dev/loop3 /snap/core22/1033 squashfs ro,nodev,relatime 0 0\n"
    "overlay /var/lib/docker/overlay2/abc/merged overlay rw,relatime 0 0\n"
    "portal /run/user/1000/doc fuse.portal rw,nosuid,nodev 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid 0 0\n"
    "/dev/sdc1 /mnt/usb vfat rw 0 0\n"
    "/dev/sdd1 /mnt/usb ext4 rw 0 0\n"
    "tmpfs /dev/shm tmpfs rw,nosuid,nodev 0 0\n"
    "broken-line\n"
    "\n";

// The defaults describe a local drive without a label; a nullopt space stands for a failed space
// query.
DriveReading reading(std::optional<SpaceInfo> space, std::string label = "", bool cloud = false) {
    DriveReading r;
    r.space = space;
    r.label = std::move(label);
    r.cloud = cloud;
    return r;
}

} // namespace

// A backslash and three octal digits become one byte: \040 is 4 * 8 = 32, a space. \400 would be
// 256, more than a byte holds, so it stays as written, as do short, non-octal and trailing
// escapes. Bytes are decoded one by one, so \303\251 joins into the UTF-8 form of é.
TEST(MountTable, UnescapesOctalBytesAndKeepsEverythingElse) {
    struct Case {
        const char* field;
        const char* want;
    } cases[] = {
        {"My\\040Disk", "My Disk"},
        {"a\\011b", "a\tb"},
        {"a\\012b", "a\nb"},
        {"back\\134slash", "back\\slash"},
        {"short\\04", "short\\04"},
        {"\\0a1", "\\0a1"},
        {"\\400over", "\\400over"},
        {"end\\", "end\\"},
        {"\\303\\251t\\303\\251", "été"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(unescape_mount_field(c.field), c.want) << c.field;
}

TEST(MountTable, ParsesLinesAndSkipsBrokenOnes) {
    std::vector<MountEntry> mounts = parse_mount_table(mounts_fixture);
    // The fixture has 20 lines; the one-word line and the empty line yield no entry. ASSERT stops
    // the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(mounts.size(), 18u);
    EXPECT_EQ(mounts[3], (MountEntry{"/dev/nvme0n1p2", "/", "ext4"}));
    EXPECT_EQ(mounts[7], (MountEntry{"/dev/sdb1", "/media/user/My Disk", "exfat"}));
    EXPECT_EQ(mounts[10], (MountEntry{"user@host:/", "/mnt/ssh", "fuse.sshfs"}));
}

TEST(MountTable, DrivesAreBlockDeviceAndNetworkMountsOnceEachInPathOrder) {
    std::vector<MountEntry> mounts = parse_mount_table(mounts_fixture);
    // Eight of the 18 entries remain. The squashfs image is dropped although its source is under
    // /dev, and /mnt/usb, mounted twice, appears once.
    std::vector<std::filesystem::path> want{
        "/",        "/boot/efi",  "/home",    "/media/user/My Disk",
        "/mnt/nas", "/mnt/share", "/mnt/ssh", "/mnt/usb"};
    EXPECT_EQ(drive_roots(mounts), want);
    // An in-memory file system may name any source, even one under /dev.
    EXPECT_FALSE(is_drive_mount({"/dev/zram0", "/tmp", "tmpfs"}));
    // The source "host0" is no /dev path, so here the file system type has to decide.
    EXPECT_TRUE(is_drive_mount({"host0", "/mnt/host", "9p"}));
    EXPECT_TRUE(drive_roots({}).empty());
}

// Prefixes are compared by whole components, so /homework falls back to "/" instead of /home.
// Among mounts on the same path the later line wins, as /dev/sdd1 does over /dev/sdc1. Mounts that
// are no drives count too: the portal is found for a path below it.
TEST(MountTable, MountHoldingAPathIsTheDeepestTopmostPrefix) {
    std::vector<MountEntry> mounts = parse_mount_table(mounts_fixture);
    struct Case {
        const char* path;
        const char* want_device; // nullptr: no mount
    } cases[] = {
        {"/home/user/docs", "/dev/mapper/vg-home"},
        {"/home", "/dev/mapper/vg-home"},
        {"/home/", "/dev/mapper/vg-home"},
        {"/homework", "/dev/nvme0n1p2"}, // a prefix of the text, not of the components
        {"/media/user/My Disk/photos", "/dev/sdb1"},
        {"/mnt/usb/a", "/dev/sdd1"}, // mounted over the earlier one
        {"/mnt/nas/x/../y", "nas:/export"},
        {"/run/user/1000/doc/f", "portal"},
        {"/", "/dev/nvme0n1p2"},
        {"relative/path", nullptr},
    };
    for (const Case& c : cases) {
        const MountEntry* m = mount_holding(mounts, c.path);
        if (!c.want_device) {
            EXPECT_EQ(m, nullptr) << c.path;
            continue;
        }
        // A null result ends the test here, before the dereference below.
        ASSERT_NE(m, nullptr) << c.path;
        EXPECT_EQ(m->device, c.want_device) << c.path;
    }
}

TEST(VolumeLabels, DecodesLinkNamesAndMatchesTheResolvedDevice) {
    // \x and two hex digits give one byte, so \x2f becomes a slash, which a link's file name could
    // not hold itself. Incomplete or non-hex escapes stay as text.
    EXPECT_EQ(decode_label_link_name("My\\x20Disk"), "My Disk");
    EXPECT_EQ(decode_label_link_name("a\\x2fb\\x5c"), "a/b\\");
    EXPECT_EQ(decode_label_link_name("caf\\xc3\\xa9"), "café");
    EXPECT_EQ(decode_label_link_name("\\xZZ\\x4"), "\\xZZ\\x4");

    // Names are still encoded here. Labels made only of white space, Unicode spaces included,
    // count as no label, and the invalid UTF-8 byte ff turns into U+FFFD. Two links lead to
    // /dev/dm-0, and the first listed, Data, is expected.
    std::vector<LabelLink> links{
        {"BOOT", "/dev/sda1"},
        {"\\x20\\x20", "/dev/sdb1"},
        {"\\xe2\\x80\\x83\\x09", "/dev/sdc1"}, // an em space and a tab
        {"Bad\\xff", "/dev/sdd1"},
        {"Data", "/dev/dm-0"},
        {"Zed", "/dev/dm-0"},
    };
    struct Case {
        const char* device;
        std::optional<std::string> want;
    } cases[] = {
        {"/dev/sda1", "BOOT"},      {"/dev/sdb1", std::nullopt}, {"/dev/sdc1", std::nullopt},
        {"/dev/sdd1", "Bad\uFFFD"}, {"/dev/dm-0", "Data"},       {"/dev/sdz", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(label_of_device(links, c.device), c.want) << c.device;
}

// Either argument is enough: nfs is true with an empty label, and ext4 is true with a matching
// one. Case folding covers ASCII only, so the full-width letters do not match, and neither does a
// doubled space inside "Google Drive". A fuse prefix alone proves nothing: fuse.sshfs is true,
// fuse.portal false.
TEST(CloudOrNetwork, LabelWordsInAnyAsciiCaseAndNetworkFileSystems) {
    struct Case {
        const char* fs_type;
        const char* label;
        bool want;
    } cases[] = {
        {"ext4", "Google Drive", true},
        {"ext4", "My DROPBOX", true},
        {"ext4", "OneDrive - Personal", true},
        {"ext4", "OMEGA", true},
        {"ext4", "iCloud Photos", true},
        {"ext4", "PCLOUD", true},
        {"ext4", "NextCloud sync", true},
        {"ext4", "tresorit", true},
        {"ext4", "Creative Cloud Files", true},
        {"ext4", "Google  Drive", false},
        {"ext4", "\xEF\xBC\xAD\xEF\xBC\xA5\xEF\xBC\xA7\xEF\xBC\xA1", false}, // "ＭＥＧＡ"
        {"ext4", "Backup", false},
        {"ext4", "", false},
        {"nfs", "", true},
        {"nfs4", "Data", true},
        {"cifs", "", true},
        {"smb3", "", true},
        {"fuse.sshfs", "", true},
        {"9p", "", true},
        {"fuse.portal", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_cloud_or_network(c.fs_type, c.label), c.want) << c.fs_type << " " << c.label;
}

// SpaceInfo holds total, then free. With 100 and 40, 60 is in use and the drive is preselected;
// 100 and 100, or 0 and 0, leave nothing in use. A cloud drive keeps its flag but is not
// preselected even when it holds data.
TEST(DriveChoice, PreselectsReadableLocalDrivesThatAreNotEmpty) {
    struct Case {
        std::optional<DriveReading> reading;
        bool selected;
        bool cloud;
    } cases[] = {
        {reading(SpaceInfo{100, 40}), true, false},
        {reading(SpaceInfo{100, 0}), true, false},
        {reading(SpaceInfo{100, 100}), false, false}, // free equals total
        {reading(SpaceInfo{0, 0}), false, false},
        {reading(std::nullopt), false, false}, // the space query failed
        {reading(SpaceInfo{100, 40}, "", true), false, true},
        {std::nullopt, false, false}, // no answer yet
    };
    for (const Case& c : cases) {
        // A null pointer means no answer yet, which differs from a reading whose space is nullopt,
        // though both leave the drive unselected.
        DriveChoice got = make_drive_choice("/d", c.reading ? &*c.reading : nullptr);
        EXPECT_EQ(got, (DriveChoice{"/d", c.selected, c.cloud}));
    }
    // A failed space query still yields a card: the label is kept and both sizes are 0.
    EXPECT_EQ(make_drive_info("/d", reading(std::nullopt, "L")), (DriveInfo{"/d", "L", 0, 0}));
}

namespace {

// Answers from a table; a path marked as stuck blocks until released; a path marked as
// throwing throws. Counts the readings per path.
struct FakeDrives {
    // Read by the probe without the lock, so fill it before the first refresh.
    std::map<std::filesystem::path, DriveReading> answers;
    std::filesystem::path stuck;
    std::filesystem::path throwing;
    std::promise<void> release;
    // Must stay declared after release, because members are initialised in declaration order and
    // this takes its future from that promise.
    std::shared_future<void> released = release.get_future().share();
    // Lets a test wait until the stuck reading has really begun.
    std::promise<void> stuck_entered;
    std::mutex mutex;
    std::map<std::filesystem::path, int> calls;

    // The returned function keeps a pointer to this object, so the fake has to outlive the
    // refresher; the tests declare it first for that reason.
    DriveRefresher::Probe probe() {
        return [this](const std::filesystem::path& p) {
            int n = 0;
            {
                // The lock covers the counter only. Held during the wait below, it would block the
                // other readings and calls_of as well.
                std::lock_guard lock(mutex);
                n = ++calls[p];
            }
            // Just the first reading blocks. A second set_value on the same promise would throw,
            // so later readings must skip this branch.
            if (p == stuck && n == 1) {
                stuck_entered.set_value();
                released.wait();
            }
            // Comes before the table lookup, so a throwing path needs no entry in answers.
            if (p == throwing) throw std::runtime_error("probe failed");
            return answers.at(p);
        };
    }
    int calls_of(const std::filesystem::path& p) {
        // Readings may still be running on other threads while a test asks for the count.
        std::lock_guard lock(mutex);
        return calls[p];
    }
};

} // namespace

TEST(DriveRefresher, AnswersFeedTheCardsChoicesAndSpace) {
    FakeDrives fake;
    fake.answers["/"] = reading(SpaceInfo{1000, 400}, "Root");
    fake.answers["/mnt/nas"] = reading(SpaceInfo{5000, 100}, "", true);
    fake.throwing = "/mnt/dead";
    DriveRefresher r(fake.probe());
    std::vector<std::filesystem::path> drives{"/", "/mnt/nas", "/mnt/dead"};

    EXPECT_TRUE(r.drive_info(drives).empty()); // nothing before the first answers
    r.refresh(drives);
    // One wait for each drive asked, since the answers may arrive in any order. The throwing probe
    // counts as an answer too.
    for (int i = 0; i < 3; ++i) r.wait();

    drives.push_back("/mnt/new"); // listed after the refresh: no card yet
    DriveInfoMap info = r.drive_info(drives);
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info.at("/"), (DriveInfo{"/", "Root", 1000, 400}));
    // The exception became an empty reading: the drive has a card with zero sizes, while
    // disk_space below reports nullopt.
    EXPECT_EQ(info.at("/mnt/dead"), (DriveInfo{"/mnt/dead", "", 0, 0}));
    EXPECT_EQ(r.disk_space("/"), (SpaceInfo{1000, 400}));
    EXPECT_EQ(r.disk_space("/mnt/dead"), std::nullopt);
    EXPECT_EQ(r.disk_space("/mnt/new"), std::nullopt);

    // Unlike the cards, the choices cover each drive passed in, in the given order, so /mnt/new
    // appears unselected before it has been read.
    std::vector<DriveChoice> want{{"/", true, false},
                                  {"/mnt/nas", false, true},
                                  {"/mnt/dead", false, false},
                                  {"/mnt/new", false, false}};
    EXPECT_EQ(r.drive_choice(drives), want);
}

TEST(DriveRefresher, AStuckDriveHoldsOneReadingAndNeverDelaysTheOthers) {
    FakeDrives fake;
    fake.answers["/"] = reading(SpaceInfo{10, 5});
    fake.answers["/mnt/stuck"] = reading(SpaceInfo{20, 1});
    fake.stuck = "/mnt/stuck";
    DriveRefresher r(fake.probe());
    std::vector<std::filesystem::path> drives{"/", "/mnt/stuck"};

    // Three refreshes, as the home page does every few seconds while the mount hangs.
    for (int round = 0; round < 3; ++round) {
        r.refresh(drives);
        // Without this the release could come before the stuck reading had started. It runs in the
        // first round only, because a promise hands out its future once.
        if (round == 0) fake.stuck_entered.get_future().wait();
        r.wait(); // only "/" can answer
        EXPECT_NE(r.last("/"), nullptr);
        EXPECT_EQ(r.last("/mnt/stuck"), nullptr);
    }
    // Each of the three refreshes read "/" again, but the later two started no second reading of
    // the drive still in progress.
    EXPECT_EQ(fake.calls_of("/"), 3);
    EXPECT_EQ(fake.calls_of("/mnt/stuck"), 1);

    fake.release.set_value();
    r.wait();
    EXPECT_EQ(r.disk_space("/mnt/stuck"), (SpaceInfo{20, 1}));
    // Passes only the second drive, so the single wait below can only be for /mnt/stuck. This is
    // its reading number 2, which the fake does not block.
    r.refresh({drives.begin() + 1, drives.end()}); // no longer running: read again
    r.wait();
    EXPECT_EQ(fake.calls_of("/mnt/stuck"), 2);
}
