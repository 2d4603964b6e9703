// The project page's logic, over the relations of all versions built once per change of the
// project.
#include "projects/project_page.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "projects/lineage.hpp"
#include "projects/project_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <queue>
#include <unordered_map>

namespace twk {

namespace {

// Works out what the project page shows of a project: the order of its versions, the graph's
// lanes, chips, texts and the buttons of each version. project_page_model ties it together: the
// relations come first, the display order is made from them, and the lanes from both. Versions are
// passed around as positions in project.versions, so a model fits only the project it was built
// from and must be rebuilt once the versions change. Buttons only describe a command with its
// version and path; nothing is carried out here.
bool stored(const Version& v) { return v.archived || v.patched; }

// Only the tail may go: a position in the vector is the lane's number, so a free lane between used
// ones has to stay.
void trim_free_tail(std::vector<std::optional<std::size_t>>& lanes) {
    while (!lanes.empty() && !lanes.back()) lanes.pop_back();
}

} // namespace

// [SECTION] relations

std::vector<std::size_t> version_display_order(const Project& project) {
    return version_display_order(project, version_relations(project));
}

// Children come before their parent: a version becomes available once all its children are out,
// and the available one with the highest rank goes next. With A the parent of B and C, and times A
// < B < C, the order is C, B, A. A would still come last if its time were the newest.
std::vector<std::size_t> version_display_order(const Project& project,
                                               const VersionRelations& rel) {
    const std::size_t n = project.versions.size();
    std::vector<std::size_t> children(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (rel.parent[i]) ++children[*rel.parent[i]];
    std::vector<std::size_t> by_time(n);
    std::iota(by_time.begin(), by_time.end(), std::size_t{0});
    // The stable sort leaves versions that compare equal in their stored order, so the result is
    // the same on each call.
    std::stable_sort(by_time.begin(), by_time.end(), [&](std::size_t a, std::size_t b) {
        return version_order(project.versions[a], project.versions[b]);
    });
    // The inverse of by_time: the heap can hold plain numbers, and by_time turns the top one back
    // into a version.
    std::vector<std::size_t> rank(n);
    for (std::size_t r = 0; r < n; ++r) rank[by_time[r]] = r;

    // The newest available version first: a max-heap of ranks.
    std::priority_queue<std::size_t> available;
    for (std::size_t i = 0; i < n; ++i)
        if (children[i] == 0) available.push(rank[i]);
    std::vector<bool> out_already(n, false);
    std::vector<std::size_t> order;
    order.reserve(n);
    while (!available.empty()) {
        const std::size_t cur = by_time[available.top()];
        available.pop();
        if (out_already[cur]) continue;
        out_already[cur] = true;
        order.push_back(cur);
        if (std::optional<std::size_t> p = rel.parent[cur])
            if (--children[*p] == 0 && !out_already[*p]) available.push(rank[*p]);
    }
    // Versions in a cycle of parents never run out of children: when two name each other, both
    // counts stay at 1 and neither is pushed. They are added here in stored order, so every
    // version appears exactly once.
    for (std::size_t i = 0; i < n; ++i)
        if (!out_already[i]) order.push_back(i);
    return order;
}

std::optional<std::size_t> first_current_version(const Project& project,
                                                 const std::vector<std::size_t>& order,
                                                 const VersionRelations& rel) {
    std::optional<std::size_t> first_head;
    // A head marked is_current wins wherever it stands in the order; otherwise the first head is
    // taken, and nothing when there is no head.
    for (std::size_t i : order) {
        if (i >= rel.is_head.size() || !rel.is_head[i]) continue;
        if (project.versions[i].is_current) return i;
        if (!first_head) first_head = i;
    }
    return first_head;
}

// [SECTION] graph lanes

GraphLayout graph_layout(const Project& project, const VersionRelations& rel,
                         const std::vector<std::size_t>& order) {
    (void)project;
    GraphLayout out;
    out.rows.reserve(order.size());
    // For each lane, the version its line runs down to, which is the parent of the last version
    // placed in it; empty when the lane is free. For A with the children B and C, in the order C,
    // B, A: C opens lane 0 and B lane 1, both waiting for A. A then takes lane 0 and frees lane 1.
    std::vector<std::optional<std::size_t>> lanes;
    // The root of the last version placed in each lane, kept after the lane is freed.
    std::vector<std::optional<std::size_t>> lane_root;
    for (std::size_t cur : order) {
        const std::size_t root = rel.root[cur];
        // Copied before this row changes the lanes: lanes_above shows the lines coming in from the
        // row above, lanes_below those going on to the next.
        GraphRow row{.lanes_above = lanes, .index = cur};
        trim_free_tail(row.lanes_above);
        std::optional<std::size_t> node;
        for (std::size_t k = 0; k < lanes.size(); ++k) {
            // A free lane never equals a version. The first lane waiting for this one becomes its
            // own, and the others end here, which is where branches join.
            if (lanes[k] != cur) continue;
            if (!node)
                node = k;
            else
                lanes[k].reset();
        }
        // No line leads here, as for a version without children. A free lane last used by the same
        // root is taken again; one left by another root is passed over, so that separate trees do
        // not share a column.
        if (!node) {
            for (std::size_t k = 0; k < lanes.size() && !node; ++k)
                if (!lanes[k] && lane_root[k] == root) node = k;
            for (std::size_t k = 0; k < lanes.size() && !node; ++k)
                if (!lanes[k] && !lane_root[k]) node = k;
            if (!node) {
                node = lanes.size();
                lanes.emplace_back();
                lane_root.emplace_back();
            }
        }
        // A version without a parent stores nothing here, which frees its lane for the rows below.
        lanes[*node] = rel.parent[cur];
        lane_root[*node] = root;
        row.lane = *node;
        row.lanes_below = lanes;
        trim_free_tail(row.lanes_below);
        // `lanes` itself is never trimmed, only the copies in the rows, so its size is the number
        // of lanes opened so far.
        out.lanes = std::max(out.lanes, lanes.size());
        out.rows.push_back(std::move(row));
    }
    return out;
}

float graph_column_width(std::size_t lanes) {
    // An empty graph keeps the width of one lane.
    return static_cast<float>(std::max<std::size_t>(lanes, 1)) * graph_lane_width +
           graph_left_margin + 8;
}

float graph_lane_x(std::size_t lane) {
    return graph_left_margin + static_cast<float>(lane) * graph_lane_width + 9;
}

Rgba lane_color(std::size_t lane) {
    static constexpr std::array<Rgba, 6> colours = {rgb(90, 150, 230), rgb(90, 195, 120),
                                                    rgb(220, 150, 70), rgb(200, 120, 210),
                                                    rgb(90, 200, 200), rgb(230, 120, 120)};
    // The colours repeat: lane 6 looks like lane 0.
    return colours[lane % colours.size()];
}

// [SECTION] chips

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Only A to Z change, whatever the locale. The bytes of other UTF-8 characters are all above
    // 127 and pass through, so valid text stays valid.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::unordered_set<std::string> patch_base_names(const Project& project) {
    std::unordered_set<std::string> out;
    // A patch_base counts only while its version is patched. The names are folded here, so a
    // lookup must fold its name the same way, as version_chips does.
    for (const Version& v : project.versions)
        if (v.patched) out.insert(ascii_lower(v.patch_base));
    return out;
}

// The chips come out in the order they are pushed. `i` must be a valid position, and `rel` must
// belong to this same project.
std::vector<Chip> version_chips(const Project& project, std::size_t i,
                                const VersionRelations& rel,
                                const std::unordered_set<std::string>& patch_bases) {
    const Version& v = project.versions[i];
    std::vector<Chip> out;
    if (rel.is_head[i]) out.push_back({"current", rgb(90, 195, 120), "the live version you work in"});
    if (!rel.parent[i])
        out.push_back({"origin", rgb(120, 170, 235), "a starting point (a project's first version)"});
    if (v.archived)
        out.push_back(
            {"archived", rgb(170, 150, 210), "stored as a .zip; Extract to restore the folder"});
    if (v.patched)
        out.push_back({"patch", rgb(120, 180, 210),
                       "stored as a delta vs its reference; Restore to rebuild the folder"});
    // The test for an empty set saves folding the name in a project without patches.
    if (!patch_bases.empty() && patch_bases.count(ascii_lower(v.dir_name)))
        out.push_back({"patch base", rgb(175, 160, 120),
                       "a patch depends on this version as its reference"});
    std::string_view tag = trim_white_space(v.tag);
    if (!tag.empty()) out.push_back({fmt::format("[{}]", tag), tag_color(tag), "status tag"});
    return out;
}

Rgba tag_color(std::string_view tag) {
    // Words match anywhere in the tag, and the groups are tried in order: "Beta-Broken" is red
    // because "brok" is tried before "beta", and "release test" is amber because "test" comes
    // before "release".
    const std::string t = ascii_lower(tag);
    struct Group {
        std::array<std::string_view, 6> words;
        Rgba color;
    };
    static constexpr std::array<Group, 3> groups = {{
        {{"brok", "bug", "fail", "bad"}, rgb(224, 90, 90)},
        {{"test", "wip", "exp", "draft", "beta"}, rgb(228, 170, 72)},
        {{"release", "stable", "final", "good", "done", "ok"}, rgb(90, 195, 120)},
    }};
    // The arrays hold six words each and are filled up with empty ones. An empty word is found in
    // any text, so without the check the first group would colour every tag.
    for (const Group& g : groups)
        for (std::string_view w : g.words)
            if (!w.empty() && t.find(w) != std::string::npos) return g.color;
    return rgb(150, 160, 175);
}

// [SECTION] texts

const std::string& shown_name(const Version& v) {
    // The result refers into `v`, which has to outlive it. The display name is returned untrimmed;
    // trimming only decides whether it is blank.
    return trim_white_space(v.display_name).empty() ? v.dir_name : v.display_name;
}

std::optional<u64> version_time(const Version& v) {
    // Zero means "not known" for both times, so the scan time stands in for a missing modification
    // time.
    if (v.mtime != 0) return v.mtime;
    if (v.scanned != 0) return v.scanned;
    return std::nullopt;
}

std::string graph_size_text(const Version& v, u64 stored_bytes) {
    // stored_bytes counts only for an archived or patched version; for a plain folder the recorded
    // size is shown and the argument is ignored.
    const std::string size = stored(v)
                                 ? fmt::format("{} (of {})", size_text(stored_bytes), size_text(v.size))
                                 : size_text(v.size);
    return fmt::format("\u00b7 {} \u00b7 {} files", size, format_thousands(v.files));
}

std::optional<std::string> graph_age_text(const Version& v, u64 now) {
    std::optional<u64> t = version_time(v);
    if (!t) return std::nullopt;
    return fmt::format("\u00b7 {} ago", age_text(*t, now));
}

std::string description_line(std::string_view description) {
    // Its lines, each trimmed, the blank ones left out, joined by one blank.
    std::string line;
    std::size_t k = 0;
    while (k <= description.size()) {
        // Without a further line break the search gives npos, which is cut to the text's length,
        // so that `next + 1` ends the loop and does not wrap to 0. "a\r\n b" yields "a", an empty
        // part between the two break characters, and "b": the result is "a b".
        const std::size_t next = std::min(description.find_first_of("\r\n", k), description.size());
        const std::string_view part = trim_white_space(description.substr(k, next - k));
        if (!part.empty()) {
            if (!line.empty()) line += ' ';
            line += part;
        }
        k = next + 1;
    }
    return line;
}

std::optional<std::string> short_description(const Version& v) {
    const std::string d = description_line(v.description);
    // A description of blank lines alone counts as none.
    if (d.empty()) return std::nullopt;
    return ellipsize_end(d, 40);
}

ComparisonText version_comparison_text(const Version& parent, const Version& version) {
    // Differences of unsigned counts, as two's complement: no overflow for any sizes.
    const auto dsize = static_cast<i64>(version.size - parent.size);
    const auto dfiles = static_cast<i64>(version.files - parent.files);
    if (dsize == 0 && dfiles == 0) return {"same size", std::nullopt};
    // Negated as unsigned, because the lowest i64 has no positive counterpart. For sizes 5 and
    // then 3, dsize is -2 and the magnitude 2; the sign is written separately.
    auto magnitude = [](i64 d) { return d < 0 ? u64{0} - static_cast<u64>(d) : static_cast<u64>(d); };
    std::string text;
    if (dsize != 0) text = fmt::format("{}{}", dsize > 0 ? "+" : "-", size_text(magnitude(dsize)));
    if (dfiles != 0) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{}{} files", dfiles > 0 ? "+" : "-", format_thousands(magnitude(dfiles)));
    }
    // The size decides the colour, and the file count matters only when the sizes are equal: a
    // version that is smaller but has more files is still orange.
    const Rgba color = dsize > 0   ? rgb(90, 150, 230)
                       : dsize < 0 ? rgb(220, 150, 70)
                                   : rgb(215, 200, 90);
    return {std::move(text), color};
}

