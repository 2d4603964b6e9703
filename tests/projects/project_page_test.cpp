// The project page's logic: display order, graph lanes, parent links, buttons, chips and texts,
// and the fast relations checked against the one-question-at-a-time helpers on random projects.
#include "projects/lineage.hpp"
#include "projects/project_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

using namespace twk;

namespace {

using Lanes = std::vector<std::optional<std::size_t>>;
constexpr std::optional<std::size_t> free_lane = std::nullopt;

Project project_of(std::vector<Version> list) {
    Project p{.schema = 1, .name = "Game"};
    p.versions = std::move(list);
    return p;
}

std::vector<std::size_t> node_lanes(const GraphLayout& g) {
    std::vector<std::size_t> out;
    for (const GraphRow& r : g.rows) out.push_back(r.lane);
    return out;
}

std::vector<std::string_view> labels(const std::vector<VersionButton>& b) {
    std::vector<std::string_view> out;
    for (const VersionButton& x : b) out.push_back(x.label);
    return out;
}

// Gives the first match, or null when there is none. The pointer leads into the vector passed in,
// so with a temporary it may be used only within the same expression; keep the vector in a
// variable to hold on to the button.
const VersionButton* button(const std::vector<VersionButton>& b, VersionCommand c) {
    for (const VersionButton& x : b)
        if (x.command == c) return &x;
    return nullptr;
}

} // namespace

