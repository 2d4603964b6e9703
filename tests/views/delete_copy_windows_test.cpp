// The windows of a verified deletion drawn headless: their texts, colours and buttons, and their
// place among the frame's windows.
#include "support/app_fixture.hpp"
#include "views/delete_copy_windows_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

using namespace twk;
using namespace twk::test;

namespace {

// Null both when nothing was posted and when another action was. The pointer leads into p and is
// dead once p is reset.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

// Colours of the vertices painted inside a drawn widget's rectangle.
std::vector<ImU32> colours_inside(const ui::Drawn& d) {
    // The draw data is that of the last frame ImGui rendered, so d must come from the same frame.
    // Vertices of all windows are searched, and one lying on the edge of the rectangle counts as
    // inside.
    std::vector<ImU32> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (const ImDrawList* l :
         std::span(data->CmdLists, static_cast<std::size_t>(data->CmdListsCount)))
        for (const ImDrawVert& v : l->VtxBuffer)
            if (v.pos.x >= d.min.x && v.pos.x <= d.max.x && v.pos.y >= d.min.y &&
                v.pos.y <= d.max.y)
                out.push_back(v.col);
    return out;
}

bool painted(const ui::Drawn& d, Rgba c) {
    // A widget's rectangle can hold vertices of several colours, for its fill, its text and their
    // edges, so one exact match is enough.
    const std::vector<ImU32> colours = colours_inside(d);
    return std::find(colours.begin(), colours.end(), ui::to_imgui(c)) != colours.end();
}

// The index of the first widget drawn with this text, or the end.
std::size_t position(const UiHarness& ui, std::string_view text) {
    // A text that was not drawn gets drawn().size(), which is larger than any real index. An order
    // check would then pass for a missing second text, so the tests assert has_text first.
    const auto& d = ui.drawn();
    auto it = std::find_if(d.begin(), d.end(), [&](const ui::Drawn& x) { return x.text == text; });
    return static_cast<std::size_t>(it - d.begin());
}

// draw captures this, so a host must stay where it was built: the draw of a copy would still fill
// in the original's pending.
struct WindowHost {
    UiHarness ui;
    DeleteConfirm confirm;
    bool folder = false;
    PendingAction pending;
    std::function<void()> draw = [this] {
        // Cleared at the start of each frame, so after a click pending holds only what the last
        // frame posted.
        pending.reset();
        bool open = true;
        if (ui::begin_window({.title = "host"}, &open)) {
            if (folder)
                delete_folder_copy_window(confirm, pending);
            else
                delete_copy_window(confirm, pending);
        }
        ui::end_window();
    };
};

} // namespace

TEST(DeleteCopyWindow, AsksWithTheCopysNamePathAndSize) {
    WindowHost h;
    h.confirm =
        DeleteConfirm{.path = "/data/photos/IMG 001.jpg", .name = "IMG 001.jpg", .size = 1536};
    // The first frame measures the contents and the second can be laid out with those sizes, so
    // positions and colours are read after two.
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    // The order is that of drawing, taken from the indexes in drawn(), not from screen positions.
    const char* order[] = {"Move this copy to the Trash? The other copies are kept.",
                           "IMG 001.jpg",
                           "/data/photos/IMG 001.jpg",
                           "Size: 1.50 kB",
                           "Cancel",
                           "\U0001F5D1  Move to Trash"};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        ASSERT_TRUE(h.ui.has_text(order[i])) << order[i] << "\n" << h.ui.dump();
        if (i > 0) {
            EXPECT_LT(position(h.ui, order[i - 1]), position(h.ui, order[i])) << order[i];
        }
    }
    // The question, the name, the path and the size are the four labels; the remaining two texts
    // are buttons. A failure reason would make a fifth.
    EXPECT_EQ(std::count_if(h.ui.drawn().begin(), h.ui.drawn().end(),
                            [](const ui::Drawn& d) { return d.kind == ui::Kind::Label; }),
              4)
        << "no error line without an error";
    EXPECT_TRUE(painted(*h.ui.find("\U0001F5D1  Move to Trash"), rgb(150, 60, 60)));
    const ui::Drawn& name = *h.ui.find("IMG 001.jpg");
    const ui::Drawn& path = *h.ui.find("/data/photos/IMG 001.jpg");
    // Being drawn earlier does not prove being higher, so the lower edges are compared as well.
    EXPECT_LT(name.max.y, path.max.y);

    ASSERT_TRUE(h.ui.click(h.draw, "\U0001F5D1  Move to Trash"));
    EXPECT_TRUE(posted<act::ConfirmDeleteCopy>(h.pending));
    ASSERT_TRUE(h.ui.click(h.draw, "Cancel"));
    EXPECT_TRUE(posted<act::CancelDeleteCopy>(h.pending));
}