ComparisonText parent_line(const Project& project, std::size_t i, const ParentLink& link) {
    // link.parent is read only after this check, as a link of kind None names no version.
    if (link.kind == ParentLinkKind::None) return {"first version (no parent)", std::nullopt};
    const Version& parent = project.versions[link.parent];
    ComparisonText cmp = version_comparison_text(parent, project.versions[i]);
    // "parent" stands for an explicit link and "vs" for any other kind.
    return {fmt::format("{} {}:  {}", link.kind == ParentLinkKind::Explicit ? "parent" : "vs",
                        shown_name(parent), cmp.text),
            cmp.color};
}

std::string_view tick_hint(std::size_t ticked) {
    if (ticked == 0) return "tick two versions to compare";
    if (ticked == 1) return "tick one more version";
    return "comparing the two ticked versions";
}

std::string project_summary_line(const Project& project, const std::filesystem::path& folder,
                                 u64 total_stored) {
    // The folder is shortened at its start, so the end of the path, which tells projects apart,
    // stays readable. A blank engine shows as "generic".
    std::string_view engine = trim_white_space(project.engine);
    return fmt::format("{}  \u00b7  engine: {}  \u00b7  {} version(s)  \u00b7  {} total",
                       ellipsize_start(path_text(folder), 52),
                       engine.empty() ? std::string_view("generic") : engine,
                       project.versions.size(), size_text(total_stored));
}

