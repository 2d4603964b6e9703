// Gitignore lines compiled to small state machines and run as state sets (no backtracking).
// The line rules follow Git's own reading of ignore files, quirks included, so that a file
// means here what it means to Git.
#include "scan/gitignore.hpp"

#include "platform/fs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace twk {

namespace {

using Pattern = Gitignore::Pattern;
using Op = Pattern::Op;
using ByteSet = std::array<u64, 4>;

constexpr u16 not_slash_set = 0;
constexpr u16 any_byte_set = 1;

void add_byte(ByteSet& s, unsigned char c) {
    s[c >> 6] |= u64{1} << (c & 63);
}
bool has_byte(const ByteSet& s, unsigned char c) {
    return (s[c >> 6] >> (c & 63)) & 1;
}

ByteSet all_bytes() {
    return {~u64{0}, ~u64{0}, ~u64{0}, ~u64{0}};
}
ByteSet all_but_slash() {
    ByteSet s = all_bytes();
    s['/' >> 6] &= ~(u64{1} << ('/' & 63));
    return s;
}

// Git's "glob special" bytes: the literal prefix of a pattern ends at the first of them.
bool is_glob_special(char c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

bool in_named_class(std::string_view name, unsigned char c, bool& known) {
    known = true;
    auto range = [c](char lo, char hi) { return c >= lo && c <= hi; };
    bool upper = range('A', 'Z'), lower = range('a', 'z'), digit = range('0', '9');
    // Git's own ctype: bytes above 0x7F belong to no class, and [:space:] is the four
    // characters below (no vertical tab or form feed).
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    bool print = c >= 0x20 && c <= 0x7E;
    if (name == "alnum") return upper || lower || digit;
    if (name == "alpha") return upper || lower;
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return c < 0x20 || c == 0x7F;
    if (name == "digit") return digit;
    if (name == "graph") return print && c != ' ';
    if (name == "lower") return lower;
    if (name == "print") return print;
    if (name == "punct") return print && c != ' ' && !upper && !lower && !digit;
    if (name == "space") return space;
    if (name == "upper") return upper;
    if (name == "xdigit") return digit || range('a', 'f') || range('A', 'F');
    known = false;
    return false;
}

// Parses the bracket class starting at p[i] == '['. On success `i` is just past the closing
// "]". Nothing when the class is malformed: Git then never matches the line.
std::optional<ByteSet> parse_class(std::string_view p, std::size_t& i) {
    const std::size_t n = p.size();
    ++i;
    bool negated = false;
    if (i < n && (p[i] == '!' || p[i] == '^')) {
        negated = true;
        ++i;
    }
    ByteSet set{};
    int prev = -1; // the byte a following "-" starts a range from; -1 after a range or class
    // The first member is read before any "]" can end the class, so "[]a]" holds "]" and "a".
    for (;;) {
        if (i >= n) return std::nullopt;
        unsigned char c = static_cast<unsigned char>(p[i]);
        int cur = c;
        if (c == '\\') {
            if (++i >= n) return std::nullopt;
            cur = static_cast<unsigned char>(p[i]);
            add_byte(set, static_cast<unsigned char>(cur));
        } else if (c == '-' && prev >= 0 && i + 1 < n && p[i + 1] != ']') {
            ++i;
            int hi = static_cast<unsigned char>(p[i]);
            if (hi == '\\') {
                if (++i >= n) return std::nullopt;
                hi = static_cast<unsigned char>(p[i]);
            }
            for (int b = prev; b <= hi; ++b) add_byte(set, static_cast<unsigned char>(b));
            cur = -1;
        } else if (c == '[' && i + 1 < n && p[i + 1] == ':') {
            std::size_t s = i + 2, k = s;
            while (k < n && p[k] != ']') ++k;
            if (k >= n) return std::nullopt;
            if (k == s || p[k - 1] != ':') {
                // No ":]": an ordinary "[" member, and reading goes on right after it.
                add_byte(set, '[');
            } else {
                std::string_view name = p.substr(s, k - s - 1);
                for (int b = 0; b < 256; ++b) {
                    bool known = false;
                    if (in_named_class(name, static_cast<unsigned char>(b), known))
                        add_byte(set, static_cast<unsigned char>(b));
                    if (!known) return std::nullopt;
                }
                i = k;
                cur = -1;
            }
        } else {
            add_byte(set, c);
        }
        // As in Git, a "-" right after a range or a named class is an ordinary member, so
        // "[a-c-e]" holds a, b, c, "-" and e.
        prev = cur;
        ++i;
        if (i >= n) return std::nullopt;
        if (p[i] == ']') break;
    }
    ++i;
    if (negated)
        for (u64& w : set) w = ~w;
    // In a path a class never matches the separator.
    set['/' >> 6] &= ~(u64{1} << ('/' & 63));
    return set;
}

void push(Pattern& out, Op op, u8 byte = 0, u16 set = 0) {
    out.steps.push_back({op, byte, set, 0});
}

// Compiles the glob `p` (the line with its "!", trailing "/" and leading "/" removed). `start`
// is where Git's wildcard matching begins: it compares the literal prefix on its own first, so
// a "**" right after that prefix counts as leading ("a**/b" matches "a/x/b").
bool compile_glob(std::string_view p, std::size_t start, Pattern& out) {
    const std::size_t n = p.size();
    std::size_t i = 0;
    while (i < n) {
        char c = p[i];
        if (c == '*') {
            std::size_t j = i;
            while (j < n && p[j] == '*') ++j;
            bool leading = i == start || (i > start && p[i - 1] == '/');
            bool closed = j == n || p[j] == '/' || (p[j] == '\\' && j + 1 < n && p[j + 1] == '/');
            if (j - i >= 2 && leading && closed) {
                if (j < n && p[j] == '/') {
                    // "**/": no folders, or any text that ends with a "/".
                    std::size_t branch = out.steps.size();
                    push(out, Op::Branch);
                    push(out, Op::Dirs);
                    out.steps[branch].jump = static_cast<u32>(out.steps.size());
                    i = j + 1;
                } else {
                    push(out, Op::Loop, 0, any_byte_set);
                    i = j;
                }
                continue;
            }
            push(out, Op::Loop, 0, not_slash_set);
            i = j;
            continue;
        }
        if (c == '?') {
            push(out, Op::Set, 0, not_slash_set);
            ++i;
            continue;
        }
        if (c == '[') {
            std::optional<ByteSet> set = parse_class(p, i);
            if (!set) return false;
            out.sets.push_back(*set);
            push(out, Op::Set, 0, static_cast<u16>(out.sets.size() - 1));
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n) return false; // a trailing lone backslash escapes nothing
            push(out, Op::Byte, static_cast<u8>(p[i + 1]));
            i += 2;
            continue;
        }
        push(out, Op::Byte, static_cast<u8>(c));
        ++i;
    }
    push(out, Op::Accept);
    return true;
}

// Git drops trailing spaces unless a backslash quotes them; a line ending in a lone backslash
// keeps everything.
std::string_view trim_trailing_spaces(std::string_view line) {
    std::size_t cut = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ') {
            if (cut == std::string_view::npos) cut = i;
            continue;
        }
        if (c == '\\') {
            if (++i >= line.size()) return line;
        }
        cut = std::string_view::npos;
    }
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