TEST(ProjectPage, LinearHistoryListsNewestFirstInOneLane) {
    // 1 <- 2 <- 3, 3 newest.
    const Project p = project_of({{.dir_name = "G.1", .mtime = 10},
                                  {.dir_name = "G.2", .mtime = 20, .parent = "G.1"},
                                  {.dir_name = "G.3", .mtime = 30, .parent = "G.2"}});
    const ProjectPageModel m = project_page_model(p);
    // The order holds indexes into p.versions, not row numbers: row 0 shows version 2.
    EXPECT_EQ(m.order, (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(node_lanes(m.graph), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(m.graph.lanes, 1u);
    EXPECT_EQ(m.graph.rows[0].lanes_above, Lanes{});
    // Each lane entry is the index of the version that the lane's line is running down to. Here
    // lane 0 leaves G.3 and waits for version 1, which is G.2.
    EXPECT_EQ(m.graph.rows[0].lanes_below, Lanes{1});
    EXPECT_EQ(m.graph.rows[1].lanes_above, Lanes{1});
    EXPECT_EQ(m.graph.rows[1].lanes_below, Lanes{0});
    EXPECT_EQ(m.graph.rows[2].lanes_above, Lanes{0});
    EXPECT_EQ(m.graph.rows[2].lanes_below, Lanes{}); // the line ends at the first version
    EXPECT_EQ(m.save_target, 2u);
    EXPECT_EQ(m.rel.heads, (std::vector<std::size_t>{2}));
}

TEST(ProjectPage, TwoBranchesMergeIntoTheirParentsNode) {
    // A with children B and C, C newer: C, B, A; B opens lane 1 while lane 0 waits for A.
    const Project p = project_of({{.dir_name = "A", .mtime = 10},
                                  {.dir_name = "B", .mtime = 20, .parent = "A"},
                                  {.dir_name = "C", .mtime = 30, .parent = "A"}});
    const ProjectPageModel m = project_page_model(p);
    EXPECT_EQ(m.order, (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(node_lanes(m.graph), (std::vector<std::size_t>{0, 1, 0}));
    EXPECT_EQ(m.graph.rows[1].lanes_above, Lanes{0});
    // Both lanes wait for version 0, one line from C and one from B. They stay apart until A's
    // row, where the leftmost becomes A's node.
    EXPECT_EQ(m.graph.rows[1].lanes_below, (Lanes{0, 0}));
    EXPECT_EQ(m.graph.rows[2].lanes_above, (Lanes{0, 0})); // both wait for A; lane 1 bends in
    EXPECT_EQ(m.graph.rows[2].lanes_below, Lanes{});
    EXPECT_EQ(m.graph.lanes, 2u);
    // Each lane is 18 wide and 24 is added once, so two lanes give 60. No lanes are measured as
    // one, giving 42.
    EXPECT_EQ(graph_column_width(m.graph.lanes), 2 * 18 + 16 + 8);
    EXPECT_EQ(graph_column_width(0), 18 + 16 + 8);
    // The x is the middle of the lane: 16, one full lane of 18, then half a lane, 43 in all.
    EXPECT_EQ(graph_lane_x(1), 16 + 18 + 9);
}

TEST(ProjectPage, ParentCyclesEndAndFollowInIndexOrder) {
    // A and B name each other; C's parent is A; D stands alone and is newest.
    const Project p = project_of({{.dir_name = "A", .mtime = 1, .parent = "B"},
                                  {.dir_name = "B", .mtime = 2, .parent = "A"},
                                  {.dir_name = "C", .mtime = 3, .parent = "A"},
                                  {.dir_name = "D", .mtime = 4}});
    const ProjectPageModel m = project_page_model(p);
    // D and C have no children, so they come first by time. A and B each wait for a child that is
    // never listed before them, so they are added at the end by index, although B is newer.
    EXPECT_EQ(m.order, (std::vector<std::size_t>{3, 2, 0, 1}));
    // A walk up a cycle ends at the first version it meets again: C goes to A, B and back to A, so
    // its root is A. A and B each come back to themselves.
    EXPECT_EQ(m.rel.root, (std::vector<std::size_t>{0, 1, 0, 3}));
    EXPECT_EQ(m.graph.rows.size(), 4u);
}

TEST(ProjectPage, AFreedLaneIsReusedOnlyByItsOwnLineage) {
    // Lineage X: X2 (newest) -> X1; lineage Y: Y1 alone; lineage X again: X3 -> X1 later in time
    // than Y. Order by time: X2 (40), Y1 (30), X3 (20), X1 (10).
    const Project p = project_of({{.dir_name = "X1", .mtime = 10},
                                  {.dir_name = "X2", .mtime = 40, .parent = "X1"},
                                  {.dir_name = "X3", .mtime = 20, .parent = "X1"},
                                  {.dir_name = "Y1", .mtime = 30},
                                  {.dir_name = "Z1", .mtime = 5}});
    const ProjectPageModel m = project_page_model(p);
    // Time alone does not decide: a version can be listed only after all its children. X1 thus has
    // to wait for both X2 and X3.
    EXPECT_EQ(m.order, (std::vector<std::size_t>{1, 3, 2, 0, 4}));
    // Y1 ends at once and frees lane 1 for lineage Y; X3 opens lane 2, not Y's lane 1; Z1, a
    // lineage of its own, finds lanes 0 to 2 free but takes a new one.
    EXPECT_EQ(node_lanes(m.graph), (std::vector<std::size_t>{0, 1, 2, 0, 3}));
    EXPECT_EQ(m.graph.lanes, 4u);

    // R <- M <- {C1, C2} and R <- D: the merge at M frees lane 1, which D of the same lineage
    // takes again.
    const Project same = project_of({{.dir_name = "C1", .mtime = 40, .parent = "M"},
                                     {.dir_name = "C2", .mtime = 50, .parent = "M"},
                                     {.dir_name = "D", .mtime = 20, .parent = "R"},
                                     {.dir_name = "M", .mtime = 30, .parent = "R"},
                                     {.dir_name = "R", .mtime = 10}});
    const ProjectPageModel s = project_page_model(same);
    // C1 and C2 reach R through M, so all five versions have the same lineage root, which is what
    // lets D use the freed lane.
    EXPECT_EQ(s.order, (std::vector<std::size_t>{1, 0, 3, 2, 4}));
    EXPECT_EQ(node_lanes(s.graph), (std::vector<std::size_t>{0, 1, 0, 1, 0}));
    EXPECT_EQ(s.graph.lanes, 2u);
}

TEST(ProjectPage, ParentLinks) {
    const Project p = project_of({
        {.dir_name = "A"},
        {.dir_name = "B", .parent = "B"},                          // self, nothing inferred
        {.dir_name = "C", .parent = "nope"},                       // missing
        {.dir_name = "D", .parent = "a", .parent_inferred = "A"},  // case-only match, inferred A
        {.dir_name = "E", .parent = "A"},                          // explicit
        {.dir_name = "F", .parent_inferred = "A"},                 // inferred
        {.dir_name = "G", .parent = "B", .parent_inferred = "A"},  // explicit B
        {.dir_name = "H", .parent = "zz", .parent_inferred = "B"}, // falls back to inferred
    });
    // The number is the parent's index in p.versions. An explicit parent that resolves wins over
    // an inferred one, as for G, and a name matching only without case still counts as explicit,
    // as for D.
    const std::vector<ParentLink> expected = {
        {},
        {},
        {},
        {ParentLinkKind::Explicit, 0},
        {ParentLinkKind::Explicit, 0},
        {ParentLinkKind::Inferred, 0},
        {ParentLinkKind::Explicit, 1},
        {ParentLinkKind::Inferred, 1},
    };
    const VersionRelations rel = version_relations(p);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p.parent_link(i), expected[i]) << i;
        EXPECT_EQ(parent_link(p, rel, i), expected[i]) << i;
    }
    // An index past the end gives the empty link, so callers need no range check of their own for
    // this form.
    EXPECT_EQ(p.parent_link(99), ParentLink{});
}

TEST(ProjectPage, ButtonsByState) {
    const std::filesystem::path folder = "/games/G";
    const Project p = project_of({
        {.dir_name = "G.1", .mtime = 10},
        {.dir_name = "G.2", .mtime = 20, .parent = "G.1"},
        {.dir_name = "G.3", .mtime = 30, .parent = "G.2"},
        {.dir_name = "G.4", .parent = "G.1", .archived = true, .archive = "G.4.zip",
         .patched = true, .patch = "G.4.patch.zip"},
        {.dir_name = "G.5", .parent = "G.1", .patched = true, .patch = "G.5.patch.zip"},
    });
    const ProjectPageModel m = project_page_model(p);
    // The parent link and the head flag come from the model, so these cases also cover what
    // project_page_model() worked out for the versions.
    auto buttons = [&](std::size_t i, ButtonPlace place = ButtonPlace::Graph) {
        return version_buttons(p, folder, i, m.links[i], m.rel.is_head[i], place);
    };

    // The first version: no parent greys Patch, Compare and Changes; not the head: no Save.
    const std::vector<VersionButton> first = buttons(0);
    EXPECT_EQ(labels(first), (std::vector<std::string_view>{"Edit", "Archive", "Patch", "Branch",
                                                            "Compare", "Changes", "\U0001F4C2",
                                                            "Open"}));
    // Buttons that need a parent are disabled but stay in the list, so the row keeps its layout
    // and the labels above still include them.
    for (const VersionButton& b : first)
        EXPECT_EQ(b.enabled, b.label != "Patch" && b.label != "Compare" && b.label != "Changes")
            << b.label;
    EXPECT_EQ(button(first, VersionCommand::Reveal)->path, folder / "G.1");
    EXPECT_EQ(button(first, VersionCommand::Open)->path, folder / "G.1");

    // Only the head of the line has Save; Compare posts the parent as side A.
    EXPECT_FALSE(button(buttons(1), VersionCommand::Save));
    const std::vector<VersionButton> head = buttons(2);
    ASSERT_TRUE(button(head, VersionCommand::Save));
    EXPECT_EQ(button(head, VersionCommand::Save)->hover,
              "Snapshot this version; you keep working in it");
    // The same command has a different hover text in the list than in the graph.
    EXPECT_EQ(button(buttons(2, ButtonPlace::List), VersionCommand::Save)->hover,
              "Snapshot this version as a saved copy; you keep working in it");
    const VersionButton* cmp = button(head, VersionCommand::Compare);
    EXPECT_TRUE(cmp->enabled);
    // The button carries version indexes: G.2 is the parent and G.3 the version itself.
    EXPECT_EQ(cmp->parent, 1u);
    EXPECT_EQ(cmp->version, 2u);

    // Archived and patched: the archive's buttons, revealing the zip.
    const std::vector<VersionButton> both = buttons(3);
    // When both flags are set, archived wins: the row offers Extract, not Restore, and reveals
    // G.4.zip rather than the patch file. There is no folder to branch from or open.
    EXPECT_EQ(labels(both),
              (std::vector<std::string_view>{"Edit", "Extract", "Changes", "\U0001F4C2"}));
    EXPECT_EQ(both[2].hover, "View this archive's changes vs its reference (no extract)");
    EXPECT_EQ(both[3].path, folder / "G.4.zip");
    const std::vector<VersionButton> patched = buttons(4);
    EXPECT_EQ(labels(patched),
              (std::vector<std::string_view>{"Edit", "Restore", "Changes", "\U0001F4C2"}));
    EXPECT_EQ(patched[3].path, folder / "G.5.patch.zip");
}

TEST(ProjectPage, RefusedNamesRevealAndOpenNothing) {
    const std::filesystem::path folder = "/games/G";
    const Project p = project_of({{.dir_name = ".."},
                                  {.dir_name = "x/../../etc"},
                                  {.dir_name = "Z", .archived = true, .archive = "/etc/passwd"},
                                  {.dir_name = "Y", .patched = true, .patch = ""}});
    // A name is joined to the folder only if it stays inside it. ".." climbs out, an absolute path
    // would replace the folder entirely when joined with the / operator, and an empty name would
    // give the project folder itself. Edit remains because it opens no path.
    for (std::size_t i = 0; i < p.versions.size(); ++i) {
        const std::vector<VersionButton> b =
            version_buttons(p, folder, i, {}, false, ButtonPlace::Graph);
        EXPECT_FALSE(button(b, VersionCommand::Reveal)) << i;
        EXPECT_FALSE(button(b, VersionCommand::Open)) << i;
        EXPECT_TRUE(button(b, VersionCommand::Edit)) << i;
    }
}

TEST(ProjectPage, ChipsAndTagColours) {
    struct Case {
        const char* tag;
        Rgba color;
    };
    const Rgba red = rgb(224, 90, 90), amber = rgb(228, 170, 72), green = rgb(90, 195, 120),
               grey = rgb(150, 160, 175);
    // Key words are found anywhere in the tag, which is why "token" is green: it holds "ok".
    // "Broken" holds "ok" too, so the red words must be tried before the green ones.
    const Case cases[] = {{"Broken build", red}, {"debug", red},  {"Testing", amber},
                          {"Beta release", amber}, {"OK", green}, {"Final", green},
                          {"token", green},      {"shipped", grey}, {"", grey}};
    for (const Case& c : cases) EXPECT_EQ(tag_color(c.tag), c.color) << c.tag;
    // Only ASCII letters are lowered: "É" stays, so "BÉTA" holds no key word.
    EXPECT_EQ(tag_color("B\u00c9TA"), grey);

    // No version sets is_current. Game.002 still gets the "current" chip, although two versions
    // descend from it, because one of them is patched and the other archived.
    const Project p = project_of({
        {.dir_name = "Game.002", .tag = " wip "},
        {.dir_name = "Game.003", .parent = "Game.002", .tag = "  ", .patched = true,
         .patch = "p.zip", .patch_base = "game.002"},
        {.dir_name = "Game.004", .parent = "Game.002", .archived = true, .archive = "a.zip",
         .patch_base = "Game.004"}, // not patched: names no base
    });
    const ProjectPageModel m = project_page_model(p);
    auto texts = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const Chip& c : version_chips(p, i, m.rel, m.patch_bases)) out.push_back(c.text);
        return out;
    };
    // The patch names its base as "game.002", so the match ignores case. The tag is trimmed before
    // it goes into brackets.
    EXPECT_EQ(texts(0), (std::vector<std::string>{"current", "origin", "patch base", "[wip]"}));
    // A tag of blanks alone gives no chip, rather than an empty pair of brackets.
    EXPECT_EQ(texts(1), (std::vector<std::string>{"patch"}));
    EXPECT_EQ(texts(2), (std::vector<std::string>{"archived"}));
    const std::vector<Chip> chips = version_chips(p, 0, m.rel, m.patch_bases);
    EXPECT_EQ(chips[0], (Chip{"current", rgb(90, 195, 120), "the live version you work in"}));
    EXPECT_EQ(chips[1],
              (Chip{"origin", rgb(120, 170, 235), "a starting point (a project's first version)"}));
    EXPECT_EQ(chips[2], (Chip{"patch base", rgb(175, 160, 120),
                              "a patch depends on this version as its reference"}));
    EXPECT_EQ(chips[3], (Chip{"[wip]", amber, "status tag"}));
}

TEST(ProjectPage, Texts) {
    const u64 now = 1'000'000'000;
    const Version none{.dir_name = "A", .size = 1536, .files = 1234};
    // With no time recorded there is no age to show, so the result is empty rather than an age
    // counted from zero.
    EXPECT_EQ(graph_age_text(none, now), std::nullopt);
    // Sizes are divided by 1024: 1536 bytes are 1.50 kB. The second argument, the archive's size
    // on disk, plays no part while the version is not archived.
    EXPECT_EQ(graph_size_text(none, 0), "\u00b7 1.50 kB \u00b7 1,234 files");
    EXPECT_EQ(graph_age_text({.scanned = now - 3 * 86400}, now), "\u00b7 3 d ago");
    // mtime is preferred when both times are set. Counting from scanned = 5 would give an age of
    // more than thirty years.
    EXPECT_EQ(graph_age_text({.scanned = 5, .mtime = now - 60 * 86400}, now), "\u00b7 2 mo ago");
    // 400 days over 365 is about 1.1 years.
    EXPECT_EQ(graph_age_text({.mtime = now - 400 * 86400}, now), "\u00b7 1.1 yr ago");
    // An archived version shows the space its archive takes first, then the full size in brackets.
    EXPECT_EQ(graph_size_text({.size = 2048, .files = 3, .archived = true}, 1024),
              "\u00b7 1 kB (of 2 kB) \u00b7 3 files");
    EXPECT_EQ(short_description({.description = "  "}), std::nullopt);
    EXPECT_EQ(short_description({.description = " short "}), "short");
    // The limit is 42 characters with the dots included: 39 of the text and "...".
    EXPECT_EQ(short_description({.description = std::string(50, 'x')})->size(), 42u);
    // The Edit window's field takes several lines; the rows show them on their one line.
    const std::pair<const char*, const char*> lines[] = {
        {"Fixes:\n* jump\n* crash on start", "Fixes: * jump * crash on start"},
        {" a \r\n\r\n\t b\rc\n", "a b c"},
        {"\n \r\n", ""},
        {"one line", "one line"},
    };
    // Each line is trimmed, blank lines are dropped and the rest are joined by one space. A lone
    // carriage return also ends a line, so "b\rc" becomes "b c". Text holding nothing but breaks
    // gives an empty line.
    for (const auto& [text, line] : lines) EXPECT_EQ(description_line(text), line) << text;
    EXPECT_EQ(short_description({.description = "Fixes:\n* jump\n* crash on start, and at the"
                                                " end"}),
              "Fixes: * jump * crash on start, and at ...");

    struct Case {
        u64 psize, pfiles, size, files;
        const char* text;
        std::optional<Rgba> color;
    };
    // The first pair is the parent's size and files, the second the version's. A part that did not
    // change is left out. The size decides the colour, even when the file count moves the other
    // way as in the last case; a change in files alone has a colour of its own, and no change has
    // none.
    const Case cases[] = {
        {1000, 10, 1000 + 1572864, 22, "+1.50 MB, +12 files", rgb(90, 150, 230)},
        {1300, 5, 1000, 5, "-300 B", rgb(220, 150, 70)},
        {10, 5, 10, 7, "+2 files", rgb(215, 200, 90)},
        {10, 5, 10, 5, "same size", std::nullopt},
        {0, 10, 1048576, 7, "+1 MB, -3 files", rgb(90, 150, 230)},
    };
    for (const Case& c : cases) {
        const ComparisonText t =
            version_comparison_text({.size = c.psize, .files = c.pfiles}, {.size = c.size, .files = c.files});
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.color, c.color) << c.text;
    }

    const Project p = project_of({{.dir_name = "G.1", .display_name = "Alpha", .size = 10},
                                  {.dir_name = "G.2", .size = 10, .parent = "g.1", .parent_inferred = "G.1"},
                                  {.dir_name = "G.3", .size = 10, .parent_inferred = "G.1"}});
    EXPECT_EQ(parent_line(p, 0, p.parent_link(0)).text, "first version (no parent)");
    // "parent" marks an explicit link, "vs" an inferred one. Both show the parent's display name
    // in place of its folder name.
    EXPECT_EQ(parent_line(p, 1, p.parent_link(1)).text, "parent Alpha:  same size");
    EXPECT_EQ(parent_line(p, 2, p.parent_link(2)).text, "vs Alpha:  same size");

    EXPECT_EQ(tick_hint(0), "tick two versions to compare");
    EXPECT_EQ(tick_hint(1), "tick one more version");
    EXPECT_EQ(tick_hint(2), "comparing the two ticked versions");

    Project summary{.name = "G"};
    summary.versions.resize(3);
    // The path has 80 characters. Its end is kept, as that is the part that tells projects apart:
    // "..." and the last 51. A blank engine reads as "generic".
    EXPECT_EQ(project_summary_line(summary, "/" + std::string(79, 'p'), 3 << 20),
              "..." + std::string(51, 'p') +
                  "  \u00b7  engine: generic  \u00b7  3 version(s)  \u00b7  3 MB total");
    summary.engine = " Godot ";
    EXPECT_EQ(project_summary_line(summary, "/g", 0),
              "/g  \u00b7  engine: Godot  \u00b7  3 version(s)  \u00b7  0 B total");
}