TEST(DeleteCopyWindow, AFailedCheckShowsItsReasonInTheErrorColourBelowTheSize) {
    WindowHost h;
    h.confirm = DeleteConfirm{.path = "/a/f",
                              .name = "f",
                              .size = 10,
                              .message = "This copy is not byte-for-byte identical to the copy "
                                         "being kept, so it was NOT deleted."};
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    const ui::Drawn* error = h.ui.find(*h.confirm.message);
    ASSERT_TRUE(error) << h.ui.dump();
    EXPECT_TRUE(painted(*error, rgb(240, 120, 120)));
    // Checked by edges, not by draw order: the reason must begin below the size line and end above
    // the buttons.
    EXPECT_GT(error->min.y, h.ui.find("Size: 10 B")->max.y);
    EXPECT_LT(error->max.y, h.ui.find("Cancel")->min.y);
}

TEST(DeleteFolderCopyWindow, AsksWithTheFolderSizeAndFileCount) {
    WindowHost h;
    h.folder = true;
    // 3 * 1048576 bytes is exactly 3 MB, and the count of 1204 is expected without a thousands
    // separator.
    h.confirm = DeleteConfirm{
        .path = "/", .name = "/", .size = 3 * 1048576, .file_count = 1204, .is_folder = true};
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    for (const char* t : {"Move this whole folder to the Trash? The other copies are kept.",
                          "3 MB  \u00b7  1204 files", "Cancel", "\U0001F5D1  Move folder to Trash"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_TRUE(painted(*h.ui.find("\U0001F5D1  Move folder to Trash"), rgb(150, 60, 60)));
    ASSERT_TRUE(h.ui.click(h.draw, "\U0001F5D1  Move folder to Trash"));
    EXPECT_TRUE(posted<act::ConfirmDeleteFolderCopy>(h.pending));
    ASSERT_TRUE(h.ui.click(h.draw, "Cancel"));
    EXPECT_TRUE(posted<act::CancelDeleteFolderCopy>(h.pending));
}

TEST(DeletingCopyWindow, ASpinnerTheTaskAndTheNameCutAtTheFront) {
    // Sixty characters are the longest name shown whole. The one of 61 loses its first two, the x
    // and one a, and gets three dots in front, so 62 characters are drawn: the dots, 39 a's and 20
    // z's.
    const std::string sixty(60, 'n');
    const std::string long_name = "x" + std::string(40, 'a') + std::string(20, 'z'); // 61
    struct Case {
        bool is_folder;
        std::string name;
        std::string task;
        std::string shown;
    } cases[] = {
        {false, "report.pdf", "Verifying this is an exact copy, then moving to the Trash...",
         "report.pdf"},
        {true, "photos", "Verifying the folders are identical, then moving to the Trash...",
         "photos"},
        {false, sixty, "Verifying this is an exact copy, then moving to the Trash...", sixty},
        {false, long_name, "Verifying this is an exact copy, then moving to the Trash...",
         "..." + long_name.substr(2)},
    };
    for (const Case& c : cases) {
        UiHarness ui;
        // The channel end is left empty, since drawing needs only the request's name and kind.
        DeleteCopyJob job{{}, {.name = c.name, .is_folder = c.is_folder}};
        auto draw = [&] {
            bool open = true;
            if (ui::begin_window({.title = "host"}, &open)) deleting_copy_window(job);
            ui::end_window();
        };
        ui.frame(draw);
        ui.frame(draw);
        ASSERT_TRUE(ui.has_text(c.task)) << ui.dump();
        ASSERT_TRUE(ui.has_text(c.shown)) << ui.dump();
        EXPECT_EQ(ui.drawn()[1].kind, ui::Kind::Spinner) << "after the host window";
        EXPECT_LT(position(ui, c.task), position(ui, c.shown));
        // The window offers no button: once started, the check and the move cannot be called off
        // from here.
        EXPECT_EQ(std::count_if(ui.drawn().begin(), ui.drawn().end(),
                                [](const ui::Drawn& d) { return d.kind == ui::Kind::Button; }),
                  0);
    }
}

TEST(DeleteWindows, DrawnInTheFrameAfterTheRecycleConfirmationAndBeforeTheOthers) {
    AppFixture f;
    f.app->recycle_confirm = RecycleConfirm{{0}, "/r/x", "x", std::nullopt, 1};
    f.app->delete_copy_confirm = DeleteConfirm{.path = "/a/f", .name = "f"};
    f.app->delete_folder_confirm = DeleteConfirm{.path = "/p", .name = "p", .is_folder = true};
    // Nothing is sent through tx, but it lives to the end of the test, which keeps the sending
    // side of the channel open while the frames run.
    auto [tx, rx] = make_channel<DeleteCopyMsg>();
    f.app->delete_copy_job = DeleteCopyJob{std::move(rx), {.path = "/c/g", .name = "g"}};
    f.app->compare_inputs = CompareInputs{};
    f.ui.run(*f.app, 2);
    const char* titles[] = {"Move to Trash", "Delete duplicate copy", "Delete duplicate folder",
                            "Deleting duplicate", "Compare two folders"};
    std::vector<std::string> windows;
    for (const ui::Drawn& d : f.ui.drawn())
        if (d.kind == ui::Kind::Window) windows.push_back(d.text);
    std::vector<std::string> expected(std::begin(titles), std::end(titles));
    // Windows drawn before these are allowed, so only the last five are compared, in order.
    EXPECT_EQ(std::vector<std::string>(windows.end() - 5, windows.end()), expected);
    EXPECT_TRUE(f.app->frame_wants_repaint);

    // Closed without the job: only the confirmations stay.
    f.app->delete_copy_job.reset();
    f.app->recycle_confirm.reset();
    f.app->compare_inputs.reset();
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("Deleting duplicate"));
    EXPECT_TRUE(f.ui.has_text("Delete duplicate copy"));
    EXPECT_TRUE(f.ui.has_text("Delete duplicate folder"));
}

// A refusal arrives from the job while the window idles: the frame that shows it asks for the
// frames the dialog needs to fit the longer text, and then for none.
TEST(DeleteWindows, AnAnswerThatGrowsTheDialogAsksForTheFramesThatFitIt) {
    AppFixture f;
    f.app->delete_copy_confirm = DeleteConfirm{.path = "/a/f", .name = "f", .size = 10};
    // Six frames let the new dialog settle; the assertion makes sure that the repaint asked for
    // later is due to the message and not to the opening.
    f.ui.run(*f.app, 6);
    ASSERT_FALSE(f.app->frame_wants_repaint);

    f.app->delete_copy_confirm->message =
        "This copy is not byte-for-byte identical to the copy being kept, so it was NOT deleted.";
    f.ui.run(*f.app);
    EXPECT_TRUE(f.app->frame_wants_repaint);
    int frames = 0;
    // The cap ends the loop if the flag never clears; the test then fails on the check after it
    // instead of hanging.
    while (f.app->frame_wants_repaint && frames < 10) {
        f.ui.run(*f.app);
        ++frames;
    }
    EXPECT_FALSE(f.app->frame_wants_repaint);
    EXPECT_LE(frames, 4);
    EXPECT_TRUE(f.ui.has_text("\U0001F5D1  Move to Trash"));
}
