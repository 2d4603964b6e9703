// Syntax colouring of diff rows: comment and string rules chosen by file name, and the coloured
// spans of one line by a small tokenizer that carries no state between lines. Any thread.
#pragma once

#include "base/color.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace twk {

struct SyntaxRules {
    bool slash_comments = false;   // "//" to the end of the line
    bool block_comments = false;   // "/*" to the first following "*/" or the end of the line
    bool hash_comments = false;    // "#" to the end of the line
    bool backtick_strings = false; // a backquote opens a string like the other quotes
    bool operator==(const SyntaxRules&) const = default;
};

// Byte offsets into the line, end exclusive.
struct SyntaxSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    Rgba color;
    bool operator==(const SyntaxSpan&) const = default;
};

struct SyntaxColors {
    Rgba keyword;
    Rgba number;
    Rgba string;
    Rgba comment;
};

// The token colours for light or dark toolkit visuals.
SyntaxColors syntax_colors(bool dark);

// The keywords of every language, matched whole and case-sensitively.
const std::vector<std::string_view>& syntax_keywords();

// The rules for a "/"-separated path, chosen by the part after its last "." or "/" (ASCII case
// ignored); nothing when the file is not coloured.
std::optional<SyntaxRules> syntax_rules_for_path(std::string_view rel_path);

// The spans of one line (without its line end): they cover the text in order without gaps, and
// neighbours never share a colour; text outside every token gets `base`. Empty text, no spans.
std::vector<SyntaxSpan> syntax_spans(std::string_view text, const SyntaxRules& rules, Rgba base,
                                     bool dark);

} // namespace twk
