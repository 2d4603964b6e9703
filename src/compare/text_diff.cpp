// Rows of a line diff (numbering, whitespace-insensitive blocks, the row cap) and the text diff
// view of one changed file read from two folders.
#include "compare/text_diff.hpp"

#include "base/utf8.hpp"
#include "compare/line_diff.hpp"
#include "core/paths.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"

#include <unicode/uchar.h>

namespace twk {

namespace {

std::string without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return std::string(line);
}

DiffLine plain_row(DiffLineKind kind, std::optional<u64> old_line, std::optional<u64> new_line,
                   std::string_view text) {
    return {kind, old_line, new_line, {{without_line_end(text), false}}};
}

bool same_without_whitespace(const LineDiff& d, const DiffOp& op) {
    if (op.old_len != op.new_len) return false;
    for (std::size_t i = 0; i < op.old_len; ++i)
        if (strip_whitespace(d.old_lines[op.old_start + i]) !=
            strip_whitespace(d.new_lines[op.new_start + i]))
            return false;
    return true;
}

enum class SideKind : u8 { Text, Binary, TooLarge };

struct Side {
    SideKind kind = SideKind::Text;
    std::string text;
};

// One copy of the file. The recorded size decides first; the read itself stops one byte past
// the limit, so a file that grew since the comparison is found too large without reading it
// whole. Not openable as a regular file, or a read error: empty text.
Side read_side(const std::filesystem::path& path, u64 recorded_size) {
    if (recorded_size > text_diff_max_bytes) return {SideKind::TooLarge, {}};
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file(path);
    if (!file) return {};
    // One byte more than recorded shows whether the file grew; only then read on, to one byte
    // past the limit, so a small file never costs a 2 MiB buffer.
    const std::size_t limit = static_cast<std::size_t>(text_diff_max_bytes) + 1;
    std::size_t want = static_cast<std::size_t>(recorded_size) + 1;
    std::string bytes(want, '\0');
    std::optional<std::size_t> got = platform::read_at(*file, 0, bytes.data(), want);
    if (!got) return {};
    std::size_t total = *got;
    if (total == want && want < limit) {
        bytes.resize(limit);
        std::optional<std::size_t> more =
            platform::read_at(*file, want, bytes.data() + want, limit - want);
        if (!more) return {};
        total += *more;
    }
    if (total > text_diff_max_bytes) return {SideKind::TooLarge, {}};
    bytes.resize(total);
    if (!is_valid_utf8(bytes)) return {SideKind::Binary, {}};
    return {SideKind::Text, std::move(bytes)};
}

} // namespace

std::string strip_whitespace(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t at = i;
        char32_t c = next_scalar(line, i);
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) out.append(line.substr(at, i - at));
    }
    return out;
}

LineDiffRows line_diff(std::string_view old_text, std::string_view new_text,
                       bool ignore_whitespace) {
    return line_diff(old_text, new_text, ignore_whitespace,
                     platform::monotonic_seconds() + emphasis_seconds);
}

