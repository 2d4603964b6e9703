// What the project page shows of a project, worked out from the Project alone: the order the
// versions are listed in, the lanes of the version graph, each version's buttons, status chips
// and texts, and the version the toolbar saves. Pure; any thread (the page calls it on the UI
// thread every frame, so everything here is linear or n log n in the number of versions).
#pragma once

#include "base/color.hpp"
#include "base/types.hpp"
#include "projects/lineage.hpp"
#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace twk {

// [SECTION] relations (VersionRelations: projects/lineage.hpp)

// The order the page lists the versions in: the newest line first, every version after all of
// its children, then the versions on a parent cycle in index order.
std::vector<std::size_t> version_display_order(const Project& project);
std::vector<std::size_t> version_display_order(const Project& project,
                                               const VersionRelations& rel);

// The version "Save current version" saves: the first lineage head in display order that is
// marked current, else the first lineage head in display order.
std::optional<std::size_t> first_current_version(const Project& project,
                                                 const std::vector<std::size_t>& order,
                                                 const VersionRelations& rel);

// [SECTION] graph lanes

// One row of the version graph. A lane past the end of either copy is free: trailing free lanes
// are left out, so rows below a burst of lanes stay short.
struct GraphRow {
    std::vector<std::optional<std::size_t>> lanes_above; // what each lane leads to before the row
    std::vector<std::optional<std::size_t>> lanes_below; // and after it
    std::size_t index = 0;                               // the version drawn
    std::size_t lane = 0;                                // the lane of its node
    bool operator==(const GraphRow&) const = default;
};

struct GraphLayout {
    std::vector<GraphRow> rows; // one per version, in display order
    std::size_t lanes = 0;      // the greatest number of lanes of any row
};

// The lanes, one row per version of `order`. A line starting afresh takes a free lane that its
// own lineage used before, else a new one at the right: lineages never share a column.
GraphLayout graph_layout(const Project& project, const VersionRelations& rel,
                         const std::vector<std::size_t>& order);

inline constexpr float graph_lane_width = 18;
inline constexpr float graph_left_margin = 16;
inline constexpr float graph_row_height = 30;
inline constexpr float graph_node_radius = 5;
inline constexpr float graph_line_width = 2;
// (lanes, at least 1) x 18 + 16 + 8.
float graph_column_width(std::size_t lanes);
// The x of lane k from the row's left edge.
float graph_lane_x(std::size_t lane);
Rgba lane_color(std::size_t lane);

// [SECTION] chips

struct Chip {
    std::string text;
    Rgba color;
    std::string_view hover;
    bool operator==(const Chip&) const = default;
};

// `s` with "A" to "Z" turned into lower case; every other byte as it is.
std::string ascii_lower(std::string_view s);

// The patch_base names of the patched versions, ASCII-lowered: "patch base" is a look-up.
std::unordered_set<std::string> patch_base_names(const Project& project);

// The chips of version i in their order: "current", "origin", "archived", "patch",
// "patch base", then "[tag]" with the trimmed tag.
std::vector<Chip> version_chips(const Project& project, std::size_t i,
                                const VersionRelations& rel,
                                const std::unordered_set<std::string>& patch_bases);

// The colour of a free tag by the first key word it holds (ASCII case ignored): red for
// breakage, amber for work in progress, green for releases, else grey.
Rgba tag_color(std::string_view tag);

// [SECTION] texts

// The display_name when it is not blank, else the dir_name.
const std::string& shown_name(const Version& v);

// The time a version's age counts from: its mtime, else its scanned time; nothing when both
// are 0.
std::optional<u64> version_time(const Version& v);

// The graph row's "· {size} · {files} files"; `stored` is the stored file's size of an
// archived or patched version, shown as "{stored} (of {size})".
std::string graph_size_text(const Version& v, u64 stored);

// The graph row's "· {} ago", or nothing without a time.
std::optional<std::string> graph_age_text(const Version& v, u64 now);

// A description as the rows show it, on their one line: its lines (the Edit window's field
// takes several) trimmed and joined by one blank, the blank ones left out.
std::string description_line(std::string_view description);

// The description's line (description_line) cut to 40 characters, or nothing when it is blank.
std::optional<std::string> short_description(const Version& v);

struct ComparisonText {
    std::string text;
    std::optional<Rgba> color; // nothing: the palette's muted text colour
    bool operator==(const ComparisonText&) const = default;
};

// The change from `parent` to `version`: "+1.50 MB, +12 files", "-300 B", "+2 files", or
// "same size" (muted); coloured by the size change alone.
ComparisonText version_comparison_text(const Version& parent, const Version& version);

// The list's line about the parent: "first version (no parent)" (plain) without one, else
// "parent {}:  {}" or "vs {}:  {}" with the parent's name and the comparison, in its colour.
ComparisonText parent_line(const Project& project, std::size_t i, const ParentLink& link);

// The toolbar hint by the number of ticked versions.
std::string_view tick_hint(std::size_t ticked);

// "{folder}  ·  engine: {}  ·  {} version(s)  ·  {} total".
std::string project_summary_line(const Project& project, const std::filesystem::path& folder,
                                 u64 total_stored);

// The finding-changes page's counters: "{files} files · {size} · {rate} files/s", the rate 0
// until more than a tenth of a second has passed.
std::string finding_changes_text(u64 files, u64 bytes, double elapsed);

// [SECTION] version buttons

enum class VersionCommand : u8 {
    Edit,
    Extract,
    Restore,
    Archive,
    Changes,
    Patch,
    Branch,
    Save,
    Compare,
    Reveal,
    Open,
};

// Whether the command starts a project job (greyed while one runs).
bool starts_project_job(VersionCommand command);

enum class ButtonPlace : u8 { Graph, List };

struct VersionButton {
    std::string_view label;
    std::string_view hover; // as written; the view shows it in the host's words
    bool enabled = true;
    VersionCommand command = VersionCommand::Edit;
    std::size_t version = 0;     // the version the command is for
    std::size_t parent = 0;      // Compare: side A (the version is side B)
    std::filesystem::path path;  // Reveal: the folder or the stored file; Open: the folder
    bool operator==(const VersionButton&) const = default;
};

// Version i's buttons, rightmost first. A stored version (archived wins over patched) has its
// stored file's buttons and reveals that file; a folder version has Archive, Patch, Branch,
// Save (heads only), Compare and Changes (greyed without a parent), Reveal and Open. A name
// project.json gives that is no plain child of the folder gets no Reveal and no Open.
std::vector<VersionButton> version_buttons(const Project& project,
                                           const std::filesystem::path& folder, std::size_t i,
                                           const ParentLink& link, bool is_head,
                                           ButtonPlace place);

// The two sides "Compare selected" compares: the ticked version that the other descends from
// (through effective parents) as A, else the lower index as A.
std::pair<std::size_t, std::size_t> compare_sides(const Project& project, std::size_t x,
                                                  std::size_t y);

// [SECTION] the frame's model

// Everything the page works out of the project: once when the page is set (or once per frame
// for a page made otherwise).
struct ProjectPageModel {
    VersionRelations rel;
    std::vector<std::size_t> order;
    GraphLayout graph;
    std::vector<ParentLink> links; // by version index
    std::unordered_set<std::string> patch_bases;
    std::optional<std::size_t> save_target;
};
ProjectPageModel project_page_model(const Project& project);

} // namespace twk
