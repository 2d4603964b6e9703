// The window that asks before a version is archived or patched, drawn headless: what it names,
// its buttons and what they post, Cancel holding the keyboard focus, and its state while the
// count still runs.
#include "support/ui_harness.hpp"
#include "views/store_version_window_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace twk;
using namespace twk::test;

namespace {

// The tests fill a host with a question and a file count, let it draw the window for a few frames,
// then read the drawn texts, buttons and focus back from the harness. Clicks run through the same
// draw callback, which empties the pending slot before it draws, so what is left afterwards comes
// from the last frame drawn. The typed lookup here gives null both for an empty slot and for a
// different action; its result points into the slot and dies with the next frame.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

struct WindowHost {
    UiHarness ui;
    StoreVersionAsk ask;
    u64 files = 0;
    PendingAction pending;
    // The callback captures this host's address, so a copied host would still draw into the
    // original. The window is ended even when its body was skipped.
    std::function<void()> draw = [this] {
        pending.reset();
        ui::begin_layout();
        ui::begin_central_panel("##c");
        ui::end_central_panel();
        bool open = true;
        if (ui::begin_window({.title = "Patch version", .min_width = 560}, &open))
            store_version_window(ask, files, pending);
        ui::end_window();
    };
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) ui.frame(draw);
    }
    // Labels come in drawing order, so comparing the whole vector checks the order and also
    // catches an unexpected extra button.
    std::vector<std::string> buttons() const {
        std::vector<std::string> out;
        for (const ui::Drawn& d : ui.drawn())
            if (d.kind == ui::Kind::Button) out.push_back(d.text);
        return out;
    }
};

// The counts are independent of the listed paths: 1,204 ignored files with three paths must give
// "and 1,201 more", while two repository files with two paths must give no such line.
const StoredFormLosses patch_losses{
    .repository = {2, {".git/HEAD", ".git/objects/ab/cdef"}},
    .ignored = {1'204, {"art/hero.psd", "notes.txt", "z.txt"}},
    .links = {1, {"link"}},
};

} // namespace

TEST(StoreVersionWindow, NamesEachKindWithItsFirstPathsAndCancelHasTheFocus) {
    struct Row {
        StoredForm form;
        const char* intro;
        const char* anyway;
    };
    const Row rows[] = {
        {StoredForm::Patch,
         "Patching \"Game.2\" stores what it changed against \"Game.1\" in \"Game.2.patch.zip\" "
         "and moves the folder to the Trash. Restoring it will not bring back:",
         "Patch anyway"},
        {StoredForm::Archive,
         "Archiving \"Game.2\" stores its files in \"Game.2.zip\" and moves the folder to the "
         "Trash. Extracting it will not bring back:",
         "Archive anyway"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.anyway);
        WindowHost h;
        h.ask = {.form = row.form,
                 .dir_name = "Game.2",
                 .reference = "Game.1",
                 .losses = patch_losses};
        h.frames();
        for (const char* t :
             {row.intro, "2 file(s) in .git folders that differ from the reference's", ".git/HEAD",
              ".git/objects/ab/cdef", "1,204 ignored file(s) that differ from the reference's",
              "art/hero.psd", "notes.txt", "z.txt", "and 1,201 more", "1 symbolic link(s)", "link"})
            EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
        EXPECT_FALSE(h.ui.find("and 0 more"));
        EXPECT_FALSE(h.ui.find("Looking for what the patch would not keep..."));
        EXPECT_EQ(h.buttons(), (std::vector<std::string>{"Cancel", row.anyway}));
        const ui::Drawn* focus = h.ui.focused();
        ASSERT_TRUE(focus) << h.ui.dump();
        EXPECT_EQ(focus->text, "Cancel");
        // The paths below their line, each line in the order of the kinds.
        EXPECT_LT(h.ui.find("1,204 ignored file(s) that differ from the reference's")->min.y,
                  h.ui.find("art/hero.psd")->min.y);
        EXPECT_LT(h.ui.find("z.txt")->min.y, h.ui.find("1 symbolic link(s)")->min.y);

        // The host ignores the posted action and keeps its question, so the window is still there
        // for the second click.
        ASSERT_TRUE(h.ui.click(h.draw, row.anyway));
        EXPECT_TRUE(posted<act::StoreVersionAnyway>(h.pending));
        ASSERT_TRUE(h.ui.click(h.draw, "Cancel"));
        EXPECT_TRUE(posted<act::CancelStoreVersion>(h.pending));
    }
}

TEST(StoreVersionWindow, ALongPathKeepsItsEnd) {
    WindowHost h;
    // 100 letters plus a 20-character tail make 120 characters. The expected text drops the first
    // 49 and puts three dots before the last 71, so the file name survives.
    const std::string deep = std::string(100, 'd') + "/end-of-the-path.bin";
    h.ask = {.form = StoredForm::Archive,
             .dir_name = "v2",
             .losses = StoredFormLosses{.executables = {1, {deep}}}};
    h.frames();
    EXPECT_TRUE(h.ui.has_text("..." + deep.substr(deep.size() - 71))) << h.ui.dump();
    EXPECT_FALSE(h.ui.has_text(deep));
}

TEST(StoreVersionWindow, WhileTheCountRunsOnlyCancel) {
    for (StoredForm form : {StoredForm::Archive, StoredForm::Patch}) {
        WindowHost h;
        // With the losses left unset the window shows its counting state, in which the button that
        // goes ahead must be missing.
        h.ask = {.form = form, .dir_name = "v2"};
        h.files = 12'345;
        h.frames();
        EXPECT_TRUE(h.ui.has_text(form == StoredForm::Archive
                                      ? "Looking for what the archive would not keep..."
                                      : "Looking for what the patch would not keep..."))
            << h.ui.dump();
        EXPECT_TRUE(h.ui.has_text("12,345 files looked at"));
        EXPECT_TRUE(std::any_of(h.ui.drawn().begin(), h.ui.drawn().end(),
                                [](const ui::Drawn& d) { return d.kind == ui::Kind::Spinner; }));
        EXPECT_EQ(h.buttons(), std::vector<std::string>{"Cancel"});
        ASSERT_TRUE(h.ui.focused());
        EXPECT_EQ(h.ui.focused()->text, "Cancel");
        ASSERT_TRUE(h.ui.click(h.draw, "Cancel"));
        EXPECT_TRUE(posted<act::CancelStoreVersion>(h.pending));
    }
}
