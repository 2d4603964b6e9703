// A duplicate copy's road to the Trash through the App: asking, confirming, the job's answer
// and the results afterwards, on real files with a Trash of the test's own.
#include "dups/delete_copy.hpp"
#include "platform/dirs.hpp"
#include "platform/trash.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace twk;
using namespace twk::test;

namespace {

// The deletion job runs at once on the UI thread, so its answer waits in the channel for the
// next frame's poll, and moves to the test's own Trash; `started` counts the jobs.
struct DeleteFixture : AppFixture {
    int started = 0;
    // Holds one entry per spawned job, in order, so inputs[0] belongs to the job that brought
    // `started` to 1. Check `started` with an ASSERT before indexing.
    std::vector<DeleteCopyInput> inputs;
    DeleteFixture() {
        app->services.trash_held = trash_held_item;
        // The lambda captures `this`, so the fixture has to stay where it was built. The tests
        // keep it as a local and hand it on by reference.
        app->services.spawn_delete_copy = [this](DeleteCopyInput in) {
            ++started;
            inputs.push_back(in);
            auto [tx, rx] = make_channel<DeleteCopyMsg>();
            tx.send(run_delete_copy(in));
            // A structured binding is not moved implicitly on return, so the receiver needs the
            // explicit move.
            return std::move(rx);
        };
    }
    // Puts the App straight into the state of a finished search, without running one. `scanned`
    // stands for the folders that were searched, which a deletion job is later given as its
    // scanned roots.
    void show(DupReport report, std::vector<fs::path> scanned = {}) {
        app->dups = DupsDone{"/label", std::move(report), std::move(scanned)};
    }
    // std::get throws when the App holds no finished search, so call this only while DupsDone is
    // in place, not after a setup that resets `dups`.
    DupReport& report() { return std::get<DupsDone>(app->dups).report; }
};

DupMember member(fs::path path, bool keep = false, u64 size = 64) {
    return {.path = std::move(path), .size = size, .mtime = 0, .keep = keep};
}

// The members must not be empty: the size comes from the first one, and size() - 1 would wrap
// around. One copy stays, so three members of 64 bytes make 64 * 2 = 128 reclaimable.
DupFileGroup file_group(std::vector<DupMember> members) {
    DupFileGroup g{.members = std::move(members)};
    g.size = g.members.front().size;
    g.reclaimable = g.size * (g.members.size() - 1);
    return g;
}

// Follows the same arithmetic as file_group and also takes the file count from the first member,
// so the list must not be empty here either.
DupFolderGroup folder_group(std::vector<DupFolderMember> members) {
    DupFolderGroup g{.members = std::move(members)};
    g.size = g.members.front().size;
    g.reclaimable = g.size * (g.members.size() - 1);
    g.file_count = g.members.front().file_count;
    return g;
}

// One file group of three copies (the second kept) and one folder group of two.
DupReport sample_report(const TempTree& t) {
    // Only builds paths below the tree and creates nothing on disk. A test that lets a deletion
    // run has to name the same files in its TempTree.
    DupReport r;
    r.file_groups = {
        file_group({member(t.path("a/f")), member(t.path("b/f"), true), member(t.path("c/f"))})};
    // The totals are written by hand and have to match the groups: 64 * (3 - 1) = 128 for the
    // files and 64 * (2 - 1) = 64 for the folders.
    r.files_reclaimable = 128;
    r.folder_groups = {
        folder_group({{.path = t.path("p"), .size = 64, .file_count = 1, .keep = true},
                      {.path = t.path("q"), .size = 64, .file_count = 1}})};
    r.folders_reclaimable = 64;
    return r;
}

} // namespace