enum class LineKind { Skip, Glob, Invalid };

LineKind compile_line(std::string_view line, Pattern& out) {
    if (line.empty() || line.front() == '#') return LineKind::Skip;
    line = trim_trailing_spaces(line);
    if (!line.empty() && line.front() == '!') {
        out.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        out.dir_only = true;
        line.remove_suffix(1);
    }
    if (line.empty()) return LineKind::Skip; // "", "!" and "/" match nothing
    out.basename = line.find('/') == std::string_view::npos;
    if (!out.basename && line.front() == '/') line.remove_prefix(1);

    std::size_t prefix = 0;
    if (!out.basename)
        while (prefix < line.size() && !is_glob_special(line[prefix])) ++prefix;
    out.sets = {all_but_slash(), all_bytes()};
    return compile_glob(line, prefix, out) ? LineKind::Glob : LineKind::Invalid;
}

// One run of the state machine over `text`. `cur` and `next` have room for every step.
bool run(const Pattern& p, std::string_view text, std::vector<u8>& cur, std::vector<u8>& next) {
    const std::size_t n = p.steps.size();
    auto close = [&](std::vector<u8>& v) {
        // Steps only ever lead forward, so one pass in order reaches every empty move.
        for (std::size_t i = 0; i < n; ++i) {
            if (!v[i]) continue;
            const Pattern::Step& s = p.steps[i];
            if (s.op == Op::Loop) v[i + 1] = 1;
            if (s.op == Op::Branch) {
                v[i + 1] = 1;
                v[s.jump] = 1;
            }
        }
    };
    std::fill(cur.begin(), cur.begin() + static_cast<std::ptrdiff_t>(n), u8{0});
    cur[0] = 1;
    close(cur);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        std::fill(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n), u8{0});
        for (std::size_t i = 0; i < n; ++i) {
            if (!cur[i]) continue;
            const Pattern::Step& s = p.steps[i];
            switch (s.op) {
            case Op::Byte:
                if (c == s.byte) next[i + 1] = 1;
                break;
            case Op::Set:
                if (has_byte(p.sets[s.set], c)) next[i + 1] = 1;
                break;
            case Op::Loop:
                if (has_byte(p.sets[s.set], c)) next[i] = 1;
                break;
            case Op::Dirs:
                next[i] = 1;
                if (c == '/') next[i + 1] = 1;
                break;
            case Op::Branch:
            case Op::Accept:
                break;
            }
        }
        close(next);
        if (std::find(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n), u8{1}) ==
            next.begin() + static_cast<std::ptrdiff_t>(n))
            return false;
        cur.swap(next);
    }
    return cur[n - 1] != 0;
}

} // namespace

