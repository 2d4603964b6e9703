// The text diff pane's items, geometry, overview strip and row runs.
#include "compare/diff_pane.hpp"

#include "compare/differences.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

// Works in two passes: the first marks a window of rows around each change, the second turns the
// marks into items. Windows may overlap, so changes at rows 5 and 9 show rows 2 to 12 without a
// fold between them, while changes at 5 and 13 leave row 9 alone as a fold of 1. Rows that are all
// equal give a single fold, and no rows give no items.
std::vector<DiffPaneItem> diff_pane_items(const std::vector<DiffLine>& rows, bool show_all_lines) {
    std::vector<DiffPaneItem> items;
    const std::size_t n = rows.size();
    if (show_all_lines) {
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(DiffPaneItem::row(i));
        return items;
    }
    std::vector<bool> visible(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (rows[i].kind == DiffLineKind::Equal) continue;
        // The indices are unsigned, so near the top the subtraction would wrap to a huge start and
        // mark nothing. The end is exclusive, hence the + 1.
        const std::size_t from = i >= diff_context_rows ? i - diff_context_rows : 0;
        const std::size_t to = std::min(n, i + diff_context_rows + 1);
        for (std::size_t k = from; k < to; ++k) visible[k] = true;
    }
    std::size_t hidden = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!visible[i]) {
            ++hidden;
            continue;
        }
        // A fold is emitted only when the next visible row ends the run, which keeps it in front
        // of that row.
        if (hidden > 0) items.push_back(DiffPaneItem::fold(hidden));
        hidden = 0;
        items.push_back(DiffPaneItem::row(i));
    }
    // Hidden rows at the end have no visible row after them to emit their fold.
    if (hidden > 0) items.push_back(DiffPaneItem::fold(hidden));
    return items;
}

DiffPaneGeometry diff_pane_geometry(PaneRect area, bool truncated, float mono_line_height,
                                    std::size_t item_count) {
    DiffPaneGeometry g;
    // Clamped so that a truncated pane lower than the reserved room gets height zero, not a
    // negative one.
    const float h = std::max(area.height() - (truncated ? diff_truncated_room : 0.0f), 0.0f);
    g.strip = {area.x1 - diff_strip_width, area.y0, area.x1, area.y0 + h};
    const float text_width =
        std::max(area.width() - diff_strip_width - diff_strip_gap, diff_min_text_width);
    g.rows = {area.x0, area.y0, area.x0 + text_width, area.y0 + h};
    g.row_height = mono_line_height + diff_row_padding;
    g.content_height = g.row_height * static_cast<float>(item_count);
    return g;
}

std::vector<StripMark> overview_marks(const std::vector<DiffPaneItem>& items,
                                      const std::vector<DiffLine>& rows, PaneRect strip) {
    std::vector<StripMark> marks;
    // At least 1, so an empty item list does not divide by zero.
    const float n = static_cast<float>(std::max<std::size_t>(items.size(), 1));
    const float h = strip.height();
    // With 400 items on a strip 200 high, a share is 0.5 and the mark is raised to 2.
    const float mark_height = std::max(h / n, diff_mark_min_height);
    for (std::size_t p = 0; p < items.size(); ++p) {
        const DiffPaneItem& item = items[p];
        if (item.kind != DiffPaneItem::Kind::Row || item.value >= rows.size()) continue;
        const std::optional<Rgba> color = diff_marker_color(rows[item.value].kind);
        if (!color) continue;
        // Placed by position among the items, not by row index, so that marks agree with the
        // folded content, whose height also counts items.
        const float top = strip.y0 + static_cast<float>(p) / n * h;
        marks.push_back(
            {{strip.x0 + diff_mark_inset, top, strip.x1 - diff_mark_inset, top + mark_height},
             *color});
    }
    return marks;
}