// The sample has one group of each kind, with file members 0 to 2 and folder members 0 to 1. So
// group 1, file member 3 and folder member 2 are the first positions past the end. The part after
// the loop checks what an opened confirmation contains.
TEST(AskDeleteCopy, OpensAConfirmationOnlyForAListedCopyWhileNoDeletionRuns) {
    TempTree t;
    struct Case {
        const char* what;
        std::function<void(DeleteFixture&)> setup;
        Action ask;
        bool opens;
    } cases[] = {
        {"a listed copy", {}, act::AskDeleteCopy{0, 2}, true},
        {"a listed folder copy", {}, act::AskDeleteFolderCopy{0, 1}, true},
        {"no finished search", [](DeleteFixture& f) { f.app->dups = std::monostate{}; },
         act::AskDeleteCopy{0, 0}, false},
        {"a group past the end", {}, act::AskDeleteCopy{1, 0}, false},
        {"a member past the end", {}, act::AskDeleteCopy{0, 3}, false},
        {"a folder group past the end", {}, act::AskDeleteFolderCopy{1, 0}, false},
        {"a folder member past the end", {}, act::AskDeleteFolderCopy{0, 2}, false},
        {"a deletion running",
         [](DeleteFixture& f) {
             // No frame runs between this line and the ask, so the App does not poll the receiver
             // and the job still counts as running.
             f.app->delete_copy_job = DeleteCopyJob{make_channel<DeleteCopyMsg>().second, {}};
         },
         act::AskDeleteCopy{0, 0}, false},
    };
    for (Case& c : cases) {
        DeleteFixture f;
        f.show(sample_report(t));
        // Cases without a setup hold an empty std::function, and calling one of those would throw.
        if (c.setup) c.setup(f);
        f.app->handle_action(std::move(c.ask));
        // Either confirmation counts as opened, because the cases mix asks for files with asks for
        // folders.
        EXPECT_EQ(f.app->delete_copy_confirm.has_value() ||
                      f.app->delete_folder_confirm.has_value(),
                  c.opens)
            << c.what;
    }

    DeleteFixture f;
    f.show(sample_report(t));
    // An older confirmation with a message is already open. The ask has to replace it as a whole,
    // so neither the old path nor the old message may be left in the comparison below.
    f.app->delete_copy_confirm = DeleteConfirm{.path = "/earlier", .message = "old"};
    f.app->handle_action(act::AskDeleteCopy{0, 2});
    EXPECT_EQ(f.app->delete_copy_confirm,
              (DeleteConfirm{.path = t.path("c/f"), .name = "f", .size = 64, .group = 0}));
    // The path "/" has no filename part, so the name shown has to fall back to the path itself
    // instead of being blank.
    f.report().folder_groups[0].members[1].path = "/";
    f.report().folder_groups[0].members[1].file_count = 12;
    f.app->handle_action(act::AskDeleteFolderCopy{0, 1});
    EXPECT_EQ(f.app->delete_folder_confirm, (DeleteConfirm{.path = "/",
                                                           .name = "/",
                                                           .size = 64,
                                                           .file_count = 12,
                                                           .group = 0,
                                                           .is_folder = true}));
}

