// Naming preview and renaming to the convention.
#include "projects/naming.hpp"

#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/folder_names.hpp"
#include "projects/lineage.hpp"
#include "projects/project_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <numeric>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& p) {
    return platform::entry_status(p).has_value() || platform::path_exists(p);
}

// Where each folder of the renamed rows is: under its old name, its temporary one or its new
// one.
enum class At : u8 { Old, Temp, New };

struct Move {
    std::string old_name, new_name, temp_name;
    std::optional<fs::path> old_path, new_path; // none: a name no path may take
    fs::path temp_path;
    At at = At::Old;
};

int rename_step(const std::optional<fs::path>& from, const std::optional<fs::path>& to) {
    if (!from || !to) return EINVAL;
    return platform::rename_no_replace(*from, *to);
}

// Every folder back under its old name, as far as it goes: first each one at its new name back
// to its temporary name, which frees every old name that another row's new name took (a shift,
// a swap); then each temporary name back to its old name. Last moved first in both passes. A
// failed rename leaves that folder where it is and the undo goes on. The notes name each folder
// not back.
std::string undo(std::vector<Move>& moves) {
    for (std::size_t i = moves.size(); i-- > 0;)
        if (moves[i].at == At::New && rename_step(moves[i].new_path, moves[i].temp_path) == 0)
            moves[i].at = At::Temp;
    for (std::size_t i = moves.size(); i-- > 0;)
        if (moves[i].at == At::Temp && rename_step(moves[i].temp_path, moves[i].old_path) == 0)
            moves[i].at = At::Old;
    std::string notes;
    for (const Move& m : moves)
        if (m.at != At::Old)
            notes += fmt::format("; \"{}\" is left at \"{}\"", m.old_name,
                                 m.at == At::Temp ? m.temp_name : m.new_name);
    return notes;
}

std::string error_text(int err) {
    return std::generic_category().message(err);
}

} // namespace

RenamePlan naming_preview(const Project& project) {
    std::vector<std::size_t> order(project.versions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return version_order(project.versions[a], project.versions[b]);
    });
    const std::unordered_set<std::size_t> heads = lineage_heads(project);
    const std::string pattern = naming_pattern(project);
    RenamePlan plan;
    for (std::size_t i : order) {
        const Version& v = project.versions[i];
        if (v.archived || v.patched) continue; // no folder on disk
        if (heads.count(i)) {
            plan.kept.push_back(fmt::format("{} (current)", v.dir_name));
        } else if (!trim_white_space(v.version).empty()) {
            plan.rows.push_back(
                {.current = v.dir_name,
                 .index = i,
                 .renamed = version_folder_name(pattern, project.lineage_name(i), v.version)});
        } else {
            plan.kept.push_back(fmt::format("{} (no version number)", v.dir_name));
        }
    }
    return plan;
}

std::size_t renamed_count(const std::vector<RenamePlanRow>& rows) {
    return static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [](const RenamePlanRow& r) { return r.renamed != r.current; }));
}

std::string rename_temp_name(std::size_t i) {
    return fmt::format(".twk_rename_tmp_{}", i);
}

Result<void> apply_naming_convention(const fs::path& folder, Project& project) {
    std::vector<RenamePlanRow> rows;
    for (RenamePlanRow& r : naming_preview(project).rows)
        if (r.renamed != r.current) rows.push_back(std::move(r));
    if (rows.empty()) return {};

    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (rows[j].renamed == rows[i].renamed)
                return Error{fmt::format(
                    "two versions would both be named \"{}\"; give them different version numbers",
                    rows[i].renamed)};

    std::vector<Move> moves;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Move m{.old_name = rows[i].current,
               .new_name = rows[i].renamed,
               .temp_name = rename_temp_name(i),
               .old_path = version_child_path(folder, rows[i].current),
               .new_path = version_child_path(folder, rows[i].renamed)};
        m.temp_path = folder / m.temp_name;
        moves.push_back(std::move(m));
    }
    for (const Move& m : moves) {
        const bool vacated = std::any_of(rows.begin(), rows.end(), [&](const RenamePlanRow& r) {
            return r.current == m.new_name;
        });
        if (m.new_path && entry_exists(*m.new_path) && !vacated)
            return Error{
                fmt::format("\"{}\" already exists; rename or remove it first", m.new_name)};
    }

    for (Move& m : moves) {
        if (int err = rename_step(m.old_path, m.temp_path)) {
            std::string notes = undo(moves);
            return Error{
                fmt::format("could not rename \"{}\": {}{}", m.old_name, error_text(err), notes)};
        }
        m.at = At::Temp;
    }
    for (Move& m : moves) {
        if (int err = rename_step(m.temp_path, m.new_path)) {
            std::string notes = undo(moves);
            return Error{fmt::format("could not rename to \"{}\": {}{}", m.new_name,
                                     error_text(err), notes)};
        }
        m.at = At::New;
    }

    Project renamed = project;
    std::map<std::string, std::string> map;
    for (const RenamePlanRow& r : rows) map.emplace(r.current, r.renamed);
    auto follow = [&](std::string& field) {
        if (auto it = map.find(field); it != map.end()) field = it->second;
    };
    for (Version& v : renamed.versions) {
        follow(v.dir_name);
        follow(v.parent);
        follow(v.parent_inferred);
        follow(v.patch_base);
    }
    sort_versions(renamed);
    if (Result<void> w = write_project_json(folder, renamed); !w) {
        std::string notes = undo(moves);
        return Error{w.error().text + notes};
    }
    project = std::move(renamed);
    return {};
}

} // namespace twk