std::size_t Gitignore::add_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t invalid = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        Pattern p;
        switch (compile_line(line, p)) {
        case LineKind::Skip:
            break;
        case LineKind::Invalid:
            ++invalid;
            break;
        case LineKind::Glob:
            max_steps_ = std::max(max_steps_, p.steps.size());
            patterns_.push_back(std::move(p));
            break;
        }
    }
    return invalid;
}

namespace {

Result<void> add_read(Gitignore& g, const Result<std::vector<u8>>& bytes) {
    if (!bytes.ok()) return step_error("read ignore file", bytes.error().text);
    const std::vector<u8>& b = bytes.value();
    std::size_t invalid = g.add_text({reinterpret_cast<const char*>(b.data()), b.size()});
    if (invalid > 0)
        return step_error("read ignore file", fmt::format("{} invalid pattern(s)", invalid));
    return {};
}

} // namespace

Result<void> Gitignore::add_file_below(const platform::OpenFolder& root, std::string_view rel) {
    return add_read(*this, platform::read_file_below(root, rel, ignore_file_max_bytes));
}

Result<void> Gitignore::add_file(const std::filesystem::path& path) {
    return add_read(*this, platform::read_file(path, ignore_file_max_bytes));
}

IgnoreMatch Gitignore::matched(std::string_view rel, bool is_dir) const {
    if (patterns_.empty()) return IgnoreMatch::None;
    std::size_t slash = rel.rfind('/');
    std::string_view base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    std::vector<u8> cur(max_steps_), next(max_steps_);
    for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
        if (it->dir_only && !is_dir) continue;
        if (run(*it, it->basename ? base : rel, cur, next))
            return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
    return IgnoreMatch::None;
}

} // namespace twk
