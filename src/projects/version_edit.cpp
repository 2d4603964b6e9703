// The "Edit version" form, its parent choices, the save applied to a Project, and version.ini.
#include "projects/version_edit.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/lineage.hpp"
#include "projects/project_json.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Carries a version's editable fields from a Project into a form and back, and rewrites the
// version line of version.ini. apply_version_edits finds the record again by the form's index, so
// the project must still have the version order the form was made from. Two overloads of
// write_version_ini only open the folder; the one taking an OpenFolder does the checks, the read
// and the replacement through that handle, and uses the shown path for error texts alone. It
// shares its line break and NUL test with version_text_refusal.
bool blank(std::string_view s) {
    return trim_white_space(s).empty();
}

std::string trimmed(std::string_view s) {
    return std::string(trim_white_space(s));
}

// The system's text of a platform error "{step}: {text}".
std::string_view system_text(std::string_view error) {
    // Only the first ": " splits, so "open: a: b" gives "a: b". The callers put their own step and
    // path in front, and the platform's step would be a second one.
    const std::size_t colon = error.find(": ");
    return colon == std::string_view::npos ? error : error.substr(colon + 2);
}

// The key of a setting line: the text before its first "=", trimmed; nothing for a comment or
// a line without "=".
std::optional<std::string_view> setting_key(std::string_view line) {
    const std::string_view lead = trim_white_space(line);
    // A commented-out "# version = 1" has no key, so the writer keeps it and does not take it for
    // the setting.
    if (!lead.empty() && lead.front() == '#') return std::nullopt;
    // The first "=" ends the key: "a = b = c" has the key "a", and "= x" has an empty key, which
    // is not the same as none.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim_white_space(line.substr(0, eq));
}

} // namespace

std::vector<std::pair<std::string, std::string>>
parent_choices(const std::vector<Version>& versions, std::size_t edited) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // A version is not offered as its own parent. An index past the end leaves nothing out.
        if (i == edited) continue;
        const Version& v = versions[i];
        const std::string label = trimmed(v.version);
        std::string text;
        if (!label.empty()) {
            // With version "2" and folder "g2", the display name "Game" gives "Game · v2 · g2".
            const std::string& name = blank(v.display_name) ? v.dir_name : v.display_name;
            text = fmt::format("{}  \u00b7  v{}  \u00b7  {}", name, label, v.dir_name);
        } else if (!blank(v.display_name) && v.display_name != v.dir_name) {
            text = fmt::format("{}  \u00b7  {}", v.display_name, v.dir_name);
        } else {
            text = v.dir_name;
        }
        // The first part is the dir_name because parents are recorded by folder name; the second
        // is only for show.
        out.emplace_back(v.dir_name, std::move(text));
    }
    return out;
}

EditVersionForm edit_version_form(const fs::path& root, const Project& project, std::size_t index,
                                  bool has_version_ini) {
    // This access is unchecked, unlike the one in apply_version_edits: an index past the end is
    // undefined behaviour.
    const Version& v = project.versions[index];
    return {.root = root,
            .display_name = v.display_name,
            .description = v.description,
            .version = v.version,
            .parent = v.parent,
            .choices = parent_choices(project.versions, index),
            .engine_version = v.engine_version,
            .project_version = v.project_version,
            .version_source = v.version_source,
            .tag = v.tag,
            .index = index,
            .detached = v.detached,
            .is_current = v.is_current,
            .has_version_ini = has_version_ini,
            .write_ini = false};
}

bool version_folder_has_ini(const fs::path& root, std::string_view dir_name) {
    // The name is tested before anything is opened, so a refused one never reaches the file
    // system.
    if (!is_version_child_name(dir_name)) return false;
    std::optional<platform::OpenFolder> project = platform::open_folder(root.native());
    if (!project) return false;
    std::optional<platform::OpenFolder> folder =
        platform::open_child_folder(*project, std::string(dir_name));
    if (!folder) return false;
    std::optional<platform::EntryStatus> st = platform::entry_status_in(*folder, "version.ini");
    return st && st->kind == platform::StrictKind::File;
}

Project apply_version_edits(Project project, const EditVersionForm& form) {
    if (form.index >= project.versions.size()) return project;
    Version& v = project.versions[form.index];
    v.display_name = trimmed(form.display_name);
    v.description = trimmed(form.description);
    v.version = trimmed(form.version);
    v.detached = form.detached;
    // Detaching discards the parent in the form, so clearing the flag in a later save does not
    // bring it back.
    v.parent = form.detached ? std::string() : trimmed(form.parent);
    v.is_current = form.is_current;
    v.tag = trimmed(form.tag);
    // Only setting the mark touches other versions. Clearing it changes this record alone, which
    // can leave a lineage with no current version.
    if (form.is_current) {
        // Lineages as they are after the change: a parent chosen in this save counts.
        const VersionRelations rel = version_relations(project);
        // Two versions share a lineage when their root indexes are equal. If B is current and C of
        // the same lineage is saved as current, B loses the mark; versions under another root keep
        // theirs.
        const std::size_t root = rel.root[form.index];
        for (std::size_t j = 0; j < project.versions.size(); ++j)
            if (j != form.index && rel.root[j] == root) project.versions[j].is_current = false;
    }
    return project;
}

