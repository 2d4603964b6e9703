// The About window's body: name, tagline, version, a one-line description and the
// documentation link.
#include "app/appinfo.hpp"
#include "app/theme.hpp"
#include "ui/ui.hpp"
#include "views/views.hpp"

#include <fmt/format.h>

namespace twk {

namespace {
constexpr std::string_view description =
    "A fast, native disk-usage analyzer with lightweight project versioning.";
} // namespace

void about_window(const std::function<void(const std::string&)>& open_url) {
    std::string name(appinfo::value_or("name", appinfo::fallback_name));
    std::string tagline(appinfo::value_or("tagline", appinfo::fallback_tagline));
    std::string version =
        fmt::format("Version {}", appinfo::value_or("version", appinfo::fallback_version));
    std::string docs(appinfo::value_or("docs", appinfo::fallback_docs));
    // Wide enough for the description, so the centred column does not jump.
    float column = ui::text_width(description) + 16;
    ImGui::Dummy(ImVec2(column, 6));
    ui::align_center(ui::text_width(name, ui::FontStyle::Bold, 20));
    ui::heading(name);
    ui::align_center(ui::text_width(tagline));
    ui::label_colored(tagline, palette().text_muted);
    ui::align_center(ui::text_width(version));
    ui::label(version);
    ui::space(10);
    ui::align_center(ui::text_width(description));
    ui::label(description);
    ui::space(10);
    ui::align_center(ui::text_width("Documentation"));
    if (ui::link("Documentation")) open_url(docs);
    ui::space(4);
}

} // namespace twk
