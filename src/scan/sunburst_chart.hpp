// The sunburst chart's computations apart from drawing: frame geometry, the free-space wedge,
// hit testing, the click decision, hover and caption texts, the zoom transition's morph and the
// mesh of a frame's sectors. Pure functions; the chart view calls them on the UI thread.
#pragma once

#include "base/paint.hpp"
#include "base/types.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_files.hpp"
#include "scan/sunburst.hpp"
#include "scan/sunburst_mesh.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// [SECTION] Geometry

// One frame's measurements, in points. The 30 points below the ring area hold the captions.
struct ChartGeometry {
    Vec2 min{}; // the chart rectangle
    Vec2 max{};
    float ring_area_height = 0; // max(height - 30, 60)
    float outer_radius = 0;     // R = min(width, ring area height) / 2 - 12
    Vec2 center{};              // horizontally centred, vertically centred in the ring area
    float hole_radius = 0;      // r0 = 0.17 R, the centre disc; ring 1 starts here
    float ring_width = 0;       // (R - r0) / 7, so ring 7 ends exactly at R
    bool operator==(const ChartGeometry&) const = default;
};

ChartGeometry chart_geometry(Vec2 min, Vec2 max);

// Below this outer radius (a rectangle narrower than 84 or lower than 114 points) the chart
// paints nothing, reports nothing and posts nothing.
inline constexpr float chart_min_outer_radius = 30;
inline constexpr float chart_min_width = 2 * (chart_min_outer_radius + 12);
// The narrowest chart the frame keeps beside its side panels: the centre disc of a chart this
// wide holds the viewed folder's size (even "888.88 GB", fitted by fit_centre) on its line.
inline constexpr float chart_readable_width = 350;
inline bool chart_paints(const ChartGeometry& g) {
    return g.outer_radius >= chart_min_outer_radius;
}

// Where the used arc ends: with the drive's free bytes known and a viewed size above 0, the used
// share size / (size + free) of the circle, at least 4 % of it; otherwise the whole circle.
float used_arc_end(std::optional<u64> free_bytes, u64 viewed_size);

inline constexpr float free_wedge_dash = 7;
inline constexpr float free_wedge_gap = 5;

// The free-space wedge between the used arc's end and straight up, set off from both by a small
// margin. The sector is painted with sunburst_sector_shape, the dashes as 1-point lines.
struct FreeWedge {
    float start_angle = 0;
    float end_angle = 0;
    float inner_radius = 0;            // r0 + 1
    float outer_radius = 0;            // R
    std::vector<LineSegment> dashes{}; // along both edges, from r0 to R
    std::string label{};               // "free\n{size}", 13-point font
    Vec2 label_center{};               // halfway between r0 and R on the wedge's middle angle
    bool operator==(const FreeWedge&) const = default;
};

// Nothing when the wedge would span 0.03 rad or less (a full drive, say).
std::optional<FreeWedge> free_space_wedge(const ChartGeometry& geo, float used_end, u64 free_bytes);

// [SECTION] Hit testing and clicks

enum class ChartHitKind : u8 { Nothing, Centre, Segment };

struct ChartHit {
    ChartHitKind kind = ChartHitKind::Nothing;
    std::size_t segment = 0; // index into the layout when kind is Segment
    bool operator==(const ChartHit&) const = default;
};

// What lies under point p: the centre disc (distance up to r0), else the first sector in layout
// order whose radii and angles hold p, so a parent beats its own child on their shared border.
// Angles left of straight up are taken as just below 3π/2. The gaps of skipped children and the
// free wedge hold nothing.
ChartHit chart_hit_test(const std::vector<SunburstSegment>& layout, Vec2 center, float hole_radius,
                        Vec2 p);

// The pointer input of one frame, as the view reads it from the toolkit.
struct ChartInput {
    std::optional<Vec2> pointer{}; // set only while the chart is hovered and the pointer is known
    bool primary_click = false;    // primary button, or keyboard activation
    bool secondary_click = false;  // secondary button, or a long touch
    bool ctrl = false;
};

// The actions a click on the chart posts; the view turns them into the program's Action.
enum class ChartActionKind : u8 { EnterFolder, GoUp, RevealItem, SelectItem };

struct ChartAction {
    ChartActionKind kind = ChartActionKind::EnterFolder;
    IndexPath path{};   // EnterFolder, RevealItem, SelectItem
    std::string name{}; // SelectItem
    Vec2 anchor{};      // SelectItem: where the selection menu opens
    bool operator==(const ChartAction&) const = default;
};