namespace {

bool holds_line_break_or_nul(std::string_view text) {
    // The length 3 is given because a view built from the bare literal would end before the NUL
    // and leave it out of the set.
    return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

} // namespace

std::optional<std::string> version_text_refusal(std::string_view label, std::string_view tag) {
    // The label is tested first, so when both texts are bad only the label is reported.
    if (holds_line_break_or_nul(label)) return "The version label cannot hold a line break or NUL.";
    if (holds_line_break_or_nul(tag)) return "The tag cannot hold a line break or NUL.";
    return std::nullopt;
}

Result<void> write_version_ini(const platform::OpenFolder& version_folder,
                               const fs::path& shown_folder, std::string_view label) {
    const fs::path path = shown_folder / "version.ini";
    // Another line in the label would become settings of its own.
    if (holds_line_break_or_nul(label))
        return Error{fmt::format("write {}: the label holds a line break or NUL", path_text(path))};
    // A link may lead anywhere: its target is neither read into the version nor written.
    if (std::optional<platform::EntryStatus> st = platform::entry_status_in(version_folder, "version.ini");
        st && st->kind == platform::StrictKind::Link)
        return Error{fmt::format("write {}: it is a symbolic link, left as it is", path_text(path))};
    // A version.ini is a few lines; a huge one is not the file this edits.
    constexpr std::size_t limit = std::size_t{16} << 20;
    // The whole file is read before anything is written, and the new text is built in memory, so
    // an error up to the replacement leaves the file as it was.
    Result<std::vector<u8>> bytes = platform::read_file_in(version_folder, "version.ini", limit);
    if (!bytes)
        return Error{fmt::format("read {}: {}", path_text(path), system_text(bytes.error().text))};
    // This view and the line views cut from it point into `bytes`, which must stay alive and
    // unchanged until the loop is done.
    const std::string_view text(reinterpret_cast<const char*>(bytes.value().data()),
                                bytes.value().size());
    if (!is_valid_utf8(text))
        return Error{fmt::format("read {}: stream did not contain valid UTF-8", path_text(path))};

    std::string out;
    // The 16 spare bytes cover an appended "version = " and its line end, 11 bytes in all. This
    // only saves reallocations; the string can still grow.
    out.reserve(text.size() + label.size() + 16);
    bool replaced = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A line end closing the file leaves `rest` empty, so no extra blank line is added. A last
        // line without one is taken whole and gains it below.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // "\r\n" ends a line as "\n" does; a "\r" without "\n" after it is text.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::optional<std::string_view> key = setting_key(line);
        // Only the first matching line is replaced; later "version" lines stay as they are. The
        // match is exact, so "Version" and "version_name" are other settings.
        if (!replaced && key && *key == "version") {
            out += "version = ";
            out += label;
            replaced = true;
        } else {
            out += line;
        }
        out += '\n';
    }
    // An empty file also ends up here, as the loop never runs, and becomes the single version
    // line.
    if (!replaced) {
        out += "version = ";
        out += label;
        out += '\n';
    }
    // The file keeps its permission bits; a link put at the name meanwhile is replaced, never
    // written through.
    Result<void> w = platform::replace_file_in(version_folder, "version.ini", out.data(), out.size());
    if (!w) return Error{fmt::format("write {}: {}", path_text(path), system_text(w.error().text))};
    return {};
}

Result<void> write_version_ini(const fs::path& version_folder, std::string_view label) {
    std::optional<platform::OpenFolder> folder = platform::open_folder(version_folder.native());
    if (!folder)
        return Error{fmt::format("read {}: {}", path_text(version_folder / "version.ini"),
                                 std::strerror(errno ? errno : EIO))};
    return write_version_ini(*folder, version_folder, label);
}

Result<void> write_version_ini(const fs::path& root, std::string_view dir_name,
                               std::string_view label) {
    // This path is only for messages. It is built even from a name refused below, and nothing is
    // opened through it.
    const fs::path shown = root / fs::path(std::string(dir_name));
    std::optional<platform::OpenFolder> project = platform::open_folder(root.native());
    std::optional<platform::OpenFolder> folder;
    if (project && is_version_child_name(dir_name))
        folder = platform::open_child_folder(*project, std::string(dir_name));
    // A project folder that cannot be opened, a refused name and a child that cannot be opened all
    // end in this one error.
    if (!folder)
        return Error{fmt::format("read {}: not a folder of this project",
                                 path_text(shown / "version.ini"))};
    return write_version_ini(*folder, shown, label);
}

} // namespace twk
