// Syntax colouring: the extension table and a one-pass, line-local tokenizer (comments,
// strings, numbers, keywords) over Unicode scalar values.
#include "compare/syntax.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace twk {

namespace {

// Colours one line of source text from a few per-language flags. A path is reduced to a lower-case
// key, and the key picks one of four shared rule sets; a path with no match gets no rules. With
// rules in hand, the line is decoded into characters, each character is given a colour by a single
// left-to-right scan, and runs of equal colour are then joined into byte spans. The flags govern
// comments and the backquote only: quotes, numbers and the one keyword list work alike in every
// rule set.
constexpr SyntaxRules c_like{.slash_comments = true, .block_comments = true};
constexpr SyntaxRules script_like{
    .slash_comments = true, .block_comments = true, .backtick_strings = true};
constexpr SyntaxRules php_like{
    .slash_comments = true, .block_comments = true, .hash_comments = true};
constexpr SyntaxRules hash_only{.hash_comments = true};

struct RuleKey {
    std::string_view key;
    const SyntaxRules* rules;
};

// Keys must be lower case and hold no "." or "/", because the lookup lower-cases the path's last
// part and cuts it at those characters. Whole file names such as "makefile" work as keys since a
// name without a dot is cut only at the slash.
constexpr std::array rule_keys{
    RuleKey{"c", &c_like},
    RuleKey{"d", &c_like},
    RuleKey{"h", &c_like},
    RuleKey{"m", &c_like},
    RuleKey{"rs", &c_like},
    RuleKey{"cc", &c_like},
    RuleKey{"hh", &c_like},
    RuleKey{"cs", &c_like},
    RuleKey{"go", &c_like},
    RuleKey{"kt", &c_like},
    RuleKey{"mm", &c_like},
    RuleKey{"cpp", &c_like},
    RuleKey{"cxx", &c_like},
    RuleKey{"hpp", &c_like},
    RuleKey{"kts", &c_like},
    RuleKey{"java", &c_like},
    RuleKey{"glsl", &c_like},
    RuleKey{"hlsl", &c_like},
    RuleKey{"swift", &c_like},
    RuleKey{"scala", &c_like},
    RuleKey{"metal", &c_like},
    RuleKey{"shader", &c_like},
    RuleKey{"js", &script_like},
    RuleKey{"ts", &script_like},
    RuleKey{"jsx", &script_like},
    RuleKey{"tsx", &script_like},
    RuleKey{"css", &script_like},
    RuleKey{"json", &script_like},
    RuleKey{"scss", &script_like},
    RuleKey{"json5", &script_like},
    RuleKey{"php", &php_like},
    RuleKey{"r", &hash_only},
    RuleKey{"py", &hash_only},
    RuleKey{"rb", &hash_only},
    RuleKey{"sh", &hash_only},
    RuleKey{"pl", &hash_only},
    RuleKey{"zsh", &hash_only},
    RuleKey{"yml", &hash_only},
    RuleKey{"ini", &hash_only},
    RuleKey{"cfg", &hash_only},
    RuleKey{"ps1", &hash_only},
    RuleKey{"bash", &hash_only},
    RuleKey{"toml", &hash_only},
    RuleKey{"yaml", &hash_only},
    RuleKey{"conf", &hash_only},
    RuleKey{"ignore", &hash_only},
    RuleKey{"makefile", &hash_only},
    RuleKey{"gitignore", &hash_only},
    RuleKey{"fileignore", &hash_only},
    RuleKey{"dockerfile", &hash_only},
};

bool is_keyword(std::string_view word) {
    // Built once, on the first call, and safely so when threads race for it. The set holds views
    // into string literals, which live as long as the program.
    static const std::unordered_set<std::string_view> set(syntax_keywords().begin(),
                                                          syntax_keywords().end());
    return set.count(word) != 0;
}

bool is_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Decides how a word goes on, not how it starts: "x²" is one word because "²" counts as a number
// character, but "²" alone starts neither a word nor a number.
bool is_alphanumeric(char32_t c) {
    if (is_alphabetic(c)) return true;
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

SyntaxColors syntax_colors(bool dark) {
    // The values are matched to the fields by position: keyword, number, string, comment.
    if (dark)
        return {rgb(197, 134, 192), rgb(181, 206, 168), rgb(206, 145, 120), rgb(122, 142, 122)};
    return {rgb(150, 40, 160), rgb(40, 120, 60), rgb(160, 70, 25), rgb(110, 125, 110)};
}

const std::vector<std::string_view>& syntax_keywords() {
    static const std::vector<std::string_view> words{
        "fn",        "let",      "mut",        "const",    "static",   "struct",     "enum",
        "impl",      "trait",    "pub",        "use",      "mod",      "match",      "if",
        "else",      "elif",     "while",      "for",      "loop",     "in",         "of",
        "return",    "break",    "continue",   "where",    "as",       "ref",        "move",
        "dyn",       "async",    "await",      "unsafe",   "self",     "Self",       "super",
        "crate",     "type",     "int",        "long",     "short",    "char",       "float",
        "double",    "void",     "bool",       "byte",     "unsigned", "signed",     "class",
        "public",    "private",  "protected",  "virtual",  "override", "abstract",   "interface",
        "namespace", "using",    "new",        "delete",   "this",     "null",       "nullptr",
        "true",      "false",    "switch",     "case",     "default",  "do",         "goto",
        "sizeof",    "template", "typename",   "typedef",  "extern",   "inline",     "volatile",
        "throw",     "try",      "catch",      "finally",  "foreach",  "var",        "out",
        "params",    "readonly", "sealed",     "internal", "base",     "is",         "string",
        "function",  "export",   "import",     "from",     "typeof",   "instanceof", "yield",
        "undefined", "extends",  "implements", "get",      "set",      "echo",       "global",
        "require",   "include",  "array",      "isset",    "unset",    "print",      "def",
        "lambda",    "pass",     "with",       "and",      "or",       "not",        "None",
        "True",      "False",    "nil",        "end",      "then",     "begin",      "module",
        "raise",     "except",   "package",    "func",     "defer",    "go",         "chan",
        "map",       "select",
    };
    return words;
}

std::optional<SyntaxRules> syntax_rules_for_path(std::string_view rel_path) {
    // "src/Makefile" gives "makefile", ".gitignore" gives "gitignore" and "a.b/readme" gives
    // "readme". A path ending in "." or "/" leaves an empty key and so no rules.
    std::size_t cut = rel_path.find_last_of("./");
    std::string key(cut == std::string_view::npos ? rel_path : rel_path.substr(cut + 1));
    if (key.empty()) return std::nullopt;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const RuleKey& r : rule_keys)
        if (r.key == key) return *r.rules;
    return std::nullopt;
}

std::vector<SyntaxSpan> syntax_spans(std::string_view text, const SyntaxRules& rules, Rgba base,
                                     bool dark) {
    // The characters with their byte offsets; offsets[n] is the text length.
    std::vector<char32_t> ch;
    // Scanning counts characters while spans count bytes, and this list converts between them. The
    // extra entry at the end lets offsets[j] be read for a token that ends with the text.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < text.size();) {
        offsets.push_back(i);
        ch.push_back(next_scalar(text, i));
    }
    const std::size_t n = ch.size();
    offsets.push_back(text.size());