LineDiffRows line_diff(std::string_view old_text, std::string_view new_text,
                       bool ignore_whitespace, double emphasis_deadline) {
    LineDiff d = diff_lines(old_text, new_text);
    LineDiffRows out;
    // True when no row may be added any more; the caller then stops with what it has.
    auto full = [&] {
        if (out.rows.size() < diff_row_cap) return false;
        out.truncated = true;
        return true;
    };
    for (const DiffOp& op : d.ops) {
        if (ignore_whitespace && op.tag == DiffTag::Replace && same_without_whitespace(d, op)) {
            for (std::size_t i = 0; i < op.old_len; ++i) {
                if (full()) return out;
                out.rows.push_back(plain_row(DiffLineKind::Equal, op.old_start + i + 1,
                                             op.new_start + i + 1, d.new_lines[op.new_start + i]));
            }
            continue;
        }
        switch (op.tag) {
        case DiffTag::Equal:
            for (std::size_t i = 0; i < op.old_len; ++i) {
                if (full()) return out;
                out.rows.push_back(plain_row(DiffLineKind::Equal, op.old_start + i + 1,
                                             op.new_start + i + 1, d.old_lines[op.old_start + i]));
            }
            continue;
        case DiffTag::Delete:
            for (std::size_t i = 0; i < op.old_len; ++i) {
                if (full()) return out;
                out.rows.push_back(plain_row(DiffLineKind::Delete, op.old_start + i + 1,
                                             std::nullopt, d.old_lines[op.old_start + i]));
            }
            continue;
        case DiffTag::Insert:
            for (std::size_t j = 0; j < op.new_len; ++j) {
                if (full()) return out;
                out.rows.push_back(plain_row(DiffLineKind::Insert, std::nullopt,
                                             op.new_start + j + 1, d.new_lines[op.new_start + j]));
            }
            continue;
        case DiffTag::Replace:
            break;
        }
        if (full()) return out; // no emphasis work for rows that would not be shown
        // One deadline for every block: once it has passed, a block is shown as it would be
        // without any matched word, plain, and its words are not even split.
        // A block that runs past the row cap is shown only in part, its inserted lines not at
        // all: its words would be matched for rows nobody sees, so it is shown plain too.
        const bool fits = op.old_len + op.new_len <= diff_row_cap - out.rows.size();
        std::vector<InlineChange> changes;
        if (fits && platform::monotonic_seconds() < emphasis_deadline) {
            changes = inline_changes(d, op, emphasis_deadline);
        } else {
            // One row more than fit, so the cap still sees that rows were left.
            const std::size_t wanted = diff_row_cap - out.rows.size() + 1;
            for (std::size_t i = 0; i < op.old_len && changes.size() < wanted; ++i)
                changes.push_back({ChangeTag::Delete, op.old_start + i, std::nullopt,
                                   {{false, d.old_lines[op.old_start + i]}}});
            for (std::size_t j = 0; j < op.new_len && changes.size() < wanted; ++j)
                changes.push_back({ChangeTag::Insert, std::nullopt, op.new_start + j,
                                   {{false, d.new_lines[op.new_start + j]}}});
        }
        for (InlineChange& c : changes) {
            if (full()) return out;
            DiffLine row;
            row.kind = c.tag == ChangeTag::Equal    ? DiffLineKind::Equal
                       : c.tag == ChangeTag::Delete ? DiffLineKind::Delete
                                                    : DiffLineKind::Insert;
            if (c.old_index) row.old_line = *c.old_index + 1;
            if (c.new_index) row.new_line = *c.new_index + 1;
            row.segments.reserve(c.pieces.size());
            for (const InlinePiece& p : c.pieces)
                row.segments.push_back({std::string(p.text), p.emphasized});
            // The line end lies wholly in the last piece (pieces are never empty, and a line
            // holds "\r" or "\n" only at its end), so this leaves none in the row.
            if (!row.segments.empty()) {
                row.segments.back().text = without_line_end(row.segments.back().text);
            }
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

TextDiffView build_text_diff_view(const std::filesystem::path& root_a,
                                  const std::filesystem::path& root_b, const FileDiffEntry& entry,
                                  bool ignore_whitespace) {
    Side old_side, new_side;
    if (entry.kind != ChangeKind::Added)
        old_side = read_side(join_slash_path(root_a, entry.path), entry.size_a);
    if (entry.kind != ChangeKind::Removed)
        new_side = read_side(join_slash_path(root_b, entry.path), entry.size_b);

    TextDiffView view;
    if (old_side.kind == SideKind::Binary || new_side.kind == SideKind::Binary) {
        view.note = "Binary file (no text diff)";
        return view;
    }
    if (old_side.kind == SideKind::TooLarge || new_side.kind == SideKind::TooLarge) {
        view.note = "File too large to show a text diff";
        return view;
    }
    LineDiffRows rows = line_diff(old_side.text, new_side.text, ignore_whitespace);
    view.rows = std::move(rows.rows);
    view.truncated = rows.truncated;
    if (entry.kind == ChangeKind::Removed)
        view.note = "Deleted file";
    else if (entry.kind == ChangeKind::Added)
        view.note = "New file";
    return view;
}

} // namespace twk