std::string finding_changes_text(u64 files, u64 bytes, double elapsed) {
    // In the first tenth of a second the rate is given as 0, which also keeps a zero time out of
    // the division.
    const double rate = elapsed > 0.1 ? static_cast<double>(files) / elapsed : 0.0;
    return fmt::format("{} files \u00b7 {} \u00b7 {:.0f} files/s", files, size_text(bytes), rate);
}

// [SECTION] version buttons

bool starts_project_job(VersionCommand command) {
    // Each command is listed and there is no default label, so a compiler can warn when a new one
    // is not placed. The return after the switch serves only values outside the enum.
    switch (command) {
    case VersionCommand::Extract:
    case VersionCommand::Restore:
    case VersionCommand::Archive:
    case VersionCommand::Patch:
    case VersionCommand::Branch:
    case VersionCommand::Save:
        return true;
    case VersionCommand::Edit:
    case VersionCommand::Changes:
    case VersionCommand::Compare:
    case VersionCommand::Reveal:
    case VersionCommand::Open:
        return false;
    }
    return false;
}

std::vector<VersionButton> version_buttons(const Project& project,
                                           const std::filesystem::path& folder, std::size_t i,
                                           const ParentLink& link, bool is_head,
                                           ButtonPlace place) {
    const Version& v = project.versions[i];
    const bool graph = place == ButtonPlace::Graph;
    std::vector<VersionButton> out;
    // The pointer returned is good only until the next button is added, since the vector may then
    // move; use it in the same expression.
    auto add = [&](std::string_view label, std::string_view hover, VersionCommand c,
                   bool enabled = true) {
        out.push_back({.label = label, .hover = hover, .enabled = enabled, .command = c,
                       .version = i});
        return &out.back();
    };
    add("Edit", graph ? "Edit / re-parent" : "Edit name / description / version",
        VersionCommand::Edit);
    // A stored version gets this shorter set and returns early: the commands below work on its
    // folder. When both flags are set, archived wins, and the archive is the file revealed.
    if (v.archived || v.patched) {
        if (v.archived) {
            add("Extract", "Unzip the archive back to its folder", VersionCommand::Extract);
            add("Changes", "View this archive's changes vs its reference (no extract)",
                VersionCommand::Changes);
        } else {
            add("Restore", "Rebuild the folder by applying the patch onto its reference",
                VersionCommand::Restore);
            add("Changes", "View this patch's changes vs its reference (no rebuild)",
                VersionCommand::Changes);
        }
        // A name that is no plain child of the project folder reveals nothing.
        if (std::optional<std::filesystem::path> file =
                version_child_path(folder, v.archived ? v.archive : v.patch))
            add("\U0001F4C2", "Reveal in Explorer", VersionCommand::Reveal)->path = std::move(*file);
        return out;
    }
    // Without a parent, Patch, Compare and Changes are added disabled and not left out, so the row
    // of buttons keeps its shape.
    const bool has_parent = link.kind != ParentLinkKind::None;
    add("Archive", "Zip this version to save space (the folder goes to the Recycle Bin)",
        VersionCommand::Archive);
    add("Patch", "Store only this version's changes vs its parent (folder goes to the Recycle Bin)",
        VersionCommand::Patch, has_parent);
    add("Branch", "Copy this version into a new child version (a new line)",
        VersionCommand::Branch);
    if (is_head)
        add("Save",
            graph ? "Snapshot this version; you keep working in it"
                  : "Snapshot this version as a saved copy; you keep working in it",
            VersionCommand::Save);
    // Without a parent the button carries the version's own position, which is still a valid
    // index.
    add("Compare",
        graph ? "Compare against its parent" : "Compare this version against its parent / previous",
        VersionCommand::Compare, has_parent)
        ->parent = has_parent ? link.parent : i;
    add("Changes",
        graph ? "List the changed files vs its parent (git-style), with text diffs"
              : "List the changed files vs its parent / previous (git-style), with text diffs",
        VersionCommand::Changes, has_parent);
    // Reveal copies the path and Open then moves it, so Open has to come last. A refused name
    // leaves out both buttons.
    if (std::optional<std::filesystem::path> dir = version_child_path(folder, v.dir_name)) {
        add("\U0001F4C2", "Reveal in Explorer", VersionCommand::Reveal)->path = *dir;
        add("Open", graph ? "Scan this version as a folder" : "Scan this version as a folder (sunburst)",
            VersionCommand::Open)
            ->path = std::move(*dir);
    }
    return out;
}

