// Bench subcommands of the line diff: `linediff` prints the rows of two files, `make-texts`
// writes deterministic pairs of about 2 MiB (a few edits, upper case, shuffled lines, and the
// hard pairs of a line search).
#include "bench_text.hpp"
#include "bench_rng.hpp"

#include "compare/text_diff.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace twk::bench {

namespace {

std::string word(Rng& rng) {
    std::string w;
    for (std::size_t n = 2 + rng.below(7); n > 0; --n) w += static_cast<char>('a' + rng.below(26));
    return w;
}

// A line of a source-like text: blank lines and closing braces (no letters, so upper case
// leaves them alone), and indented statements of a few words from a fixed vocabulary.
std::string source_line(Rng& rng, const std::vector<std::string>& vocab) {
    std::size_t kind = rng.below(100);
    if (kind < 13) return "";
    if (kind < 20) return std::string(4 * rng.below(3), ' ') + (rng.below(4) == 0 ? "};" : "}");
    std::string line(4 * (1 + rng.below(3)), ' ');
    std::size_t words = 2 + rng.below(4);
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) line += rng.below(3) == 0 ? " = " : " ";
        line += vocab[rng.below(vocab.size())];
    }
    if (rng.below(3) == 0) line += fmt::format("({})", rng.below(1000));
    line += ";";
    return line;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) (s += l) += '\n';
    return s;
}

bool write_text(const std::filesystem::path& p, const std::string& text) {
    Result<void> r = platform::write_file(p, text.data(), text.size());
    if (!r.ok()) fmt::print(stderr, "{}\n", r.error().text);
    return r.ok();
}

// Lines until the text would pass the view's 2 MiB limit.
template <class Next> std::vector<std::string> lines_within_limit(Next next) {
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    for (std::size_t i = 0;; ++i) {
        std::string l = next(i);
        if (bytes + l.size() + 1 > text_diff_max_bytes) break;
        bytes += l.size() + 1;
        lines.push_back(std::move(l));
    }
    return lines;
}

// The pairs that make a line search work hardest, each side within the 2 MiB limit: no line in
// common, reversed lines, adjacent lines swapped, random one-letter lines on both sides, and
// blank lines among "x" lines against a shuffle of them.
bool write_hard_pairs(const std::filesystem::path& root, Rng& rng) {
    std::vector<std::string> unique =
        lines_within_limit([](std::size_t i) { return fmt::format("line {}", i); });
    std::vector<std::string> other;
    for (std::size_t i = 0; i < unique.size(); ++i) other.push_back(fmt::format("othr {}", i));
    std::vector<std::string> reversed(unique.rbegin(), unique.rend());
    std::vector<std::string> swapped = unique;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    auto letters = [&](std::size_t) { return std::string(1, rng.below(2) ? 'a' : 'b'); };
    std::vector<std::string> ab_old = lines_within_limit(letters);
    std::vector<std::string> ab_new = lines_within_limit(letters);
    std::vector<std::string> blank =
        lines_within_limit([&](std::size_t) { return std::string(rng.below(4) == 0 ? "x" : ""); });
    std::vector<std::string> blank_shuffled = blank;
    for (std::size_t i = blank_shuffled.size(); i > 1; --i)
        std::swap(blank_shuffled[i - 1], blank_shuffled[rng.below(i)]);
    const struct {
        const char* name;
        const std::vector<std::string>& old_lines;
        const std::vector<std::string>& new_lines;
    } pairs[] = {
        {"nocommon", unique, other},       {"reversed", unique, reversed},
        {"swapped", unique, swapped},      {"letters", ab_old, ab_new},
        {"blanks", blank, blank_shuffled},
    };
    for (const auto& p : pairs)
        if (!write_text(root / fmt::format("hard_{}_old.txt", p.name), join(p.old_lines)) ||
            !write_text(root / fmt::format("hard_{}_new.txt", p.name), join(p.new_lines)))
            return false;
    fmt::print("wrote 5 hard pairs to {}\n", root.string());
    return true;
}

} // namespace

