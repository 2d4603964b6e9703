// Texts of the duplicate finder's views.
#include "dups/dup_texts.hpp"

#include "core/paths.hpp"
#include "core/progress.hpp"
#include "core/text.hpp"
#include "dups/dup_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace twk {

namespace {

std::string duration(float seconds) {
    return elapsed_text(whole_seconds(seconds));
}

// A rate as a whole number, saturating.
u64 whole_rate(u64 amount, float seconds) {
    const double r = static_cast<double>(amount) / static_cast<double>(seconds);
    // The negated test also catches NaN, which 0 / 0 gives; a plain r <= 0 would let it through to
    // the cast.
    if (!(r > 0)) return 0;
    // The bound is 2^64, the first double too large for u64; casting it or anything above would be
    // undefined. Infinity, from a nonzero amount over zero seconds, ends here too.
    if (r >= 18446744073709551616.0) return std::numeric_limits<u64>::max();
    return static_cast<u64>(r);
}

u64 saturating_add(u64 a, u64 b) {
    // Comparing with max - b cannot wrap, whereas testing a + b after the addition would look at a
    // sum that had already wrapped.
    return a > std::numeric_limits<u64>::max() - b ? std::numeric_limits<u64>::max() : a + b;
}

} // namespace

std::vector<std::string> dup_scope_lines(const std::vector<std::filesystem::path>* locations,
                                         const std::filesystem::path& root) {
    std::vector<std::string> out;
    // A null pointer selects the single-root form. An empty list is not null: it gives the heading
    // "in 0 locations:" with no lines below it.
    if (!locations) {
        out.push_back(
            fmt::format("in  {}", ellipsize_start(path_text(root), dup_scope_root_chars)));
        return out;
    }
    out.push_back(fmt::format("in {} locations:", locations->size()));
    for (const std::filesystem::path& l : *locations)
        out.push_back(fmt::format("  {}", ellipsize_start(path_text(l), dup_scope_location_chars)));
    return out;
}

std::string dup_panel_phase_text(u64 phase, u64 checked, u64 total) {
    // The number is the one DupProgress::phase holds, so 3 and every later stage share the default
    // branch. A new stage placed before 3 would need its own case and would shift the ones after
    // it.
    switch (phase) {
    case 0:
        return "Grouping files by size...";
    case 1:
        return fmt::format("Quick-scanning {} / {} candidates", format_thousands(checked),
                           format_thousands(total));
    case 2:
        return fmt::format("Reading & comparing {} / {} files", format_thousands(checked),
                           format_thousands(total));
    default:
        // The folder and near-duplicate stages: the counters keep the folder stage's values.
        if (total == 0) return "Checking folders...";
        return fmt::format("Checking folders {} / {}", format_thousands(checked),
                           format_thousands(total));
    }
}

std::optional<float> dup_panel_fraction(u64 phase, u64 checked, u64 total) {
    // A total of 0 has to leave here, before the division below. With 12 checked of 10 the
    // quotient is 1.2, which the cap turns into 1.
    if (phase == 0 || total == 0) return std::nullopt;
    // The counters are read one by one while the job runs: checked may pass total for a moment.
    return std::min(static_cast<float>(checked) / static_cast<float>(total), 1.0f);
}

std::optional<std::string> dup_panel_estimate(float fraction, float elapsed) {
    // The lower bound keeps the divisor below away from 0, and early fractions would make the
    // estimate jump. Written as a negated range, the test turns NaN away as well.
    if (!(fraction > 0.03f && fraction < 0.999f)) return std::nullopt;
    // Assumes the rest runs at the average pace so far: a quarter done after 30 seconds gives 0.75
    // * 30 / 0.25, so 90 seconds left.
    return fmt::format("about {} left", duration((1.0f - fraction) * elapsed / fraction));
}

std::string dup_read_line(u64 bytes_read, float elapsed) {
    if (bytes_read == 0) return fmt::format("elapsed {}", duration(elapsed));
    // The threshold keeps a zero or negative time out of the division and hides the wild rates of
    // the first moments. 10,000,000 bytes in 4 seconds give 2,500,000 per second.
    const u64 rate = elapsed > 0.2f ? whole_rate(bytes_read, elapsed) : 0;
    return fmt::format("Read {} \u00b7 {}/s \u00b7 elapsed {}", size_text(bytes_read),
                       size_text(rate), duration(elapsed));
}

std::string dup_found_so_far(u64 groups, u64 reclaimable) {
    return fmt::format("Found {} duplicate set(s) so far  \u00b7  ~{}", format_thousands(groups),
                       size_text(reclaimable));
}

DupFindRow dup_find_row(const DupFind& find) {
    // The bytes are shown as stored, since record_find has already left one copy out: three copies
    // of 100 bytes read "3x" with 200 bytes.
    return {.glyph = find.is_folder ? "\U0001F4C1" : "\U0001F4C4",
            .copies = fmt::format("{}x", find.copies),
            .name = ellipsize_end(find.name, dup_find_name_chars),
            .bytes = size_text(find.bytes)};
}

