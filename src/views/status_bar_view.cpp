// Status bar: live scan progress, or what the pointer rests on, or how to use the chart.
#include "compare/differences.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/host_texts.hpp"
#include "views/views.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace twk {

// Turns the page and the hovered item into one line, which status_bar then draws as an optional
// spinner, a main text and a weaker hint. The first matching case wins: running work comes before
// everything, so hovering does not hide progress, while the warnings about unread folders give way
// to a hovered item. The progress counters are atomics loaded one by one, so the file and byte
// counts may stem from slightly different moments.
StatusLine status_line(const Page& page, const std::optional<HoveredItem>& hovered) {
    if (auto* s = std::get_if<page::Scanning>(&page)) {
        return {true,
                fmt::format("Scanning...  {} files,  {} so far", s->progress->files.load(),
                            size_text(s->progress->bytes.load())),
                ""};
    }
    // A scan view without a rescan falls through to the cases further down.
    if (auto* v = std::get_if<page::ScanView>(&page); v && v->rescan) {
        u64 files = v->rescan->progress->files.load();
        u64 bytes = v->rescan->progress->bytes.load();
        std::string suffix;
        if (v->rescan->expected_bytes) {
            // At least 1, so an expected size of zero does not divide by zero.
            float e = static_cast<float>(std::max<u64>(*v->rescan->expected_bytes, 1));
            // The expected size is only an estimate. With 200 GB expected, 50 GB read shows 25%,
            // and 250 GB would give 125% but is held at 99%, so a running rescan never claims to
            // be complete.
            float pct = std::min(static_cast<float>(bytes) / e * 100.0f, 99.0f);
            suffix = fmt::format("  \u00b7  {:.0f}%", pct);
        }
        return {true,
                fmt::format("Showing cached scan, rescanning...  {} files,  {} so far{}", files,
                            size_text(bytes), suffix),
                ""};
    }
    if (auto* c = std::get_if<page::Comparing>(&page)) {
        // Both sides are summed, so the totals do not restart when the letter below changes from A
        // to B: 1000 files in A and 200 so far in B show as 1200.
        u64 files = c->progress_a->files.load() + c->progress_b->files.load();
        u64 bytes = c->progress_a->bytes.load() + c->progress_b->bytes.load();
        return {true,
                fmt::format("Comparing... scanning {}  \u00b7  {} files,  {} so far",
                            c->progress_a->done.load() ? "B" : "A", files, size_text(bytes)),
                ""};
    }
    if (auto* v = std::get_if<page::ScanView>(&page); v && !hovered && v->out_of_descriptors) {
        // A smaller tree than the disk holds must not pass for the whole.
        const u64 n = v->out_of_descriptors;
        return {false,
                fmt::format("The scan ran out of open files: {} {} could not be opened and {} "
                            "missing from the sizes.",
                            format_thousands(n), n == 1 ? "folder" : "folders",
                            n == 1 ? "is" : "are"),
                platform::host_words(host_text::chart_usage)};
    }
    if (auto* v = std::get_if<page::CompareView>(&page); v && !hovered) {
        // What could not be compared stays in sight while the pointer rests on nothing.
        std::vector<std::string> lines = unreadable_lines(v->changes);
        // With nothing unreadable, the plain usage hint below is shown instead.
        if (!lines.empty())
            return {false, fmt::format("{}", fmt::join(lines, "  \u00b7  ")),
                    platform::host_words(host_text::chart_usage)};
    }
    // Past this check `hovered` holds an item, which the last return relies on.
    if (!hovered) {
        return {false, "", platform::host_words(host_text::chart_usage)};
    }
    return {false,
            fmt::format("{}  {}  \u00b7  {}", hovered->is_dir ? "\U0001F4C1" : "\U0001F4C4",
                        hovered->name, size_text(hovered->size)),
            platform::host_words(host_text::hovered_usage)};
}

void status_bar(const Page& page, const std::optional<HoveredItem>& hovered) {
    StatusLine line = status_line(page, hovered);
    ui::space(2);
    if (line.spinner) {
        ui::spinner();
        ui::same_line();
    }
    if (!line.text.empty()) {
        ui::label(line.text);
        // Joins the hint to the text only when both exist; a hint without text starts its own line
        // at the left.
        if (!line.weak_text.empty()) ui::same_line();
    }
    if (!line.weak_text.empty()) ui::weak(line.weak_text);
    ui::space(2);
}

} // namespace twk
