// Words of the user texts that name another desktop's things ("Recycle Bin", "Explorer"), and
// the words this desktop uses for them. Views keep the written texts and show them through
// host_words.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace twk::platform {

struct WordMapping {
    std::string_view written;
    std::string_view host;
};

inline constexpr std::array<WordMapping, 4> word_mappings{{
    {"Recycle Bin", "Trash"},
    {"Explorer", "file manager"},
    {"AppData", "data folder"},
    {"Windows light / dark setting", "system light / dark setting"},
}};

// `text` with every written word of the table replaced by its host word; any thread. A host
// word that ends in the noun the text goes on with stands for both ("your AppData folder" reads
// "your data folder", not "your data folder folder").
std::string host_words(std::string_view text);

} // namespace twk::platform
