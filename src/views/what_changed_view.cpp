// What changed panel and Manage snapshots window.
#include "platform/words.hpp"
#include "scan/progress_view.hpp"
#include "scan/text.hpp"
#include "scan/what_changed_panel.hpp"
#include "shell/theme.hpp"
#include "shell/ui.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

namespace twk {

std::string_view change_kind_word(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "new";
    case ChangeKind::Grew:
        return "grew";
    case ChangeKind::Shrank:
        return "shrank";
    case ChangeKind::Modified:
        return "modified";
    case ChangeKind::Removed:
        return "deleted";
    case ChangeKind::Same:
        break;
    }
    return "";
}

Rgba change_kind_colour(ChangeKind kind, Rgba fallback) {
    switch (kind) {
    case ChangeKind::Added:
        return rgb(90, 195, 120);
    case ChangeKind::Grew:
        return rgb(90, 150, 230);
    case ChangeKind::Shrank:
        return rgb(220, 150, 70);
    case ChangeKind::Modified:
        return rgb(215, 200, 90);
    case ChangeKind::Removed:
        return rgb(200, 80, 80);
    case ChangeKind::Same:
        break;
    }
    return fallback;
}

std::vector<BaselineRow> baseline_rows(const SnapIndex& index, const ChangeList& list, u64 now) {
    std::vector<BaselineRow> rows;
    if (index.snaps.empty()) return rows;
    u64 newest = index.snaps.back().scanned_at;
    for (auto it = index.snaps.rbegin(); it != index.snaps.rend(); ++it) {
        BaselineRow r;
        r.scanned_at = it->scanned_at;
        r.latest = it->scanned_at == newest;
        r.baseline = it->scanned_at == list.baseline_at;
        r.locked = it->locked;
        r.label =
            fmt::format("{} ago{}", age_text(it->scanned_at, now), r.latest ? "  (this scan)" : "");
        if (std::optional<std::filesystem::path> f = snap_file_path(index.root, it->scanned_at)) {
            std::error_code ec;
            auto n = std::filesystem::file_size(*f, ec);
            r.file_size = ec ? 0 : static_cast<u64>(n);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

bool entry_still_names_item(const Node& tree, const ChangeEntry& entry) {
    const Node* n = &tree;
    std::string rel;
    for (u32 i : entry.index_path) {
        if (i >= n->children.size()) return false;
        n = &n->children[i];
        if (!rel.empty()) rel += '/';
        rel += n->name;
    }
    return !entry.index_path.empty() && rel == entry.path;
}

namespace {

bool close_button(const char* hover) {
    float w = ImGui::GetFrameHeight();
    ui::align_right(w);
    bool clicked = ui::button("\u00d7##hide", {.min_size = ImVec2(w, 0), .hover_text = hover});
    return clicked;
}

void change_row(const ChangeEntry& e, std::size_t i, bool actionable, PendingAction& out) {
    const Palette& p = palette();
    ui::ScopedId id(static_cast<int>(i));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImVec2 top = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x - 16;
    ImGui::BeginGroup();
    ImVec2 sw = ImGui::GetCursorScreenPos();
    float line = ImGui::GetTextLineHeight();
    ImGui::Dummy(ImVec2(9, line));
    dl->AddRectFilled(ImVec2(sw.x, sw.y + (line - 9) / 2), ImVec2(sw.x + 9, sw.y + (line + 9) / 2),
                      ui::to_imgui(change_kind_colour(e.kind, p.border_strong)), 2);
    ImGui::SameLine();
    ui::monospace(fmt::format("{:>10}", signed_size_text(e.delta)));
    ImGui::SameLine();
    ui::weak(fmt::format("{}  {}", change_kind_word(e.kind), size_text(e.size)));
    if (e.kind != ChangeKind::Removed && actionable) {
        float bw = ImGui::GetFrameHeight();
        ImGui::SameLine(
            std::max(ImGui::GetCursorPosX(), top.x - ImGui::GetWindowPos().x + width - 2 * bw - 4));
        if (ui::button("\U0001F4C2", {.min_size = ImVec2(bw, 0)}))
            out = act::RevealItem{e.index_path};
        ImGui::SameLine();
        if (ui::button("\U0001F5D1", {.min_size = ImVec2(bw, 0)}))
            out = act::AskRecycle{e.index_path};
    }
    {
        ui::ScopedFont small(ui::FontStyle::Regular, 11);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImVec2 pos = ImGui::GetCursorScreenPos();
        std::string shown = ui::display(e.path);
        ImGui::RenderTextEllipsis(dl, pos,
                                  ImVec2(pos.x + width, pos.y + ImGui::GetTextLineHeight()),
                                  pos.x + width, pos.x + width, shown.c_str(), nullptr, nullptr);
        ImGui::Dummy(ImVec2(width, ImGui::GetTextLineHeight()));
        ui::record(ui::Kind::Label, e.path);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    b.x = std::max(b.x, a.x + width);
    dl->ChannelsSetCurrent(0);
    if (ImGui::IsMouseHoveringRect(a, b))
        dl->AddRectFilled(ImVec2(a.x - 4, a.y - 2), ImVec2(b.x + 4, b.y + 2),
                          ui::to_imgui(p.row_tint), 4);
    dl->ChannelsMerge();
    ui::space(6);
}

} // namespace

void what_changed_panel(const ChangeList& list, bool use_ignore_files, const SnapIndex& snapshots,
                        const Node& tree, PendingAction& out) {
    const Palette& p = palette();
    ui::space(6);
    ui::heading("What changed");
    ImGui::SameLine();
    if (close_button("Hide panel")) out = act::ToggleActivityPanel{};
    ui::wrapped(change_summary_text(list));
    bool filter = use_ignore_files;
    if (ui::checkbox("Use ignore files", filter)) out = act::ToggleUseIgnoreFiles{};
    ui::hover_text(
        "Hide changes matched by .gitignore / .fileignore / .ignore (nested), plus .git and .twk");
    std::size_t ignored = static_cast<std::size_t>(std::count_if(
        list.entries.begin(), list.entries.end(), [](const ChangeEntry& e) { return e.ignored; }));
    if (use_ignore_files && ignored > 0) {
        ImGui::SameLine();
        ui::weak(fmt::format("\u00b7 {} ignored hidden", ignored));
    }

    if (!snapshots.snaps.empty()) {
        ui::space(4);
        ui::label_colored("BASELINE  \u00b7  pick a scan to compare against", p.text_muted);
        for (const BaselineRow& r : baseline_rows(snapshots, list, unix_now())) {
            ui::ScopedId id(static_cast<int>(r.scanned_at & 0x7fffffff));
            std::string size = size_text(r.file_size);
            const char* lock = r.locked ? "Locked" : "Lock";
            float lock_w = ui::text_width(lock) + ImGui::GetStyle().FramePadding.x * 2;
            float size_w = ui::text_width(size);
            float avail = ImGui::GetContentRegionAvail().x;
            ImGui::PushItemWidth(0);
            ImGui::BeginGroup();
            float label_w =
                std::max(avail - lock_w - size_w - 3 * ImGui::GetStyle().ItemSpacing.x, 40.0f);
            std::string label = ui::display(r.label);
            if (r.latest) ImGui::BeginDisabled();
            if (ImGui::Selectable(label.c_str(), r.baseline, 0, ImVec2(label_w, 0)) && !r.latest)
                out = act::CompareWithSnapshot{r.scanned_at};
            ui::record(ui::Kind::Selectable, r.label, !r.latest, r.baseline);
            if (r.latest) ImGui::EndDisabled();
            ImGui::SameLine();
            ui::weak(size);
            ImGui::SameLine();
            if (ImGui::Selectable(lock, r.locked, 0, ImVec2(lock_w, 0)))
                out = act::ToggleSnapshotLock{r.scanned_at};
            ui::record(ui::Kind::Selectable, lock, true, r.locked);
            ui::hover_text("Keep this scan as the baseline for future scans");
            ImGui::EndGroup();
            ImGui::PopItemWidth();
        }
    }
    ui::separator();
    if (list.entries.empty()) {
        ui::label("No file changes since the last scan.");
        return;
    }
    ImGui::BeginChild("##changes", ImVec2(0, 0), false);
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const ChangeEntry& e = list.entries[i];
        if (use_ignore_files && e.ignored) continue;
        change_row(e, i, entry_still_names_item(tree, e), out);
    }
    ImGui::EndChild();
}

void manage_snapshots_window(ManageSnapshotsInputs& in, PendingAction& out) {
    ui::wrapped(platform::host_words(
        "Each scan is saved so the next scan of the same folder can show what changed. "
        "Snapshots live in your AppData folder and can get large."));
    ui::space(6);
    if (ui::checkbox("Track what changed between scans", in.track_changes))
        out = act::SetTrackChanges{in.track_changes};
    ui::space(6);
    ui::label("Keep all snapshots under");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    double min_gb = 0.25, max_gb = 200;
    if (ImGui::DragScalar("##quota", ImGuiDataType_Double, &in.quota_gb, 0.1f, &min_gb, &max_gb,
                          "%.2f GB", ImGuiSliderFlags_AlwaysClamp))
        out = act::SetSnapshotQuota{quota_bytes(in.quota_gb)};
    ui::record(ui::Kind::TextField, "##quota");
    ui::hover_text("When the total goes over this, the oldest unlocked snapshots across all "
                   "folders are removed.");
    ImGui::SameLine();
    const char* clean = "Clean up now";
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
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(rgb(240, 150, 150)));
        bool clicked = ui::button(del, {.hover_text = "Locked snapshots are kept"});
        ImGui::PopStyleColor();
        if (clicked) out = act::DeleteUnlockedSnapshots{};
    }
    ui::separator();
    if (in.rows.empty()) ui::label("No snapshots saved.");
    ImGui::BeginChild("##snapshot_rows", ImVec2(0, 0), false);
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(in.rows.size()));
    while (clip.Step())
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
            const SnapshotRow& r = in.rows[static_cast<std::size_t>(i)];
            ui::ScopedId id(i);
            ui::monospace(fmt::format("{:>9}", size_text(r.size)));
            if (r.locked) {
                ImGui::SameLine();
                ui::label_colored("locked", rgb(215, 200, 90));
            }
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
    ImGui::Dummy(ImVec2(240, 2));
    ui::spinner();
    ImGui::SameLine();
    ui::label("Loading snapshot to compare against...");
    ui::space(6);
    busy_bar(232, ImGui::GetTime(), palette());
    ui::space(2);
}

} // namespace twk