DupSummary dup_summary(const DupReport& report, u64 min_bytes) {
    const std::size_t files = report.file_groups.size();
    const std::size_t folders = report.folder_groups.size();
    const std::size_t near = report.near_pairs.size();
    DupSummary s;
    // Near-duplicate pairs alone count as something found, although they add nothing to the
    // reclaimable sum in the headline.
    if (files + folders + near == 0) {
        // With a minimum of 0 no file was left out for its size, so the note about skipped files
        // is dropped.
        s.nothing = min_bytes == 0
                        ? fmt::format("No duplicates among {} files.", report.files_scanned)
                        : fmt::format("No duplicates among {} files (those under {} are skipped).",
                                      report.files_scanned, min_size_label(min_bytes));
        return s;
    }
    s.headline = fmt::format(
        "{} reclaimable",
        size_text(saturating_add(report.files_reclaimable, report.folders_reclaimable)));
    // Kinds that did not occur add no part, so the line never shows a zero count. The order is
    // fixed: near-duplicates, folders, files.
    std::vector<std::string> parts;
    if (near != 0) parts.push_back(fmt::format("{} near-duplicate project(s)", near));
    if (folders != 0)
        parts.push_back(fmt::format("{} folder group(s)  \u00b7  {}", folders,
                                    size_text(report.folders_reclaimable)));
    if (files != 0)
        parts.push_back(fmt::format("{} file group(s)  \u00b7  {}", files,
                                    size_text(report.files_reclaimable)));
    std::string counts;
    // The separator depends on what is already in the line, so the first part gets none whichever
    // kind it is.
    for (const std::string& part : parts) counts += (counts.empty() ? "" : "      ") + part;
    s.counts = std::move(counts);
    s.from =
        fmt::format("From {} files. The recommended copy to keep is marked.", report.files_scanned);
    // The note speaks of "the folders above", so it needs at least one folder group besides a
    // nonzero count.
    if (folders != 0 && report.groups_inside_folders != 0)
        s.inside = fmt::format(
            "{} file group(s) sit inside the folders above, so they aren't listed again.",
            report.groups_inside_folders);
    return s;
}

std::string near_pair_title(float similarity) {
    // Rounded to a whole percent, so 0.996 reads 100%. The share is of the smaller side's files,
    // so even a true 100% can stand beside items found only in the larger folder.
    return fmt::format("\u27F3  {:.0f}% similar", 100.0f * similarity);
}

std::string near_pair_counts(const NearDupPair& pair) {
    // The four numbers need not add up to a file count, because a whole folder on one side counts
    // as one item.
    return fmt::format("same {}  \u00b7  changed {}  \u00b7  only A {}  \u00b7  only B {}",
                       pair.same, pair.changed, pair.only_a, pair.only_b);
}

std::string folder_group_title(const DupFolderGroup& group) {
    return fmt::format("\U0001F4C1  {} copies", group.members.size());
}

std::string folder_group_details(const DupFolderGroup& group) {
    // Size and file count describe one copy, while the reclaimable bytes cover all copies but one:
    // three copies of 5 MB read 5 MB each and 10 MB reclaimable.
    return fmt::format("\u00b7  {} each  \u00b7  {} files  \u00b7  {} reclaimable",
                       size_text(group.size), group.file_count, size_text(group.reclaimable));
}

std::string file_group_title(const DupFileGroup& group) {
    return fmt::format("{} copies", group.members.size());
}

std::string file_group_details(const DupFileGroup& group) {
    return fmt::format("\u00b7  {} each  \u00b7  {} reclaimable", size_text(group.size),
                       size_text(group.reclaimable));
}

std::string indexing_step_line(std::size_t done, std::size_t locations) {
    return fmt::format("Step 1 of 2  \u00b7  indexing files in {} / {} locations", done, locations);
}

std::string location_row_status(bool finished, u64 files, u64 bytes) {
    // A finished location drops its counters, whatever they reached.
    if (finished) return "done";
    return fmt::format("{} files \u00b7 {}", format_thousands(files), size_text(bytes));
}

IndexingFigures indexing_figures(u64 total, u64 bytes, u64 files, float elapsed) {
    IndexingFigures f;
    if (total > 0) {
        // The scanned bytes can exceed the drives' used space, so the quotient is capped: 150 of
        // 100 gives 1.5, shown as 0.999. The cap also keeps 1 - p above 0 in the estimate.
        const float p = std::min(static_cast<float>(bytes) / static_cast<float>(total), 0.999f);
        f.fraction = p;
        // Below this share the estimate would swing widely, and p may be 0, which the formula
        // divides by. At 0.2 after 20 seconds it gives 0.8 * 20 / 0.2, so 80 seconds.
        if (p > 0.02f)
            f.estimate =
                fmt::format("about {} left for this step", duration((1.0f - p) * elapsed / p));
    }
    // During the first tenth of a second the rate stays 0, which also avoids dividing by zero. 500
    // files in 4 seconds read 125 files/s.
    const double rate =
        elapsed > 0.1f ? static_cast<double>(files) / static_cast<double>(elapsed) : 0.0;
    // Filled with or without a total, so the page has figures to show even while the bar is
    // endless.
    f.stats = fmt::format("{} files  \u00b7  {}  \u00b7  {:.0f} files/s  \u00b7  {} elapsed",
                          format_thousands(files), size_text(bytes), rate, duration(elapsed));
    return f;
}

std::string comparing_step_line(std::size_t locations) {
    return fmt::format("Step 2 of 2  \u00b7  comparing file contents across {} location(s)",
                       locations);
}

std::array<std::string, 3> comparing_lines(float index_seconds) {
    // One sentence runs on across the entries, broken by hand to fit the page, so rewording one
    // line usually means moving words between all three.
    return {fmt::format("Indexed in {:.1f}s. This step reads same-size files to confirm exact "
                        "matches, so it",
                        index_seconds),
            "can take a while on large drives. Live progress and results are in the",
            "Duplicates panel on the right."};
}

} // namespace twk
