// Replacement of another desktop's words in user texts by this desktop's.
#include "platform/words.hpp"

namespace twk::platform {

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the word `word` at the start of `rest` after one space ("AppData folder":
// " folder"), or 0 when `rest` does not go on with that word.
std::size_t repeated_word(std::string_view rest, std::string_view word) {
    if (word.empty() || !rest.starts_with(' ') || !rest.substr(1).starts_with(word)) return 0;
    const std::size_t end = 1 + word.size();
    if (end < rest.size() && is_letter(rest[end])) return 0; // "folders" is another word
    return end;
}

} // namespace

std::string host_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const WordMapping& m : word_mappings) {
            if (text.substr(i).starts_with(m.written)) {
                out += m.host;
                i += m.written.size();
                // A host word that ends in the noun the sentence goes on with ("data folder"
                // for "AppData" before "folder") takes that noun's place.
                const std::size_t space = m.host.rfind(' ');
                if (space != std::string_view::npos)
                    i += repeated_word(text.substr(i), m.host.substr(space + 1));
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

} // namespace twk::platform
