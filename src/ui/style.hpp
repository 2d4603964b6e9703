// Installs the light or dark look into the toolkit: the palette slot and the style.
#pragma once

struct ImGuiContext;

namespace twk {

void apply_theme(ImGuiContext* ctx, bool light);

} // namespace twk