// The action of this frame's clicks on `hit`: a primary click enters a sector (reveals it with
// Ctrl) or goes up from the centre (reveals the viewed folder with Ctrl); a secondary click on a
// sector selects it, replacing a primary click of the same frame. Nothing for anything else.
// During a zoom transition the chart takes no clicks: the view does not call this.
std::optional<ChartAction> chart_click_action(const ChartHit& hit,
                                              const std::vector<SunburstSegment>& layout,
                                              const IndexPath& viewed_path, const ChartInput& input,
                                              Vec2 center);

// [SECTION] Keyboard

// The moves of the keyboard's selection on the chart, as a tree view moves: into the selected
// sector's largest child, out to its parent, to the next or previous sibling (clockwise or back,
// round the ring).
enum class ChartMove : u8 { Into, Out, Next, Previous };

// The sector a move leads to from `from` (an index into the layout), among the sectors painted:
// with nothing selected, the first sector of the innermost ring; where there is nowhere to go
// (a file has no child, the innermost ring no parent on the chart), the sector itself. Nothing
// when the layout is empty.
std::optional<std::size_t> chart_move(const std::vector<SunburstSegment>& layout,
                                      std::optional<std::size_t> from, ChartMove move);

// The middle of a sector, where the selection menu of a keyboard selection opens.
Vec2 segment_middle(const SunburstSegment& seg, Vec2 center);

// [SECTION] Hover

// What the status bar shows of the hovered sector, one frame later.
struct HoveredItem {
    std::string name{};
    u64 size = 0;
    bool is_dir = false;
    bool operator==(const HoveredItem&) const = default;
};

HoveredItem hovered_item(const SunburstSegment& seg);

// The change word ending a hover text ("\nnew", "\nonly in A"); empty when there is none.
std::string_view hover_suffix(ChartMode mode, ChangeKind kind);

// "{name}\n{size}  ·  {pct:.1}% of parent{suffix}", the share taken of the sector's parent in
// `root` (the tree the layout was made from); a folder whose contents are not all counted says
// so on a line of its own: "could not be read in full" or "too deep: not scanned".
std::string hover_text(const Node& root, const SunburstSegment& seg, ChartMode mode);

inline constexpr float hover_text_font_size = 13;

// The hover text box: text at `text_pos`, backdrop rectangle 6 points around it.
struct HoverBox {
    Vec2 text_pos{};
    Vec2 rect_min{};
    Vec2 rect_max{};
    bool operator==(const HoverBox&) const = default;
};

// Places a text of `text_size` (measured in the hover font) 16 points right of and below the
// pointer, pulled back inside the chart rectangle when it would cross its right or bottom edge.
HoverBox hover_box(Vec2 pointer, Vec2 text_size, const ChartGeometry& geo);

// [SECTION] Centre and captions

enum class TextAnchor : u8 { Centre, BottomLeft, BottomRight };

struct ChartText {
    std::string text{};
    Vec2 anchor{}; // the point the text is aligned to
    TextAnchor align = TextAnchor::Centre;
    float font_size = 0;
    bool operator==(const ChartText&) const = default;
};

// The top-left corner of a text of `size` aligned as `t` says.
Vec2 text_top_left(const ChartText& t, Vec2 size);

// The texts over the centre disc and the two captions (colours by role: size in text, name in
// secondary text, captions in muted text).
struct ChartTexts {
    ChartText size{};                  // the viewed folder's size
    ChartText name{};                  // its name, cut to 18 characters
    std::optional<ChartText> status{}; // bottom left: scan time, or the cached-view note
    std::optional<ChartText> hint{};   // bottom right, when the caller gives one
    bool operator==(const ChartTexts&) const = default;
};

// The status caption of a scanned tree also counts the folders whose contents are not all in it
// (`unscanned`): "scanned in 1.2s  ·  2 unreadable folders  ·  1 folder too deep".
ChartTexts chart_texts(const Node& root, const IndexPath& viewed_path, const ChartGeometry& geo,
                       float scan_seconds, bool cached, std::optional<std::string_view> hint,
                       UnscannedFolders unscanned = {});

// The width in points of a text at a font size, as the view's fonts measure it.
using TextWidth = std::function<float(std::string_view text, float font_size)>;