// Follows one file copy from the ask through the button, the job and the next frame to the changed
// report, then does the same for a folder copy by actions alone.
TEST(DeleteCopyFlow, AVerifiedCopyGoesToTheTrashAndLeavesItsGroup) {
    TempTree t{{"a/f", 64}, {"b/f", 64}, {"c/f", 64}, {"p/x", 64}, {"q/x", 64}};
    DeleteFixture f;
    f.show(sample_report(t), {t.root});
    f.app->handle_action(act::AskDeleteCopy{0, 0});
    // The confirmation has to be drawn before its button can be found and clicked.
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "\U0001F5D1  Move to Trash")) << f.ui.dump();
    ASSERT_EQ(f.started, 1);
    EXPECT_EQ(f.inputs[0].copy, t.path("a/f"));
    // The kept copy is the member marked `keep`, here the second one, and not simply the first in
    // the list.
    EXPECT_EQ(f.inputs[0].kept, t.path("b/f"));
    EXPECT_FALSE(f.inputs[0].is_folder);
    // The searched folder, for the way down to both copies.
    EXPECT_EQ(f.inputs[0].scanned_roots, std::vector<fs::path>{t.root});
    // The click closes the confirmation and leaves a job behind. The answer is already in the
    // channel, but it counts only once a frame has polled it.
    EXPECT_FALSE(f.app->delete_copy_confirm);
    ASSERT_TRUE(f.app->delete_copy_job);

    // This frame takes the answer, ends the job and removes the copy from the report.
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->delete_copy_job);
    EXPECT_FALSE(f.app->delete_copy_confirm);
    EXPECT_FALSE(fs::exists(t.path("a/f")));
    EXPECT_TRUE(fs::exists(*platform::user_data_home() / "Trash/files/f"));
    // Restoring puts the file back at the path its .trashinfo names.
    std::ifstream info(*platform::user_data_home() / "Trash/info/f.trashinfo");
    std::string line, path_line;
    // Keeps the line that begins with "Path=". Without such a line path_line stays empty and the
    // comparison fails. The Trash format percent-encodes paths, so the plain comparison relies on
    // a temporary path without characters that need it.
    while (std::getline(info, line))
        if (line.rfind("Path=", 0) == 0) path_line = line;
    EXPECT_EQ(path_line, "Path=" + t.path("a/f").string());
    EXPECT_EQ(fs::file_size(t.path("b/f")), 64u);
    ASSERT_EQ(f.report().file_groups.size(), 1u);
    // Two copies are left, so the group stays with its kept member unchanged. Its reclaimable
    // bytes fall from 128 to 64 * (2 - 1) = 64, and the total of all files follows.
    EXPECT_EQ(f.report().file_groups[0].members,
              (std::vector<DupMember>{member(t.path("b/f"), true), member(t.path("c/f"))}));
    EXPECT_EQ(f.report().file_groups[0].reclaimable, 64u);
    EXPECT_EQ(f.report().files_reclaimable, 64u);
    f.ui.run(*f.app);
    for (const char* title : {"Delete duplicate copy", "Deleting duplicate"})
        EXPECT_FALSE(f.ui.has_text(title)) << title;

    // A folder copy: its group goes, with its one remaining copy.
    f.app->handle_action(act::AskDeleteFolderCopy{0, 1});
    f.app->handle_action(act::ConfirmDeleteFolderCopy{});
    ASSERT_EQ(f.started, 2);
    EXPECT_TRUE(f.inputs[1].is_folder);
    f.ui.run(*f.app);
    EXPECT_FALSE(fs::exists(t.path("q")));
    // Once q is gone, p has no duplicate any more, so the whole group leaves the report and the
    // folder total falls from 64 to 0.
    EXPECT_TRUE(f.report().folder_groups.empty());
    EXPECT_EQ(f.report().folders_reclaimable, 0u);
}

