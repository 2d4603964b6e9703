// What the text diff pane draws, as values: the items with unchanged runs folded, the pane's
// rectangles, the overview strip's marks, view box and scroll target, and the texts and
// coloured runs of one row. Pure functions; any thread (the pane calls them every frame).
#pragma once

#include "base/color.hpp"
#include "base/types.hpp"
#include "compare/compare_types.hpp"
#include "compare/syntax.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// Unchanged rows shown on either side of a changed one while the pane shows changes only.
inline constexpr std::size_t diff_context_rows = 3;
// A row is a line of the monospace text style and this much more.
inline constexpr float diff_row_padding = 6;
inline constexpr float diff_strip_width = 16;
inline constexpr float diff_strip_gap = 6;
inline constexpr float diff_min_text_width = 50;
// Kept free below the rows of a truncated view for its "(diff truncated)" line.
inline constexpr float diff_truncated_room = 18;
inline constexpr float diff_mark_min_height = 2;
inline constexpr float diff_mark_inset = 2;
inline constexpr float diff_view_box_min_height = 10;

// One drawable line of the pane: a row of the view, or a run of hidden unchanged rows.
struct DiffPaneItem {
    enum class Kind : u8 { Row, Fold };
    Kind kind = Kind::Row;
    std::size_t value = 0; // Row: the row's index; Fold: how many rows it hides

    static constexpr DiffPaneItem row(std::size_t index) { return {Kind::Row, index}; }
    static constexpr DiffPaneItem fold(std::size_t count) { return {Kind::Fold, count}; }
    bool operator==(const DiffPaneItem&) const = default;
};

// Every row in order when `show_all_lines`; otherwise the rows within diff_context_rows of a
// changed one, each maximal run of the others as one fold. One pass over the rows.
std::vector<DiffPaneItem> diff_pane_items(const std::vector<DiffLine>& rows, bool show_all_lines);

// A rectangle in the toolkit's points.
struct PaneRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool operator==(const PaneRect&) const = default;
};

struct DiffPaneGeometry {
    PaneRect strip; // the overview strip at the right edge
    PaneRect rows;  // the scroll area; its width is the text width
    float row_height = 0;
    float content_height = 0; // all items at the row height
    bool operator==(const DiffPaneGeometry&) const = default;
};

// How the rest of the pane below its separator (`area`) is shared: a truncated view keeps
// diff_truncated_room free at the bottom; the strip takes the right diff_strip_width over the
// height left, the rows the width less the strip and the gap, but at least diff_min_text_width.
DiffPaneGeometry diff_pane_geometry(PaneRect area, bool truncated, float mono_line_height,
                                    std::size_t item_count);

// One mark of a changed row on the overview strip. Colours here are straight alpha, as the
// toolkit blends them.
struct StripMark {
    PaneRect rect;
    Rgba color;
    bool operator==(const StripMark&) const = default;
};

// A mark per added or removed row item at its share of the strip's height, at least
// diff_mark_min_height high, inset at both sides; folds take a share and get none.
std::vector<StripMark> overview_marks(const std::vector<DiffPaneItem>& items,
                                      const std::vector<DiffLine>& rows, PaneRect strip);

// The part of the content in view, across the whole strip; nothing when all of it fits.
std::optional<PaneRect> overview_view_box(PaneRect strip, float scroll_offset,
                                          float content_height);

// Where a press or drag at `pointer_y` on the strip scrolls the rows to.
float overview_scroll_target(PaneRect strip, float pointer_y, float content_height);

// "added", "removed" or "modified" (every other kind), and its colour.
std::string_view diff_kind_word(ChangeKind kind);
Rgba diff_kind_color(ChangeKind kind);

// "{size A}  ->  {size B}".
std::string diff_sizes_text(u64 size_a, u64 size_b);
// The line of a fold.
std::string diff_fold_text(std::size_t count);
// The two line numbers, each right-aligned in 6 characters (blank where absent), and a space.
std::string diff_gutter_text(const DiffLine& row);
// "+ ", "- " or two spaces.
std::string_view diff_marker_text(DiffLineKind kind);
// The marker's colour; nothing for a same row (which takes the muted text colour).
std::optional<Rgba> diff_marker_color(DiffLineKind kind);
// Straight-alpha backgrounds of a changed row and of its emphasized words; none for same rows.
std::optional<Rgba> diff_row_background(DiffLineKind kind);
std::optional<Rgba> diff_emphasis_background(DiffLineKind kind);

// The row's segments as one text.
std::string diff_row_text(const DiffLine& row);

// A piece of diff_row_text with one colour and one emphasis.
struct DiffTextRun {
    std::size_t start = 0; // byte offsets, end exclusive
    std::size_t end = 0;
    Rgba color;
    bool emphasized = false;
    bool operator==(const DiffTextRun&) const = default;
};

// The row's text cut into runs: by the syntax spans when the file has rules (else one run in
// `base`), each further cut wherever the emphasis of the segments changes. Runs cover the text
// in order without gaps; an empty text has none.
std::vector<DiffTextRun> diff_row_runs(const DiffLine& row, const std::optional<SyntaxRules>& rules,
                                       Rgba base, bool dark);

// A row's text is coloured and drawn up to this many bytes (cut back to a character boundary);
// a longer line ends there with "...". A pane is a few thousand points wide, so nothing of
// what fits on screen is lost, and a row costs the same however long its line.
inline constexpr std::size_t diff_row_drawn_bytes = 2048;

// What the pane draws of one row: the text and its runs (those of diff_row_runs over the text,
// and the "..." of a cut line in `base`, unemphasized).
struct DiffRowPaint {
    std::string text;
    std::vector<DiffTextRun> runs;
    bool operator==(const DiffRowPaint&) const = default;
};

// Reads only the first diff_row_drawn_bytes of the row's segments.
DiffRowPaint diff_row_paint(const DiffLine& row, const std::optional<SyntaxRules>& rules,
                            Rgba base, bool dark);

// The painted rows of one view, each made the first time it is drawn and kept while the rules
// and colours stay those it was made with (a change of theme makes them again). UI thread.
class DiffPaintCache {
public:
    const DiffRowPaint& row(const std::vector<DiffLine>& rows, std::size_t index,
                            const std::optional<SyntaxRules>& rules, Rgba base, bool dark);
    // How many rows were made since the cache was built, for tests.
    std::size_t made() const { return made_; }

private:
    std::optional<SyntaxRules> rules_;
    Rgba base_{};
    bool dark_ = false;
    std::vector<std::optional<DiffRowPaint>> rows_;
    std::size_t made_ = 0;
};

} // namespace twk
