// Every job ends: one whose channel closes without its message (its thread could not start) ends
// its page or slot with a message, and the window then stops asking for frames.
#include "support/app_fixture.hpp"
#include "ui/keys.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace twk;
using namespace twk::test;

namespace {

// A post-scan job whose thread never ran: the channel closes without a message.
PostScanJob lost_post_scan(fs::path root, Node, bool, float seconds, std::optional<KnownSnapshot>) {
    // The sending end is a local, so it is destroyed on return with nothing sent, and the receiver
    // moved into the job finds the channel closed and empty. The tree is an unnamed by-value
    // parameter, so it is lost with the call.
    auto [tx, rx] = make_channel<PostScanMsg>();
    return PostScanJob{std::move(rx), std::move(root), seconds};
}

// Only the flag left by the second frame counts, so a repaint that the first frame asks for is
// allowed.
bool idle(AppFixture& f) {
    f.ui.run(*f.app, 2);
    return !f.app->frame_wants_repaint;
}

} // namespace

TEST(JobEnd, AJobWhoseChannelClosesWithoutItsMessageEndsWithOne) {
    struct Case {
        const char* name;
        // Starts the job in a fresh fixture and then cuts its channel. The frame that lets the App
        // notice the loss is left to the loop below.
        std::function<void(AppFixture&)> start_and_lose;
        std::string message;
        // True where the lost job leaves no result to show, so the App must be on the Home page.
        // False for jobs started from a finished scan, whose page must stay.
        bool home;
    };
    const std::vector<Case> cases = {
        {"scan",
         [](AppFixture& f) {
             f.app->handle_action(act::ScanFolder{"/root"});
             f.ui.run(*f.app);
             f.feed->scans.back().tx.close();
         },
         "The scan of /root stopped without a result.", true},
        {"post-scan",
         [](AppFixture& f) {
             // The replacement has to be in place before the tree is sent, because the post-scan
             // job is spawned when the scan's result arrives.
             f.app->services.spawn_post_scan = lost_post_scan;
             f.app->handle_action(act::ScanFolder{"/root"});
             f.ui.run(*f.app);
             f.feed->scans.back().tx.send(ScanMsg{sample_tree()});
             f.ui.run(*f.app); // the tree goes to the post-scan job, which is lost
         },
         "The scan of /root stopped without a result.", true},
        {"comparison",
         [](AppFixture& f) {
             f.app->handle_action(act::CompareFolders{"/a", "/b"});
             f.ui.run(*f.app);
             f.feed->compares.back().tx.close();
         },
         "The comparison of /a and /b stopped without a result.", true},
        {"location scan",
         [](AppFixture& f) {
             f.app->handle_action(act::StartDuplicateSearch{{"/a", "/b"}});
             f.ui.run(*f.app);
             // The first location delivers its tree, so the message must name only /b, the one
             // that was lost.
             f.feed->locations.at(0).tx.send(ScanMsg{Node("/a", 0, true, 0)});
             f.feed->locations.at(1).tx.close();
         },
         "The scan of /b stopped without a result.", true},
        {"duplicate finder",
         [](AppFixture& f) {
             f.app->handle_action(act::ScanFolder{"/root"});
             // The duplicate search and the Git panel both work on a scan view, so a whole scan
             // has to finish before they can start.
             f.finish_scan(sample_tree());
             f.app->handle_action(act::FindDuplicatesInView{});
             f.ui.run(*f.app);
             f.feed->finders.back().tx.close();
         },
         "The duplicate search stopped without a result.", false},
        {"git",
         [](AppFixture& f) {
             f.app->handle_action(act::ScanFolder{"/root"});
             f.finish_scan(sample_tree());
             f.app->handle_action(act::ToggleGitPanel{});
             f.ui.run(*f.app);
             f.feed->gits.back().tx.close();
         },
         "The Git analysis stopped without a result.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps jobs in the feed, an old message or a leftover page
        // from satisfying the next case.
        AppFixture f;
        c.start_and_lose(f);
        f.ui.run(*f.app);
        EXPECT_EQ(f.app->job_message, c.message);
        EXPECT_EQ(std::holds_alternative<page::Home>(f.app->page), c.home);
        EXPECT_TRUE(f.ui.has_text(c.message)) << f.ui.dump();
        EXPECT_TRUE(f.ui.has_text("OK")) << f.ui.dump();
        // Both are checked in every case, so a lost finder or Git job cannot stay behind in a
        // running state once its message is shown.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));
        EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->git));
        // Nothing is left waiting: the window goes idle with the message on screen.
        EXPECT_TRUE(idle(f));
        EXPECT_TRUE(f.ui.has_text(c.message));
    }
}

TEST(JobEnd, ThePostScanJobsFailureToStartHandsTheTreeBackAndSaysWhy) {
    AppFixture f;
    f.app->services.spawn_post_scan = [](fs::path root, Node tree, bool, float seconds,
                                         std::optional<KnownSnapshot>) {
        auto [tx, rx] = make_channel<PostScanMsg>();
        tx.send(PostScanMsg{.tree = std::move(tree),
                            .failure = "could not start a thread: Resource temporarily "
                                       "unavailable"});
        return PostScanJob{std::move(rx), std::move(root), seconds};
    };
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree());
    f.ui.run(*f.app);
    auto* v = std::get_if<page::ScanView>(&f.app->page);
    ASSERT_TRUE(v);
    // The tree went to the job and came back, so equality with a new sample_tree() shows that
    // nothing was lost on the way.
    EXPECT_EQ(*v->tree, sample_tree());
    EXPECT_EQ(f.app->job_message, "The snapshot of /root was not saved: could not start a "
                                  "thread: Resource temporarily unavailable");
    EXPECT_TRUE(idle(f));
}

TEST(JobEnd, TheMessageClosesWithOkEnterOrEscape) {
    // Zero stands for a click on OK, which lets all three ways of closing share one body.
    for (int key : {0, key_enter, key_escape}) {
        SCOPED_TRACE(key);
        AppFixture f;
        // The message is set directly, since closing it does not depend on which job was lost.
        f.app->job_message = "The Git analysis stopped without a result.";
        f.ui.run(*f.app, 2);
        ASSERT_TRUE(f.ui.has_text("The Git analysis stopped without a result."));
        if (key == 0)
            ASSERT_TRUE(f.ui.click(*f.app, "OK"));
        else
            f.ui.tap_key(*f.app, key);
        f.ui.run(*f.app);
        EXPECT_FALSE(f.app->job_message);
        EXPECT_FALSE(f.ui.has_text("The Git analysis stopped without a result."));
    }
}
