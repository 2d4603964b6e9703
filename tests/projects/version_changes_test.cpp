// The change requests of a version: labels, titles and sides, names refused as paths.
#include "projects/version_changes.hpp"

#include <gtest/gtest.h>

using namespace twk;

// Blank means empty after trimming, and a blank field passes the choice on to the next. The
// version is trimmed and gets a "v", while a display name is used exactly as it stands, spaces
// included.
TEST(VersionLabel, VersionThenDisplayNameThenFolderName) {
    EXPECT_EQ(version_label({.dir_name = "G.1", .version = " 1.2 ", .display_name = "x"}), "v1.2");
    EXPECT_EQ(version_label({.dir_name = "G.1", .version = "  ", .display_name = " Beta "}),
              " Beta ");
    EXPECT_EQ(version_label({.dir_name = "G.1", .version = " ", .display_name = " "}), "G.1");
}

TEST(VersionChangesRequest, SidesAndTitlesOfTheThreeKinds) {
    // Nothing creates /p: titles and paths come from the records alone, so no folder or archive
    // has to exist.
    const std::filesystem::path root = "/p";
    const Project project{
        .schema = 1,
        .versions = {
            {.dir_name = "G1", .version = "1"},
            {.dir_name = "G2", .version = "2", .parent = "G1"},
            {.dir_name = "G3", .version = "3", .archived = true, .archive = "G3-stored.zip"},
            {.dir_name = "G4", .archived = true},
            {.dir_name = "G5",
             .version = "5",
             .patched = true,
             .patch = "G5.twkpatch",
             .patch_base = "G1"},
            {.dir_name = "G6",
             .display_name = "Six",
             .patched = true,
             .patch = "G6.twkpatch",
             .patch_base = "Gone"}}};
    // The version comes first and the version to compare it with second, both as indexes. The
    // title runs the other way, from the reference to the version.
    const VersionChangesRequest folder = folder_changes_request(root, project, 1, 0);
    EXPECT_EQ(folder.title, "v1  \u2192  v2");
    EXPECT_EQ(folder.project_folder, root);
    EXPECT_EQ(folder.reference, "/p/G1");
    EXPECT_EQ(folder.version_side, "/p/G2");

    // The reference is still a folder; just the side of the archived version points to a file,
    // under the name its record stores.
    const VersionChangesRequest archive = archive_changes_request(root, project, 2, 1);
    EXPECT_EQ(archive.title, "v2  \u2192  v3");
    EXPECT_EQ(archive.reference, "/p/G2");
    EXPECT_EQ(archive.version_side, "/p/G3-stored.zip");
    // An empty archive name is the one archiving gives: the folder's name and ".zip".
    EXPECT_EQ(archive_changes_request(root, project, 3, 0).version_side, "/p/G4.zip");
    // G4 has neither a version nor a display name, so its side of the title falls back to the
    // folder name.
    EXPECT_EQ(archive_changes_request(root, project, 3, 0).title, "v1  \u2192  G4");

    // Here the reference is not passed in: it is the version's own patch_base, looked up in the
    // list to get the label v1.
    const VersionChangesRequest patch =
        patch_changes_request(project.versions, root, project.versions[4]);
    EXPECT_EQ(patch.title, "v1  \u2192  v5");
    EXPECT_EQ(patch.reference, "/p/G1");
    EXPECT_EQ(patch.version_side, "/p/G5.twkpatch");
    // No record is called Gone, so the title shows the stored name without a "v", and the path is
    // still built from it.
    const VersionChangesRequest unknown_base =
        patch_changes_request(project.versions, root, project.versions[5]);
    EXPECT_EQ(unknown_base.title, "Gone  \u2192  Six");
    EXPECT_EQ(unknown_base.reference, "/p/Gone");
    // An empty patch name is the one patching gives, as for an archive.
    Version unnamed = project.versions[4];
    // Works on a copy of the record, as the project is const.
    unnamed.patch.clear();
    EXPECT_EQ(patch_changes_request(project.versions, root, unnamed).version_side,
              "/p/G5.patch.zip");
}

// Each record carries a name that would lead out of the project or into its own data: a climbing
// path, an absolute path, a nested path and .twk.
TEST(VersionChangesRequest, NamesThatAreNoPlainChildGiveEmptySides) {
    const std::filesystem::path root = "/p";
    const Project project{
        .schema = 1,
        .versions = {{.dir_name = "../outside", .version = "1"},
                     {.dir_name = "G2",
                      .version = "2",
                      .archived = true,
                      .archive = "/etc/x.zip",
                      .patched = false},
                     {.dir_name = "G3", .patched = true, .patch = "a/b", .patch_base = ".twk"}}};
    // A refused name empties its own side and nothing else: the other side and the title are built
    // as usual.
    const VersionChangesRequest folder = folder_changes_request(root, project, 1, 0);
    EXPECT_EQ(folder.reference, std::filesystem::path());
    EXPECT_EQ(folder.version_side, "/p/G2");
    EXPECT_EQ(folder.title, "v1  \u2192  v2");
    // Joining an absolute path to root with the path operator would drop root altogether and give
    // /etc/x.zip, so the name has to be refused before the join.
    EXPECT_EQ(archive_changes_request(root, project, 1, 0).version_side, std::filesystem::path());
    const VersionChangesRequest patch =
        patch_changes_request(project.versions, root, project.versions[2]);
    // The name .twk has no slash and would be a plain child, yet it is refused too: that folder
    // holds project.json and is not a version.
    EXPECT_EQ(patch.reference, std::filesystem::path());
    EXPECT_EQ(patch.version_side, std::filesystem::path());
}
