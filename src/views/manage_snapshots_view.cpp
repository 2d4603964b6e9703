// The Manage snapshots window and the snapshot notices.
#include "views/manage_snapshots_view.hpp"

#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/host_texts.hpp"
#include "views/progress_view.hpp"

#include <fmt/format.h>

namespace twk {

// Draws the quota settings, the totals and a row per saved snapshot, rebuilt each frame from the
// caller's inputs. The checkbox and the size field edit `in` in place and also post the new value
// through `out`; the buttons only post an action, so no snapshot is removed while the rows are
// being drawn. The two notices below take no input and are pure display.
void manage_snapshots_window(ManageSnapshotsInputs& in, PendingAction& out) {
    ui::wrapped(platform::host_words(host_text::snapshots_intro));
    ui::space(6);
    if (ui::checkbox("Track what changed between scans", in.track_changes))
        out = act::SetTrackChanges{in.track_changes};
    ui::space(6);
    ui::label("Keep all snapshots under");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    // DragScalar takes its limits by pointer and reads them as the type named in the call, so
    // these must stay doubles like `quota_gb`.
    double min_gb = 0.25, max_gb = 200;
    // AlwaysClamp also bounds a value typed into the field, so typing 500 posts 200 GB and not
    // 500.
    if (ImGui::DragScalar("##quota", ImGuiDataType_Double, &in.quota_gb, 0.1f, &min_gb, &max_gb,
                          "%.2f GB", ImGuiSliderFlags_AlwaysClamp))
        out = act::SetSnapshotQuota{quota_bytes(in.quota_gb)};
    ui::record(ui::Kind::TextField, "##quota");
    ui::hover_text("When the total goes over this, the oldest unlocked snapshots across all "
                   "folders are removed.");
    ImGui::SameLine();
    const char* clean = "Clean up now";
    // The button's width is its text plus the frame padding on both sides; it is needed before the
    // button is drawn to place it at the right edge.
    ui::align_right(ui::text_width(clean) + ImGui::GetStyle().FramePadding.x * 2);
    if (ui::button(clean, {.hover_text = "Collapse duplicates, keep the 3 newest per folder, and "
                                         "trim to the size limit. Locked snapshots are kept."}))
        out = act::CleanUpSnapshots{};
    ui::space(6);
    ui::label(fmt::format("{} in {} snapshot(s)", size_text(in.total), in.rows.size()));
    if (!in.rows.empty()) {
        ImGui::SameLine();
        const char* del = "Delete all unlocked";
        ui::align_right(ui::text_width(del) + ImGui::GetStyle().FramePadding.x * 2);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(delete_all_text_color(palette())));
        // The click is kept until the colour is popped, so push and pop stay paired whether or not
        // it was clicked.
        bool clicked = ui::button(del, {.hover_text = "Locked snapshots are kept"});
        ImGui::PopStyleColor();
        if (clicked) out = act::DeleteUnlockedSnapshots{};
    }
    ui::separator();
    if (in.rows.empty()) ui::label("No snapshots saved.");
    // EndChild must run whatever BeginChild returns, so the result is not tested.
    ImGui::BeginChild("##snapshot_rows", ImVec2(0, 0), false);
    // The clipper draws only the rows in view and assumes they are equally high. The optional
    // marks therefore share the first line, and every row ends with the same path line and gap.
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(in.rows.size()));
    while (clip.Step())
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
            const SnapshotRow& r = in.rows[static_cast<std::size_t>(i)];
            // Each row has a "Delete" button; the index in the ID keeps them apart.
            ui::ScopedId id(i);
            ui::monospace(fmt::format("{:>9}", size_text(r.size)));
            if (r.locked) {
                ImGui::SameLine();
                ui::label_colored("locked", locked_mark_color(palette()));
            }
            // A scan time of 0 gets no age, as it would otherwise be counted from zero.
            if (r.scanned_at != 0) {
                ImGui::SameLine();
                ui::weak(fmt::format("{} ago", age_text(r.scanned_at, in.now)));
            }
            ImGui::SameLine();
            ui::align_right(ui::text_width("Delete") + ImGui::GetStyle().FramePadding.x * 2);
            if (ui::button("Delete")) out = act::DeleteSnapshot{r.file};
            {
                ImGui::PushStyleColor(ImGuiCol_Text,
                                      ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
                ui::text(ellipsize_start(r.root, 64), {.size = 11});
                ImGui::PopStyleColor();
            }
            ui::space(4);
        }
    ImGui::EndChild();
}

void saving_snapshot_notice() {
    ui::spinner();
    ImGui::SameLine();
    ui::label("Saving snapshot...");
}

void loading_snapshot_notice() {
    // An empty item 240 wide sets a least content width, 8 more than the bar below.
    ImGui::Dummy(ImVec2(240, 2));
    ui::spinner();
    ImGui::SameLine();
    ui::label("Loading snapshot to compare against...");
    ui::space(6);
    busy_bar(232, ImGui::GetTime(), palette());
    ui::space(2);
}

} // namespace twk
