// The address bar: breadcrumb links of the viewed folder, or a path field after a click on the
// empty part.
#include "app/address.hpp"
#include "app/theme.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/node.hpp"
#include "ui/ui.hpp"
#include "views/top_bar_view.hpp"

#include <imgui_internal.h>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Draws one of two things in the same place, chosen each frame by whether `edit` holds a text: the
// breadcrumb links or a path field. A click on the empty part fills `edit` with the viewed
// folder's path and raises `editing`, so the next frame takes the field's branch, which uses
// `editing` once to claim the keyboard. The field ends by resetting `edit`, and that brings the
// links back. A clicked link or an accepted path only leaves an action in `out`.
void breadcrumbs(float width, const fs::path& root, const Node& tree, const IndexPath& index_path,
                 std::optional<std::string>& edit, bool& editing, bool& wants_frame,
                 PendingAction& out) {
    std::vector<AddressCrumb> crumbs = address_crumbs(root, tree, index_path);
    std::vector<float> widths;
    for (const AddressCrumb& c : crumbs)
        widths.push_back(ui::text_width(c.label, ui::FontStyle::Regular, 14));
    float gap = ui::text_width(">", ui::FontStyle::Regular, 14) + 8;
    // The room for the labels after 28 pixels of margins: a width of 400 leaves 372, and one under
    // 28 gives 0, not a negative number.
    float avail = std::max(width - 4 - 8 - 16, 0.0f);
    std::vector<std::size_t> shown =
        visible_crumbs(widths, gap, ui::text_width("...", ui::FontStyle::Regular, 14), avail);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2); // the background goes behind what follows
    // The links go into the upper channel first because the fill's right edge is known only after
    // the last item; the fill then goes into channel 0, underneath.
    dl->ChannelsSetCurrent(1);
    ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(4, 0));
    for (std::size_t k = 0; k < shown.size(); ++k) {
        std::size_t i = shown[k];
        ImGui::SameLine();
        if (k > 0) {
            ui::label_colored(">", palette().text_muted);
            ImGui::SameLine();
            // Indices that are not neighbours mean crumbs were left out: 0 followed by 3 draws
            // ">", "...", ">" before the label.
            if (shown[k - 1] + 1 != i) {
                ui::label_colored("...", palette().text_muted);
                ImGui::SameLine();
                ui::label_colored(">", palette().text_muted);
                ImGui::SameLine();
            }
        }
        // A path may repeat a folder name, so the crumb's index keeps links with equal labels
        // apart.
        ui::ScopedId id(static_cast<int>(i));
        if (ui::link(crumbs[i].label)) {
            if (auto* p = std::get_if<AddressCrumb::Path>(&crumbs[i].target))
                out = act::ScanFolder{p->folder};
            else
                out = act::GoToPathLevel{std::get<AddressCrumb::Level>(crumbs[i].target).level};
        }
    }
    ImGui::SameLine();
    // At least 4 pixels, since InvisibleButton asserts on a zero size and a crowded row must still
    // offer something to click.
    float rest = std::max(start.x + width - ImGui::GetCursorScreenPos().x - 8, 4.0f);
    if (ImGui::InvisibleButton("##address_empty", ImVec2(rest, 20))) {
        edit = path_text(node_path(root, tree, index_path).value_or(root));
        editing = true;
        wants_frame = true; // the field is drawn in the next frame
    }
    ui::focus_stop();
    ui::focus_frame();
    ui::record(ui::Kind::Custom, "##address_empty");
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    // The button is still the last item here and at the fill below, so its rectangle gives both
    // their corners; an item drawn in between would change them.
    ImVec2 end = ImGui::GetItemRectMax();
    ImGui::PopStyleVar();
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(ImVec2(start.x, ImGui::GetItemRectMin().y), end,
                      ui::to_imgui(palette().surface), 4.0f);
    dl->ChannelsMerge();
}

void edit_field(float width, const fs::path& root, const Node& tree,
                std::optional<std::string>& edit, bool& editing, bool& wants_frame,
                PendingAction& out) {
    if (editing) {
        // The toolkit hands the focus over (and selects the text) in the next frame, which must
        // come before the first key does.
        ImGui::SetKeyboardFocusHere();
        // Cleared at once: asking for the focus in each frame would take it back whenever the user
        // left the field.
        editing = false;
        wants_frame = true;
    }
    std::string& text = *edit;
    ImGui::SetNextItemWidth(width);
    // The field writes straight into the string's storage, so it is told the capacity plus the
    // terminator; the callback grows the string when that is too little.
    ImGui::InputTextWithHint(
        "##addr_edit", "Type a path, then Enter", text.data(), text.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_AutoSelectAll,
        [](ImGuiInputTextCallbackData* d) {
            if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
                auto* s = static_cast<std::string*>(d->UserData);
                // Resizing can move the storage, so the new pointer must be handed back, or the
                // toolkit would go on writing to the old one.
                s->resize(static_cast<std::size_t>(d->BufTextLen));
                d->Buf = s->data();
            }
            return 0;
        },
        &text);
    ui::record(ui::Kind::TextField, "addr_edit");
    // Enter deactivates a single-line field just as a click elsewhere does; the key in the same
    // frame tells the two apart.
    bool lost_focus = ImGui::IsItemDeactivated();
    bool enter = lost_focus && ui::enter_pressed(); // also the keypad's Enter
    bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (enter) {
        // A text that resolves to no action leaves `out` as it was, and the field closes all the
        // same.
        if (std::optional<Action> a = resolve_typed_path(
                text, root, tree, [](const fs::path& p) { return platform::path_exists(p); }))
            out = std::move(*a);
    }
    // `text` refers to the string inside `edit`, so the reset has to come after its last use.
    if (enter || escape || lost_focus) edit.reset();
}

} // namespace

void address_bar(float width, const fs::path& root, const Node& tree, const IndexPath& index_path,
                 std::optional<std::string>& edit, bool& editing, bool& wants_frame,
                 PendingAction& out) {
    if (edit)
        edit_field(width, root, tree, edit, editing, wants_frame, out);
    else
        breadcrumbs(width, root, tree, index_path, edit, editing, wants_frame, out);
}

} // namespace twk