std::optional<PaneRect> overview_view_box(PaneRect strip, float scroll_offset,
                                          float content_height) {
    const float h = strip.height();
    // Past this check the content height is positive, so the divisions below are sound.
    if (content_height <= h || content_height <= 0) return std::nullopt;
    const float top = strip.y0 + scroll_offset / content_height * h;
    // A strip 200 high over content of 1000 at offset 400 gives a box 40 high starting 80 down;
    // content of 10000 would give 4, raised to the minimum.
    const float height = std::max(h / content_height * h, diff_view_box_min_height);
    return PaneRect{strip.x0, top, strip.x1, top + height};
}

float overview_scroll_target(PaneRect strip, float pointer_y, float content_height) {
    const float h = strip.height();
    // A drag can leave the strip, so the share is clamped; the lower bound of 1 avoids dividing by
    // a zero height.
    const float f = std::clamp((pointer_y - strip.y0) / std::max(h, 1.0f), 0.0f, 1.0f);
    // Scaled to the largest scroll offset, not the content height: the middle of a strip 200 high
    // over content of 1000 gives 400. Content that fits gives 0.
    return f * std::max(content_height - h, 0.0f);
}

std::string_view diff_kind_word(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "added";
    case ChangeKind::Removed:
        return "removed";
    case ChangeKind::Same:
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
    case ChangeKind::Modified:
        break;
    }
    return "modified";
}

// Groups the kinds as diff_kind_word does; change both together, or word and colour disagree.
Rgba diff_kind_color(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return side_b_colour;
    case ChangeKind::Removed:
        return side_a_colour;
    case ChangeKind::Same:
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
    case ChangeKind::Modified:
        break;
    }
    return differs_colour;
}

std::string diff_sizes_text(u64 size_a, u64 size_b) {
    return fmt::format("{}  ->  {}", size_text(size_a), size_text(size_b));
}

std::string diff_fold_text(std::size_t count) {
    return fmt::format("            {} unchanged lines  (click to show all)", count);
}

// An absent number becomes an empty text that is still padded, so the gutter stays 14 characters
// wide as long as the numbers have at most six digits.
std::string diff_gutter_text(const DiffLine& row) {
    auto number = [](const std::optional<u64>& n) { return n ? fmt::format("{}", *n) : ""; };
    return fmt::format("{:>6} {:>6} ", number(row.old_line), number(row.new_line));
}

// Each marker is two characters wide, so the texts of all rows start in the same column.
std::string_view diff_marker_text(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::Insert:
        return "+ ";
    case DiffLineKind::Delete:
        return "- ";
    case DiffLineKind::Equal:
        break;
    }
    return "  ";
}

// overview_marks relies on the empty result to leave out unchanged rows.
std::optional<Rgba> diff_marker_color(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::Insert:
        return side_b_colour;
    case DiffLineKind::Delete:
        return side_a_colour;
    case DiffLineKind::Equal:
        break;
    }
    return std::nullopt;
}

std::optional<Rgba> diff_row_background(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::Insert:
        return Rgba{90, 195, 120, 34};
    case DiffLineKind::Delete:
        return Rgba{210, 90, 90, 44};
    case DiffLineKind::Equal:
        break;
    }
    return std::nullopt;
}

std::optional<Rgba> diff_emphasis_background(DiffLineKind kind) {
    switch (kind) {
    case DiffLineKind::Insert:
        return Rgba{90, 200, 120, 92};
    case DiffLineKind::Delete:
        return Rgba{215, 90, 90, 104};
    case DiffLineKind::Equal:
        break;
    }
    return std::nullopt;
}

std::string diff_row_text(const DiffLine& row) {
    std::size_t size = 0;
    for (const DiffSegment& s : row.segments) size += s.text.size();
    std::string text;
    text.reserve(size);
    for (const DiffSegment& s : row.segments) text += s.text;
    return text;
}

