// Replacement of another desktop's words in user texts by this desktop's.
#include "platform/words.hpp"

namespace twk::platform {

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
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

} // namespace twk::platform