std::pair<std::size_t, std::size_t> compare_sides(const Project& project, std::size_t x,
                                                  std::size_t y) {
    const std::size_t lo = std::min(x, y), hi = std::max(x, y);
    const std::size_t n = project.versions.size();
    // A position past the end is not looked up; the pair goes back merely sorted.
    if (hi >= n) return {lo, hi};
    const VersionRelations rel = version_relations(project);
    // Whether `anc` is met following effective parents from `of`; a cycle ends the walk.
    auto descends = [&](std::size_t of, std::size_t anc) {
        std::vector<bool> seen(n, false);
        for (std::optional<std::size_t> cur = rel.parent[of]; cur && !seen[*cur];
             cur = rel.parent[*cur]) {
            if (*cur == anc) return true;
            seen[*cur] = true;
        }
        return false;
    };
    // The lower position goes first unless it descends from the higher one: if version 0 is a
    // child of version 1, the result is {1, 0}, ancestor first. In a cycle each descends from the
    // other, and the stored order stands.
    if (descends(lo, hi) && !descends(hi, lo)) return {hi, lo};
    return {lo, hi};
}

// [SECTION] the frame's model

ProjectPageModel project_page_model(const Project& project) {
    ProjectPageModel m;
    m.rel = version_relations(project);
    m.order = version_display_order(project, m.rel);
    m.graph = graph_layout(project, m.rel, m.order);
    // links[i] belongs to project.versions[i], whereas m.order and the rows of the graph run in
    // display order; go through m.order to match the two.
    m.links.reserve(project.versions.size());
    for (std::size_t i = 0; i < project.versions.size(); ++i)
        m.links.push_back(parent_link(project, m.rel, i));
    m.patch_bases = patch_base_names(project);
    // Chosen along the display order, so it has to come after m.order; it is empty when the
    // project has no head.
    m.save_target = first_current_version(project, m.order, m.rel);
    return m;
}

} // namespace twk