namespace {

// The runs of `text`, the first bytes of the row's segments (all of them, or a cut prefix).
std::vector<DiffTextRun> runs_of(std::string_view text, const DiffLine& row,
                                 const std::optional<SyntaxRules>& rules, Rgba base, bool dark) {
    // Offsets are counted from the row's segments, so the text must be a prefix of their
    // concatenation.
    std::vector<DiffTextRun> runs;
    if (text.empty()) return runs;
    std::vector<SyntaxSpan> spans;
    if (rules) spans = syntax_spans(text, *rules, base, dark);
    // One span over the whole text gives the merge below something to cut when there is no
    // colouring.
    if (spans.empty()) spans.push_back({0, text.size(), base});

    // The emphasis as ranges of the text, neighbours of equal emphasis joined; then every
    // boundary of a colour span or of an emphasis range starts a run.
    struct Range {
        // Only the end is kept; a range starts where the previous one ended, the first at 0.
        std::size_t end;
        bool emphasized;
    };
    std::vector<Range> emphasis;
    std::size_t offset = 0;
    for (const DiffSegment& s : row.segments) {
        // Skipping empty segments lets equal neighbours on either side of one still join.
        if (s.text.empty()) continue;
        if (offset >= text.size()) break;
        offset = std::min(offset + s.text.size(), text.size());
        if (!emphasis.empty() && emphasis.back().emphasized == s.emphasized)
            emphasis.back().end = offset;
        else
            emphasis.push_back({offset, s.emphasized});
    }
    // Both lists are in order, so the emphasis index only moves forward. Spans 0-5 and 5-9 with
    // emphasis ends 3, 7 and 9 give runs 0-3, 3-5, 5-7 and 7-9. The index stays in range because
    // the last emphasis range ends at the text's size, which no span may exceed.
    std::size_t e = 0;
    for (const SyntaxSpan& span : spans) {
        std::size_t at = span.start;
        while (at < span.end) {
            while (emphasis[e].end <= at) ++e;
            const std::size_t end = std::min(span.end, emphasis[e].end);
            runs.push_back({at, end, span.color, emphasis[e].emphasized});
            at = end;
        }
    }
    return runs;
}

} // namespace

std::vector<DiffTextRun> diff_row_runs(const DiffLine& row, const std::optional<SyntaxRules>& rules,
                                       Rgba base, bool dark) {
    return runs_of(diff_row_text(row), row, rules, base, dark);
}

DiffRowPaint diff_row_paint(const DiffLine& row, const std::optional<SyntaxRules>& rules,
                            Rgba base, bool dark) {
    DiffRowPaint paint;
    bool cut = false;
    for (const DiffSegment& s : row.segments) {
        // Cannot wrap, since only text that fits the remaining room is ever added.
        const std::size_t room = diff_row_drawn_bytes - paint.text.size();
        if (s.text.size() <= room) {
            paint.text += s.text;
            continue;
        }
        // Back to the start of the character that would be split.
        std::size_t take = room;
        while (take > 0 && (static_cast<unsigned char>(s.text[take]) & 0xC0) == 0x80) --take;
        // UTF-8 continuation bytes have the top bits 10, so a two-byte character at offsets 2047
        // and 2048 is dropped whole and 2047 bytes remain.
        paint.text.append(s.text, 0, take);
        cut = true;
        break;
    }
    // Must precede the dots: they belong to no segment, so no emphasis range would cover them.
    paint.runs = runs_of(paint.text, row, rules, base, dark);
    if (cut) {
        const std::size_t at = paint.text.size();
        paint.text += "...";
        paint.runs.push_back({at, paint.text.size(), base, false});
    }
    return paint;
}

const DiffRowPaint& DiffPaintCache::row(const std::vector<DiffLine>& rows, std::size_t index,
                                        const std::optional<SyntaxRules>& rules, Rgba base,
                                        bool dark) {
    // Row contents are not compared, only their number, so a cache must stay with one set of rows.
    if (rows_.size() != rows.size() || rules_ != rules || base_ != base || dark_ != dark) {
        rows_.assign(rows.size(), std::nullopt);
        rules_ = rules;
        base_ = base;
        dark_ = dark;
    }
    // The slots are sized for all rows at once, so painting another row does not move this one;
    // the returned reference holds until a change of key clears them. The index must be below the
    // row count.
    std::optional<DiffRowPaint>& slot = rows_[index];
    if (!slot) {
        slot = diff_row_paint(rows[index], rules, base, dark);
        // Not reset when the slots are cleared, so five rows drawn under two themes count as ten.
        ++made_;
    }
    return *slot;
}

} // namespace twk