// Covers a failure of the comparison and a failure of the move. Both have to end the job, leave
// file and report alone, and reopen the confirmation so that the user can try again.
TEST(DeleteCopyFlow, AFailedAttemptReopensItsConfirmationWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(DeleteFixture&, TempTree&)> setup;
        std::string text;
    } cases[] = {
        {"bytes differ",
         [](DeleteFixture&, TempTree& t) { write_pattern_file(t.path("a/f"), 64, 9); },
         std::string(not_identical_text)},
        {"the Trash fails",
         [](DeleteFixture& f, TempTree&) {
             // The three files are still identical in this case, so the attempt gets past the
             // comparison and fails at the move with this text.
             f.app->services.trash_held = [](const HeldItem&, const platform::FileIdentity&) -> Result<void> {
                 return Error{"trash: Operation not supported"};
             };
         },
         "trash: Operation not supported"},
    };
    for (const Case& c : cases) {
        TempTree t{{"a/f", 64}, {"b/f", 64}, {"c/f", 64}};
        DeleteFixture f;
        f.show(sample_report(t));
        c.setup(f, t);
        // A full copy, so that the comparison after the failure covers groups, members and totals
        // alike.
        const DupReport before = f.report();
        f.app->handle_action(act::AskDeleteCopy{0, 0});
        f.app->handle_action(act::ConfirmDeleteCopy{});
        f.ui.run(*f.app);
        EXPECT_FALSE(f.app->delete_copy_job) << c.what;
        ASSERT_TRUE(f.app->delete_copy_confirm) << c.what;
        EXPECT_EQ(f.app->delete_copy_confirm->message, c.text) << c.what;
        EXPECT_EQ(f.app->delete_copy_confirm->path, t.path("a/f")) << c.what;
        EXPECT_EQ(f.report(), before) << c.what;
        EXPECT_TRUE(fs::exists(t.path("a/f"))) << c.what;
        // Confirm starts a new attempt.
        f.app->handle_action(act::ConfirmDeleteCopy{});
        // The first attempt and this one make two. The second could start only because the failed
        // job had been cleared; a confirm during a running job is ignored.
        EXPECT_EQ(f.started, 2) << c.what;
    }
}

// Here each ask opens its confirmation, and the refusal comes at Confirm, which looks for a kept
// copy other than the one to be deleted.
TEST(DeleteCopyFlow, WithoutASeparateKeptCopyNothingStartsAndTheConfirmationSaysSo) {
    TempTree t{{"a/f", 64}, {"b/f", 64}};
    struct Case {
        const char* what;
        std::function<void(DeleteFixture&)> before_confirm;
        Action ask, confirm;
    } cases[] = {
        {"the kept copy itself", {}, act::AskDeleteCopy{0, 1}, act::ConfirmDeleteCopy{}},
        {"the kept folder itself",
         {},
         act::AskDeleteFolderCopy{0, 0},
         act::ConfirmDeleteFolderCopy{}},
        {"a hidden group", [](DeleteFixture& f) { f.report().file_groups.clear(); },
         act::AskDeleteCopy{0, 0}, act::ConfirmDeleteCopy{}},
        {"a group that keeps nobody",
         [](DeleteFixture& f) { f.report().file_groups[0].members[1].keep = false; },
         act::AskDeleteCopy{0, 0}, act::ConfirmDeleteCopy{}},
        {"no finished search", [](DeleteFixture& f) { f.app->dups = std::monostate{}; },
         act::AskDeleteCopy{0, 0}, act::ConfirmDeleteCopy{}},
    };
    for (Case& c : cases) {
        DeleteFixture f;
        f.show(sample_report(t));
        f.app->handle_action(std::move(c.ask));
        // Runs between ask and confirm, because the results can change while the window is open.
        // Confirm has to judge the report as it is then, not as it was at the ask.
        if (c.before_confirm) c.before_confirm(f);
        f.app->handle_action(std::move(c.confirm));
        EXPECT_EQ(f.started, 0) << c.what;
        EXPECT_FALSE(f.app->delete_copy_job) << c.what;
        // Each fixture gets a single ask, so at most one of the two is open. Both operands are
        // lvalues of one type, so the reference binds to the App's own object and not to a copy.
        const std::optional<DeleteConfirm>& open =
            f.app->delete_copy_confirm ? f.app->delete_copy_confirm : f.app->delete_folder_confirm;
        ASSERT_TRUE(open) << c.what;
        EXPECT_EQ(open->message, std::string(no_separate_copy_text)) << c.what;
    }
    EXPECT_TRUE(fs::exists(t.path("a/f")));
    EXPECT_TRUE(fs::exists(t.path("b/f")));
}

