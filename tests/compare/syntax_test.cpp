// Syntax colouring: the rules by file name and the spans of single lines.
#include "compare/syntax.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace twk;

namespace {

// Runs the colouring of single lines and writes the result as tagged text, so that a case can be
// compared as one readable string. A path picks the rules, the rules turn the line into coloured
// spans, and the tags are recovered by comparing each span's colour with the palette of the same
// mode. This base colour must therefore stay different from the palette colours in both modes, or
// plain text would be tagged as a token. Rule selection, exact colours and the keyword list are
// pinned separately.
constexpr Rgba base_color = rgb(1, 2, 3);

// The spans as "K:text" (keyword), "N:", "S:", "C:" or ".:" (base colour), joined by "|";
// also checks that they tile the text and that neighbours differ in colour.
std::string render(std::string_view text, const std::vector<SyntaxSpan>& spans, bool dark) {
    // A span carries a colour but no token kind, so the flag must be the one the spans were made
    // with; colours of the other palette would come out as "?".
    SyntaxColors c = syntax_colors(dark);
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const SyntaxSpan& s = spans[i];
        // With the check after the loop this proves the tiling: a span starts where the last one
        // ended, is not empty, and the final end is the text size. Empty text passes with no
        // spans.
        EXPECT_EQ(s.start, at);
        EXPECT_GT(s.end, s.start);
        if (i > 0) {
            EXPECT_NE(spans[i - 1].color, s.color);
        }
        at = s.end;
        const char* tag = s.color == c.keyword    ? "K"
                          : s.color == c.number   ? "N"
                          : s.color == c.string   ? "S"
                          : s.color == c.comment  ? "C"
                          : s.color == base_color ? "."
                                                  : "?";
        if (!out.empty()) out += "|";
        out += std::string(tag) + ":" + std::string(text.substr(s.start, s.end - s.start));
    }
    EXPECT_EQ(at, text.size());
    return out;
}

std::string colour(std::string_view path, std::string_view text, bool dark = false) {
    // No rules is reported as a text of its own, so a path that loses its rules fails the
    // comparison instead of dereferencing an empty optional.
    std::optional<SyntaxRules> rules = syntax_rules_for_path(path);
    if (!rules) return "no rules";
    return render(text, syntax_spans(text, *rules, base_color, dark), dark);
}

} // namespace

TEST(SyntaxRules, ChosenByTheLastPartOfThePath) {
    // Flags left out keep their defaults, and the comparison is on the whole rule set, so a flag
    // too many fails as well as one missing.
    constexpr SyntaxRules c_like{.slash_comments = true, .block_comments = true};
    constexpr SyntaxRules script{
        .slash_comments = true, .block_comments = true, .backtick_strings = true};
    constexpr SyntaxRules php{
        .slash_comments = true, .block_comments = true, .hash_comments = true};
    constexpr SyntaxRules hash{.hash_comments = true};
    struct Case {
        const char* path;
        std::optional<SyntaxRules> rules;
    } cases[] = {
        {"src/main.cpp", c_like}, {"Main.RS", c_like},         {"a/b/shader.SHADER", c_like},
        {"web/app.tsx", script},  {"data.json", script},       {"index.php", php},
        {"tool.py", hash},        {"config.ini", hash},        {"Makefile", hash},
        {"sub/MAKEFILE", hash},   {".gitignore", hash},        {"x/.fileignore", hash},
        {"Dockerfile", hash},     {"notes.txt", std::nullopt}, {"archive.tar.gz", std::nullopt},
        {"dir/", std::nullopt},   {"file.", std::nullopt},     {"README", std::nullopt},
        {"", std::nullopt},
    };
    // Letter case is ignored both for endings ("Main.RS") and whole names ("sub/MAKEFILE"). An
    // empty ending, as in "file.", gives no rules.
    for (const Case& c : cases) EXPECT_EQ(syntax_rules_for_path(c.path), c.rules) << c.path;
}

