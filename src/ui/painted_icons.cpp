// Icons painted with strokes and dots rather than drawn from a font.
#include "ui/ui.hpp"

namespace twk::ui {

void draw_branch_icon(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color) {
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    dl->AddLine(ImVec2(cx - 3, cy - 3.5f), ImVec2(cx - 3, cy + 3.5f), color, 1.35f);
    dl->AddLine(ImVec2(cx - 3, cy + 1), ImVec2(cx + 4.5f, cy - 2), color, 1.35f);
    dl->AddLine(ImVec2(cx + 4.5f, cy - 2), ImVec2(cx + 4.5f, cy - 3.5f), color, 1.35f);
    for (ImVec2 p : {ImVec2(cx - 3, cy - 5), ImVec2(cx - 3, cy + 5), ImVec2(cx + 4.5f, cy - 5)})
        dl->AddCircleFilled(p, 2.0f, color);
}

} // namespace twk::ui