    const SyntaxColors colors = syntax_colors(dark);
    // Starting from `base` means that plain text and words that are no keywords need no painting.
    std::vector<Rgba> color(n, base);
    auto paint = [&](std::size_t from, std::size_t to, Rgba c) {
        std::fill(color.begin() + static_cast<std::ptrdiff_t>(from),
                  color.begin() + static_cast<std::ptrdiff_t>(to), c);
    };
    // Reads zero past the end, so looking one character ahead is fine at the last one.
    auto at = [&](std::size_t i) { return i < n ? ch[i] : U'\0'; };

    std::size_t i = 0;
    while (i < n) {
        char32_t c = ch[i];
        if ((rules.slash_comments && c == '/' && at(i + 1) == '/') ||
            (rules.hash_comments && c == '#')) {
            paint(i, n, colors.comment);
            break;
        }
        if (c == '"' || c == '\'' || (rules.backtick_strings && c == '`')) {
            std::size_t j = i + 1;
            while (j < n) {
                if (ch[j] == '\\') {
                    // Skips the escaped character too, so \" does not close the string. A
                    // backslash as the last character moves j to n + 1, which the clamp below
                    // brings back to n before painting.
                    j += 2;
                    continue;
                }
                // The step happens even when the quote matches, so j ends just past the closing
                // quote. An unclosed string runs to the end of the line.
                if (ch[j++] == c) break;
            }
            j = std::min(j, n);
            paint(i, j, colors.string);
            i = j;
            continue;
        }
        if (rules.block_comments && c == '/' && at(i + 1) == '*') {
            // The closing star must come after the opening pair, so "/*/" stays open.
            std::size_t j = i + 2;
            while (j < n && !(ch[j] == '*' && at(j + 1) == '/')) ++j;
            j = j < n ? j + 2 : n;
            paint(i, j, colors.comment);
            i = j;
            continue;
        }
        if (is_ascii_digit(c)) {
            std::size_t j = i + 1;
            // Letters, "_" and "." all continue a number, which keeps "0x1F", "1_000" and "2.5f"
            // in one piece.
            while (j < n && (is_ascii_digit(ch[j]) || is_ascii_letter(ch[j]) || ch[j] == '_' ||
                             ch[j] == '.'))
                ++j;
            paint(i, j, colors.number);
            i = j;
            continue;
        }
        if (c == '_' || is_alphabetic(c)) {
            std::size_t j = i + 1;
            while (j < n && (ch[j] == '_' || is_alphanumeric(ch[j]))) ++j;
            // The whole word is looked up, never a part of it: "format" does not match "for", and
            // the digit in "x2" is not coloured as a number.
            if (is_keyword(text.substr(offsets[i], offsets[j] - offsets[i])))
                paint(i, j, colors.keyword);
            i = j;
            continue;
        }
        ++i;
    }

    std::vector<SyntaxSpan> spans;
    for (std::size_t k = 0; k < n; ++k) {
        // Joins by colour, not by token, so two adjacent strings become one span. For "if x" the
        // result is 0 to 2 in the keyword colour and 2 to 4 in `base`.
        if (!spans.empty() && spans.back().color == color[k]) {
            spans.back().end = offsets[k + 1];
        } else {
            spans.push_back({offsets[k], offsets[k + 1], color[k]});
        }
    }
    return spans;
}

} // namespace twk
