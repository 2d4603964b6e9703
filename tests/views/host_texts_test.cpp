// Every text that names a thing of the designed-for system, read as the user reads it.
#include "views/host_texts.hpp"

#include "platform/words.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace twk;

namespace {

// Splits at each character that is not a letter and lowers the rest, so "Trash, trash" gives the
// same word twice. The casts to unsigned char are needed because the character functions are
// undefined for negative values, which the bytes of UTF-8 text can have.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    // A text that ends in a letter has no separator after its last word, so that word is added
    // here.
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

} // namespace

TEST(HostTexts, EveryTextNamesTheHostsThingsWithoutDoubledWords) {
    for (std::string_view written : host_text::all) {
        const std::string shown = platform::host_words(written);
        // An entry that comes out unchanged has no place in the list, since the table does nothing
        // for it.
        EXPECT_NE(shown, written) << "no word of the table in: " << written;
        for (const platform::WordMapping& m : platform::word_mappings)
            EXPECT_EQ(shown.find(m.written), std::string::npos) << shown;
        const std::vector<std::string> w = words_of(shown);
        // Starting at 1 compares each word with the one before it and skips texts of fewer than
        // two words.
        for (std::size_t i = 1; i < w.size(); ++i)
            EXPECT_NE(w[i], w[i - 1]) << "\"" << w[i] << "\" twice in: " << shown;
    }
    EXPECT_EQ(platform::host_words(host_text::snapshots_intro),
              "Each scan is saved so the next scan of the same folder can show what changed. "
              "Snapshots live in your data folder and can get large.");
}