TEST(ProjectPage, CompareSidesPutTheAncestorFirst) {
    // Right after a Save the working copy "MyGame.009" sorts before its parent "MyGame.009 (2)".
    const Project p = project_of({{.dir_name = "MyGame.008"},
                                  {.dir_name = "MyGame.009", .parent = "MyGame.009 (2)"},
                                  {.dir_name = "MyGame.009 (2)", .parent = "MyGame.008"},
                                  {.dir_name = "Other"}});
    // The parent comes first whichever way round the two are passed. The next pair is linked only
    // through version 2, so the whole parent chain is followed and not just one step.
    EXPECT_EQ(compare_sides(p, 1, 2), (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_EQ(compare_sides(p, 2, 1), (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_EQ(compare_sides(p, 1, 0), (std::pair<std::size_t, std::size_t>{0, 1}));
    // Neither is an ancestor of the other, so the order falls back to one that does not depend on
    // the arguments.
    EXPECT_EQ(compare_sides(p, 3, 1), (std::pair<std::size_t, std::size_t>{1, 3}));
    // Here each is an ancestor of the other. The walk must still end, and the answer must be one
    // fixed order.
    const Project cycle = project_of({{.dir_name = "A", .parent = "B"}, {.dir_name = "B", .parent = "A"}});
    EXPECT_EQ(compare_sides(cycle, 1, 0), (std::pair<std::size_t, std::size_t>{0, 1}));
}

// [SECTION] against a direct transcription

namespace {

// The display order as first written: a set of available versions searched for the newest.
std::vector<std::size_t> direct_order(const Project& p) {
    const std::size_t n = p.versions.size();
    // Counts the children still to be listed for each version. A version becomes available when
    // its count falls to zero.
    std::vector<std::size_t> children(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (auto q = p.parent_index(i)) ++children[*q];
    std::vector<std::size_t> idx(n);
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    // Oldest first, and stable, so versions that compare equal keep their index order. As the
    // highest rank is taken first below, the later index wins such a tie.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        return version_order(p.versions[a], p.versions[b]);
    });
    // Turns the sorted list round: rank[i] is the place of version i, so two versions can be
    // compared by one number with no ties.
    std::vector<std::size_t> rank(n);
    for (std::size_t r = 0; r < n; ++r) rank[idx[r]] = r;
    std::set<std::size_t> available;
    for (std::size_t i : versions_without_children(p)) available.insert(i);
    std::vector<bool> done(n, false);
    std::vector<std::size_t> out;
    while (!available.empty()) {
        std::size_t best = *available.begin();
        for (std::size_t i : available)
            if (rank[i] > rank[best]) best = i;
        available.erase(best);
        if (done[best]) continue;
        done[best] = true;
        out.push_back(best);
        // The parent joins only once its last child is out, which puts children above their parent
        // even when the parent has a newer time.
        if (auto q = p.parent_index(best))
            if (--children[*q] == 0 && !done[*q]) available.insert(*q);
    }
    // Versions in a parent cycle, and those above it, never reach zero children. They are added
    // here by index so that every version is listed exactly once.
    for (std::size_t i = 0; i < n; ++i)
        if (!done[i]) out.push_back(i);
    return out;
}

// Places the rows one by one from the top. lanes[k] is the version that lane k runs down to, or
// empty when the lane is free; lane_root[k] is the lineage that used it last and stays set after
// the lane is freed.
GraphLayout direct_layout(const Project& p, const std::vector<std::size_t>& order) {
    GraphLayout g;
    Lanes lanes, lane_root;
    for (std::size_t cur : order) {
        const std::size_t root = p.lineage_root(cur);
        // lanes_above is copied before this row changes any lane, and lanes_below after, so the
        // two describe the lines entering and leaving the row.
        GraphRow row{.lanes_above = lanes, .index = cur};
        std::vector<std::size_t> waiting;
        for (std::size_t k = 0; k < lanes.size(); ++k)
            if (lanes[k] == cur) waiting.push_back(k);
        std::size_t node = 0;
        if (!waiting.empty()) {
            node = waiting[0];
            // Children's lines meet in the leftmost waiting lane. The others become free but keep
            // their lane_root, so only the same lineage can take them again.
            for (std::size_t k = 1; k < waiting.size(); ++k) lanes[waiting[k]].reset();
        } else {
            std::optional<std::size_t> pick;
            // A free lane is reused only for its own lineage, the leftmost first. Otherwise two
            // unrelated histories could look like one line.
            for (std::size_t k = 0; k < lanes.size() && !pick; ++k)
                if (!lanes[k] && lane_root[k] == root) pick = k;
            for (std::size_t k = 0; k < lanes.size() && !pick; ++k)
                if (!lanes[k] && !lane_root[k]) pick = k;
            if (!pick) {
                pick = lanes.size();
                // Both vectors grow together, since every lane index is used in both.
                lanes.emplace_back();
                lane_root.emplace_back();
            }
            node = *pick;
        }
        // A version without a parent stores an empty value here, which ends the line and frees the
        // lane at once.
        lanes[node] = p.parent_index(cur);
        lane_root[node] = root;
        row.lane = node;
        row.lanes_below = lanes;
        // Measured before the trimming below. A single version with no parent leaves both lists
        // empty after trimming, yet its node still needs one lane.
        g.lanes = std::max({g.lanes, row.lanes_above.size(), row.lanes_below.size()});
        // Only empty lanes at the right end are cut. One between two used lanes must stay, because
        // a lane's place in the list is its number.
        for (Lanes* l : {&row.lanes_above, &row.lanes_below})
            while (!l->empty() && !l->back()) l->pop_back();
        g.rows.push_back(std::move(row));
    }
    return g;
}

// Only patched versions name a base, and case is ignored. Blanks are not trimmed, so a patch_base
// of " A" does not match "A".
bool direct_patch_base(const Project& p, std::size_t i) {
    for (const Version& v : p.versions)
        if (v.patched && ascii_lower(v.patch_base) == ascii_lower(p.versions[i].dir_name))
            return true;
    return false;
}

Project random_project(std::mt19937_64& rng) {
    // Some names differ only in case, and up to 23 versions draw from 11 names, so duplicates are
    // common. Name lookups must then agree on which version is meant.
    static const char* names[] = {"A", "a", "B", "b", "C", "D", "E", "F", "G.1", "g.1", "H"};
    // The remainder is used instead of a standard distribution, whose results may differ between
    // libraries. The generator's own output is fixed by the standard, so a seed gives the same
    // projects everywhere.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto ref = [&]() -> std::string {
        // Of six outcomes, one each is empty, blank, unknown and a name with a leading space; the
        // other two are plain names.
        switch (pick(6)) {
        case 0: return "";
        case 1: return "  ";
        case 2: return "missing";
        case 3: return std::string(" ") + names[pick(11)];
        default: return names[pick(11)];
        }
    };
    Project p{.schema = 1, .name = "P"};
    // From 0 to 23 versions, so a project with none is tested as well.
    const std::size_t n = pick(24);
    for (std::size_t i = 0; i < n; ++i) {
        Version v{.dir_name = names[pick(11)]};
        // The times have only three or four values, so ties are frequent and the tie rules of the
        // ordering are exercised. The draws happen in statement order: adding one changes every
        // later project for the same seed.
        v.mtime = pick(4);
        v.created = pick(3);
        v.scanned = pick(3);
        v.parent = ref();
        v.parent_inferred = ref();
        v.detached = pick(8) == 0;
        v.inferred_detached = pick(8) == 0;
        v.is_current = pick(4) == 0;
        v.archived = pick(5) == 0;
        v.patched = pick(5) == 0;
        v.patch_base = ref();
        v.tag = pick(3) == 0 ? " beta " : "";
        p.versions.push_back(std::move(v));
    }
    return p;
}

} // namespace

TEST(ProjectPage, MatchesTheDirectRulesOnRandomProjects) {
    // The fixed seed lets a failure be repeated. The messages give the round and, where it
    // applies, the version's index.
    std::mt19937_64 rng(20261217);
    for (int round = 0; round < 3000; ++round) {
        const Project p = random_project(rng);
        const std::size_t n = p.versions.size();
        const ProjectPageModel m = project_page_model(p);
        const std::unordered_set<std::size_t> heads = lineage_heads(p);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(m.rel.parent[i], p.parent_index(i)) << round << " " << i;
            ASSERT_EQ(m.rel.root[i], p.lineage_root(i)) << round << " " << i;
            ASSERT_EQ(m.rel.is_head[i], heads.count(i) == 1) << round << " " << i;
            ASSERT_EQ(m.links[i], p.parent_link(i)) << round << " " << i;
            const std::vector<Chip> chips = version_chips(p, i, m.rel, m.patch_bases);
            const bool base = std::any_of(chips.begin(), chips.end(),
                                          [](const Chip& c) { return c.text == "patch base"; });
            ASSERT_EQ(base, direct_patch_base(p, i)) << round << " " << i;
        }
        // The order is checked before the layout, because direct_layout() takes it as input: a
        // layout mismatch then points to the lanes and not to the order.
        const std::vector<std::size_t> order = direct_order(p);
        ASSERT_EQ(m.order, order) << round;
        const GraphLayout g = direct_layout(p, order);
        ASSERT_EQ(m.graph.rows, g.rows) << round;
        ASSERT_EQ(m.graph.lanes, g.lanes) << round;
        // The first head marked current, else the first head.
        std::optional<std::size_t> target, first_head;
        // Goes through the display order, not the index order, so "first" means the highest row. A
        // marked head ends the search at once, while the first head is only remembered in case no
        // marked one follows.
        for (std::size_t i : order)
            if (heads.count(i)) {
                if (!first_head) first_head = i;
                if (p.versions[i].is_current) {
                    target = i;
                    break;
                }
            }
        // With no heads, as in an empty project, both are empty and the model must have no save
        // target either.
        ASSERT_EQ(m.save_target, target ? target : first_head) << round;
    }
}