TEST(SyntaxSpans, Tokens) {
    struct Case {
        const char* path;
        std::string text;
        std::string spans;
    } cases[] = {
        // The "#" inside the string is no comment; the second one is.
        {"t.py", R"(print("a # b")  # note)", R"(K:print|.:(|S:"a # b"|.:)  |C:# note)"},
        {"t.c", "/* c */ x", "C:/* c */|.: x"},
        {"t.c", "/* open", "C:/* open"},
        {"t.c", "still", ".:still"}, // the next line: no state carried over
        {"t.c", "/*/ x", "C:/*/ x"},
        {"t.c", "/**/x", "C:/**/|.:x"},
        {"t.c", "a / b // c", ".:a / b |C:// c"},
        {"t.json", R"({"key": 12, "on": true, "off": null})",
         R"(.:{|S:"key"|.:: |N:12|.:, |S:"on"|.:: |K:true|.:, |S:"off"|.:: |K:null|.:})"},
        {"t.ini", "; not a comment # but this", ".:; |K:not|.: a comment |C:# but this"},
        {"t.rs", "let x = 0x1F;", "K:let|.: x = |N:0x1F|.:;"},
        {"t.rs", "Self SELF", "K:Self|.: SELF"},
        {"t.rs", "format for", ".:format |K:for"},
        {"t.rs", "v1.2.3_rc x1 1x", ".:v1.|N:2.3_rc|.: x1 |N:1x"},
        {"t.c", R"("a\"b" c)", R"(S:"a\"b"|.: c)"},
        {"t.c", R"('x' "ab\)", R"(S:'x'|.: |S:"ab\)"},
        {"t.js", "`a` b", "S:`a`|.: b"},
        {"t.c", "`a` b", ".:`a` b"},
        {"Makefile", "all: # build", ".:all: |C:# build"},
        // Unicode letters and digits continue an identifier; a digit inside never starts a number.
        {"t.c", "\xC3\xA9t\xC3\xA9 for\xD9\xA3 is", ".:\xC3\xA9t\xC3\xA9 for\xD9\xA3 |K:is"},
        {"t.c", "", ""},
    };
    for (const Case& c : cases) {
        // Token boundaries must not depend on the palette, so both modes are held to the same
        // expected tags.
        EXPECT_EQ(colour(c.path, c.text), c.spans) << c.path << ": " << c.text;
        EXPECT_EQ(colour(c.path, c.text, true), c.spans) << c.path << ": " << c.text;
    }
}

TEST(SyntaxSpans, ColourSetsAndKeywords) {
    SyntaxColors light = syntax_colors(false), dark = syntax_colors(true);
    EXPECT_EQ(light.keyword, rgb(150, 40, 160));
    EXPECT_EQ(light.number, rgb(40, 120, 60));
    EXPECT_EQ(light.string, rgb(160, 70, 25));
    EXPECT_EQ(light.comment, rgb(110, 125, 110));
    EXPECT_EQ(dark.keyword, rgb(197, 134, 192));
    EXPECT_EQ(dark.number, rgb(181, 206, 168));
    EXPECT_EQ(dark.string, rgb(206, 145, 120));
    EXPECT_EQ(dark.comment, rgb(122, 142, 122));
    // Default rules switch off comments and backtick strings, yet keywords are still found: "let"
    // is one span over bytes 0 to 3, the end being exclusive.
    EXPECT_EQ(syntax_spans("let", {}, base_color, true),
              (std::vector<SyntaxSpan>{{0, 3, rgb(197, 134, 192)}}));

    const std::vector<std::string_view>& words = syntax_keywords();
    // The count is exact, so adding or removing a keyword means changing this number too.
    EXPECT_EQ(words.size(), 135u);
    for (std::string_view w : words)
        EXPECT_EQ(colour("t.c", std::string(w)), "K:" + std::string(w));
    // Matching is by whole word and exact case: "if2" and "_if" are longer identifiers, and "NULL"
    // is not "null".
    for (const char* not_keyword : {"Let", "NULL", "none", "fnord", "_if", "if2"})
        EXPECT_EQ(colour("t.c", not_keyword), std::string(".:") + not_keyword);
}