TEST(DeleteCopyFlow, ConfirmWhileADeletionRunsChangesNothing) {
    TempTree t{{"a/f", 64}, {"b/f", 64}, {"c/f", 64}};
    DeleteFixture f;
    f.show(sample_report(t));
    // Both confirmations are opened before the job is put in place, since an ask during a running
    // deletion opens nothing.
    f.app->handle_action(act::AskDeleteCopy{0, 0});
    f.app->handle_action(act::AskDeleteFolderCopy{0, 1});
    // The test keeps the sender, so the job stays unfinished until tx is closed further down. Its
    // path c/f differs from both confirmations, which would show a mix-up.
    auto [tx, rx] = make_channel<DeleteCopyMsg>();
    f.app->delete_copy_job = DeleteCopyJob{std::move(rx), {.path = t.path("c/f")}};
    const std::optional<DeleteConfirm> file_before = f.app->delete_copy_confirm;
    const std::optional<DeleteConfirm> folder_before = f.app->delete_folder_confirm;

    f.ui.run(*f.app, 2);
    EXPECT_TRUE(f.ui.has_text("Deleting duplicate"));
    f.app->handle_action(act::ConfirmDeleteCopy{});
    f.app->handle_action(act::ConfirmDeleteFolderCopy{});
    EXPECT_EQ(f.started, 0);
    EXPECT_EQ(f.app->delete_copy_confirm, file_before);
    EXPECT_EQ(f.app->delete_folder_confirm, folder_before);
    ASSERT_TRUE(f.app->delete_copy_job);
    EXPECT_EQ(f.app->delete_copy_job->confirm.path, t.path("c/f"));
    // A waiting job has to keep asking for frames, because its answer is only noticed when a frame
    // polls the channel.
    EXPECT_TRUE(f.app->frame_wants_repaint);

    // A worker gone without a word: the job is dropped and nothing else changes.
    tx.close();
    const DupReport before = f.report();
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->delete_copy_job);
    EXPECT_EQ(f.report(), before);
    EXPECT_EQ(f.app->delete_copy_confirm, file_before);
}

TEST(DeleteCopyFlow, TheScanViewBesideTheResultsNoLongerCountsATrashedCopy) {
    TempTree t{{"a/f", 64}, {"b/f", 64}, {"c/f", 64}, {"p/x", 64}, {"q/x", 64}};
    DeleteFixture f;
    auto folder = [](std::string name) {
        return Node(std::move(name), 64, true, 0,
                    {Node(name == "p" || name == "q" ? "x" : "f", 64, false, 0)});
    };
    // The view's path is the root of the same tree the report's paths lie in, so a deleted copy
    // can be matched to a node. Five folders of 64 bytes make the 320 of the root.
    f.app->page = page::ScanView{.path = t.root,
                                 .tree = share_tree(Node(t.root.string(), 320, true, 0,
                                                         {folder("a"), folder("b"), folder("c"),
                                                          folder("p"), folder("q")}))};
    f.show(sample_report(t));
    f.app->handle_action(act::AskDeleteCopy{0, 0});
    f.app->handle_action(act::ConfirmDeleteCopy{});
    f.ui.run(*f.app);
    const Node& tree = *std::get<page::ScanView>(f.app->page).tree;
    // 320 - 64 = 256. The file's node goes and its folder a stays, now empty.
    EXPECT_EQ(tree.size, 256u);
    for (const Node& n : tree.children) {
        if (n.name == "a") {
            EXPECT_TRUE(n.children.empty()) << "a/f is gone from the tree";
        }
    }

    f.app->handle_action(act::AskDeleteFolderCopy{0, 1});
    f.app->handle_action(act::ConfirmDeleteFolderCopy{});
    f.ui.run(*f.app);
    // The tree is fetched again, because the second removal may edit or replace the one `tree`
    // refers to.
    const Node& after = *std::get<page::ScanView>(f.app->page).tree;
    // 256 - 64 = 192. This time the folder node q itself goes, not only its content.
    EXPECT_EQ(after.size, 192u);
    for (const Node& n : after.children) EXPECT_NE(n.name, "q");
}
