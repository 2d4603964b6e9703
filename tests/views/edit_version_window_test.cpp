// The "Edit version" window body drawn headless: its rows, the rows that come and go with the
// form, the detected versions line and what its buttons do.
#include "views/edit_version_window_view.hpp"

#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

// The form starts without a version.ini or a detected version, so the optional rows stay away
// until a test fills those fields in.
struct WindowHost {
    UiHarness ui{1100, 740};
    EditVersionForm form{.root = "/p", .version = "1.0", .index = 1};
    bool open = true;
    bool save = false;
    bool job_running = false;
    std::function<void()> draw = [this] {
        ui::begin_layout();
        ui::begin_central_panel("##c");
        ui::end_central_panel();
        // The title bar's close flag is separate from open, so open changes only when the window's
        // body changes it.
        bool shown_open = true;
        if (ui::begin_window({.title = "Edit version", .min_width = 480}, &shown_open))
            edit_version_window(form, job_running, open, save);
        ui::end_window();
    };
};

} // namespace

TEST(EditVersionWindow, DrawsItsRowsAndOnlyTheRowsTheFormCallsFor) {
    WindowHost h;
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    for (const char* t : {"Display name", "Version", "Parent", "Auto (inferred)",
                          "This is the current version (the one you work in)",
                          "Starting point / different project (its own branch, no parent)",
                          "Tag / status", "Description", "##edit_description", "Cancel", "Save"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_FALSE(h.ui.has_text("Also write this version into the project's version.ini"));
    EXPECT_FALSE(h.ui.has_text("use 1.0"));

    h.form.has_version_ini = true;
    h.form.project_version = "1.0";
    h.form.version = "1.0 "; // a trailing blank differs from the detected text
    // The tag has blanks around it, yet its preview is expected as [broken]: the text is trimmed
    // for display.
    h.form.tag = " broken ";
    h.form.parent = "G1";
    h.ui.frame(h.draw);
    h.ui.frame(h.draw); // the window fits its new rows and is centred again
    EXPECT_TRUE(h.ui.has_text("Also write this version into the project's version.ini"));
    EXPECT_TRUE(h.ui.has_text("use 1.0"));
    EXPECT_TRUE(h.ui.has_text("[broken]"));
    EXPECT_TRUE(h.ui.has_text("G1"));
    // The button copies the detected text over the typed one. With the two equal, its row has no
    // more reason to appear and is gone in the next frame.
    ASSERT_TRUE(h.ui.click(h.draw, "use 1.0"));
    EXPECT_EQ(h.form.version, "1.0");
    h.ui.frame(h.draw);
    EXPECT_FALSE(h.ui.has_text("use 1.0"));
}

TEST(EditVersionWindow, CancelClosesAndSaveConfirms) {
    WindowHost h;
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    ASSERT_TRUE(h.ui.click(h.draw, "Save"));
    EXPECT_TRUE(h.save);
    // Save only raises the flag; closing the window is left to the code that reads it.
    EXPECT_TRUE(h.open);
    ASSERT_TRUE(h.ui.click(h.draw, "Cancel"));
    EXPECT_FALSE(h.open);
}

// While a project job runs the window stays open and editable, but its Save waits.
TEST(EditVersionWindow, SaveIsGreyedWhileAJobRuns) {
    WindowHost h;
    h.job_running = true;
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    const ui::Drawn* save = h.ui.find("Save");
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->enabled);
    // click succeeds because the greyed button is still found; the untouched save flag is what
    // proves it did nothing.
    ASSERT_TRUE(h.ui.click(h.draw, "Save"));
    EXPECT_FALSE(h.save);
    EXPECT_TRUE(h.open);
}

TEST(EditVersionWindow, DetectedVersionsText) {
    struct Case {
        const char* engine;
        const char* project;
        const char* source;
        const char* text;
    };
    // A project version of blanks counts as none, and a text that is not empty begins with a line
    // break. The project part is called app in the version.ini case and game in the project.godot
    // case.
    const Case cases[] = {
        {"", " ", "", ""},
        {"4.2", "", "", "\nDetected: engine 4.2"},
        {"4.2", "1.3", "version.ini",
         "\nDetected: engine 4.2  \u00b7  app 1.3  (from version.ini)"},
        {"", "1.3", "project.godot", "\nDetected: game 1.3  (from project.godot)"},
    };
    for (const Case& c : cases) {
        EditVersionForm form{
            .engine_version = c.engine, .project_version = c.project, .version_source = c.source};
        EXPECT_EQ(detected_versions_text(form), c.text) << c.text;
    }
}