// Least room between the two bottom captions, in points.
inline constexpr float caption_gap = 12;
// A hint cut to fewer characters than this (before its "...") says too little to be worth the
// status caption's place.
inline constexpr std::size_t min_cut_hint_chars = 20;

// Keeps the two bottom captions apart on a narrow chart. When they would meet, the hint is cut
// at its end (with "...") to fit beside the status caption; when that leaves it fewer than
// min_cut_hint_chars characters, the status caption is left out instead and the hint is cut, if
// it must be, to the whole width between the chart's edges.
void fit_captions(ChartTexts& texts, const ChartGeometry& geo, const TextWidth& width_of);

// The smallest font the centre's size text is fitted down to.
inline constexpr float min_centre_font = 9;

// Keeps the centre texts inside the centre disc: the size text's font goes down (to
// min_centre_font at the least) until the text fits across the disc on its middle line, and
// the name is cut at its end (with "...") to the width of the disc on its line, or left out
// when not even one character fits.
void fit_centre(ChartTexts& texts, const ChartGeometry& geo, const TextWidth& width_of);

// The bottom-right hint on a scan view in Git colouring:
// "{changes} Git changes · green < 75% · amber near · red ≥ {size of limit}".
std::string git_chart_hint(u64 changes, u64 git_size_limit);

// The six counters of a comparison's change list that its legend shows.
struct CompareCounts {
    u64 only_in_a = 0;
    u64 only_in_b = 0;
    u64 differ = 0;
    u64 identical = 0;
    u64 bytes_only_in_a = 0;
    u64 bytes_only_in_b = 0;
};

// The bottom-right hint on a compare view: "Folders are identical", or the counts and sizes.
std::string compare_chart_hint(const CompareCounts& c);

// [SECTION] Zoom transition

// The transition from the folder shown before the last zoom, as the frame update hands it in.
struct ChartTransition {
    IndexPath path{}; // the folder shown before, from the tree's root
    float t = 0;      // eased progress, 0 to 1
    bool operator==(const ChartTransition&) const = default;
};

inline constexpr double zoom_duration = 0.28;

// The eased progress 1 - (1 - u)^3 of a zoom started `elapsed` seconds ago, u = elapsed / 0.28;
// nothing once u reaches 1 (the transition is over).
std::optional<float> zoom_progress(double elapsed);

// One sector of a transition frame.
struct MorphSector {
    float start_angle = 0;
    float end_angle = 0;
    float inner_radius = 0;
    float outer_radius = 0;
    Rgba color{}; // base colour; alpha fades sectors in and out
    bool operator==(const MorphSector&) const = default;
};

// The sectors of a transition frame at progress t, in paint order: every new sector, morphed
// from the old sector with the same path or faded in; then every old sector without a
// successor, faded out. Both layouts must be as layout_sunburst makes them (paths in pre-order,
// hence ascending), which lets them be matched in one merge pass. Sectors that would be fully
// transparent are left out. Appended to `out`.
void transition_sectors(const std::vector<SunburstSegment>& old_layout,
                        const std::vector<SunburstSegment>& new_layout, float t,
                        std::vector<MorphSector>& out);

// [SECTION] Frame mesh

// The sectors of a normal frame in layout order, each in its mode colour and the hovered one
// lightened, appended to `mesh`.
void sector_mesh(ChartMesh& mesh, const std::vector<SunburstSegment>& layout, Vec2 center,
                 ChartMode mode, const ChartColors& colors, std::optional<u64> git_limit,
                 std::optional<std::size_t> hovered);

// The sectors of a transition frame, appended to `mesh`.
void transition_mesh(ChartMesh& mesh, const std::vector<MorphSector>& sectors, Vec2 center);

// [SECTION] View buffers

// Buffers the chart refills every frame. Nothing in them carries meaning from one frame to the
// next; they are kept only so that a frame reuses the storage of the last one instead of
// allocating afresh. After a frame they hold what that frame painted, which tests read.
struct ChartViewState {
    std::vector<SunburstSegment> layout{};     // this frame's sectors (the new ones in a zoom)
    std::vector<SunburstSegment> old_layout{}; // a zoom's sectors of the folder left behind
    std::vector<MorphSector> morph{};
    ChartMesh mesh{}; // sectors, then the free wedge
    IndexPath path_scratch{};
    // The one thing kept from frame to frame: the sector the keyboard selected, by its path
    // (shown while the chart has the focus, and dropped when no painted sector has that path).
    std::optional<IndexPath> selected{};
};

} // namespace twk