int make_texts(const char* dir) {
    const std::filesystem::path root(dir);
    Rng rng{20240517};
    std::vector<std::string> vocab;
    for (int i = 0; i < 400; ++i) vocab.push_back(word(rng));

    // The base text: lines until just under 2 MiB.
    std::vector<std::string> base;
    std::size_t bytes = 0;
    for (;;) {
        std::string l = source_line(rng, vocab);
        if (bytes + l.size() + 1 > text_diff_max_bytes - 64) break;
        bytes += l.size() + 1;
        base.push_back(std::move(l));
    }

    // 1. One line in a hundred edited: changed in place, removed, or a new line before it.
    std::vector<std::string> edited;
    std::size_t edits = 0;
    for (const std::string& l : base) {
        if (rng.below(100) != 0) {
            edited.push_back(l);
            continue;
        }
        ++edits;
        switch (rng.below(5)) {
        case 0:
            break; // removed
        case 1:
            edited.push_back(source_line(rng, vocab));
            edited.push_back(l);
            break;
        default:
            edited.push_back(l + " " + vocab[rng.below(vocab.size())]);
            break;
        }
    }

    // The edits add a little to the text: the new side gives up lines at its end until it fits
    // the view's limit, so the pair is one the pane would show.
    std::size_t edited_bytes = 0;
    for (const std::string& l : edited) edited_bytes += l.size() + 1;
    while (edited_bytes > text_diff_max_bytes) {
        edited_bytes -= edited.back().size() + 1;
        edited.pop_back();
    }

    // 2. The same text in upper case: only lines without letters stay equal.
    std::string upper = join(base);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

    // 3. Lines drawn from five short ones, against a shuffle of the same lines.
    const char* five[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    std::vector<std::string> drawn;
    for (std::size_t i = 0; i < 76'000; ++i) drawn.push_back(five[rng.below(5)]);
    std::vector<std::string> shuffled = drawn;
    for (std::size_t i = shuffled.size(); i > 1; --i)
        std::swap(shuffled[i - 1], shuffled[rng.below(i)]);

    std::filesystem::create_directories(root);
    if (!write_hard_pairs(root, rng)) return 1;
    bool ok = write_text(root / "edit_old.txt", join(base)) &&
              write_text(root / "edit_new.txt", join(edited)) &&
              write_text(root / "upper_old.txt", join(base)) &&
              write_text(root / "upper_new.txt", upper) &&
              write_text(root / "shuffle_old.txt", join(drawn)) &&
              write_text(root / "shuffle_new.txt", join(shuffled));
    if (!ok) return 1;
    fmt::print("wrote 3 pairs to {}: {} lines of {} bytes ({} edited, {} bytes after), {} "
               "shuffled lines\n",
               root.string(), base.size(), bytes, edits, edited_bytes, drawn.size());
    return 0;
}

int run_linediff(int argc, char** args) {
    bool ignore_whitespace = false;
    std::vector<const char*> paths;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(args[i], "--ignore-whitespace") == 0)
            ignore_whitespace = true;
        else
            paths.push_back(args[i]);
    }
    if (paths.size() != 2) {
        std::fputs("usage: tarnwick_bench linediff OLD NEW [--ignore-whitespace]\n", stderr);
        return 2;
    }
    // Both files mapped read-only: the diff works on the mapped bytes, with no copy.
    std::string_view texts[2];
    for (std::size_t i = 0; i < 2; ++i) {
        std::optional<platform::ReadOnlyFile> file = platform::open_regular_file(paths[i]);
        struct stat st {};
        if (!file || fstat(file->fd(), &st) != 0) {
            fmt::print(stderr, "cannot open {}\n", paths[i]);
            return 1;
        }
        if (st.st_size == 0) continue;
        std::size_t size = static_cast<std::size_t>(st.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->fd(), 0);
        if (map == MAP_FAILED) {
            fmt::print(stderr, "cannot map {}\n", paths[i]);
            return 1;
        }
        texts[i] = std::string_view(static_cast<const char*>(map), size); // unmapped at exit
    }

    double start = platform::monotonic_seconds();
    LineDiffRows result = line_diff(texts[0], texts[1], ignore_whitespace);
    double seconds = platform::monotonic_seconds() - start;

    std::string out;
    std::size_t added = 0, removed = 0, same = 0;
    for (const DiffLine& row : result.rows) {
        char marker = ' ';
        if (row.kind == DiffLineKind::Insert)
            marker = '+', ++added;
        else if (row.kind == DiffLineKind::Delete)
            marker = '-', ++removed;
        else
            ++same;
        out += marker;
        out += '\t';
        if (row.old_line) out += std::to_string(*row.old_line);
        out += '\t';
        if (row.new_line) out += std::to_string(*row.new_line);
        out += '\t';
        for (const DiffSegment& s : row.segments) out += s.text;
        out += '\n';
    }
    out += fmt::format("rows={} added={} removed={} same={} truncated={} seconds={:.3f}\n",
                       result.rows.size(), added, removed, same, result.truncated ? 1 : 0, seconds);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

} // namespace twk::bench
