/*
 * Feeds texts to host_words and compares the results, with terms at the start, middle and end, two
 * terms in one text, and texts that must stay unchanged.
 */
#include "platform/words.hpp"

#include <gtest/gtest.h>

using namespace twk::platform;

TEST(HostWords, ReplaceAnotherDesktopsWordsAndNothingElse) {
    struct Case {
        // A lone "Windows" stays, while "the Windows light / dark setting" becomes "the system
        // light / dark setting".
        const char* written;
        const char* shown;
    } cases[] = {
        {"Move this to the Recycle Bin?", "Move this to the Trash?"},
        {"🗑  Move to Recycle Bin", "🗑  Move to Trash"},
        {"Reveal in Explorer", "Reveal in file manager"},
        {"Snapshots are kept in AppData", "Snapshots are kept in data folder"},
        {"Snapshots live in your AppData folder.", "Snapshots live in your data folder."},
        {"Follow the Windows light / dark setting", "Follow the system light / dark setting"},
        {"Recycle Bin, Explorer", "Trash, file manager"},
        {"Windows", "Windows"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(host_words(c.written), c.shown) << c.written;
}
