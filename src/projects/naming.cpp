// Naming preview and renaming to the convention.
#include "projects/naming.hpp"

#include "base/utf8.hpp"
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
#include <unordered_map>
#include <unordered_set>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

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

namespace {

// Names compared as name_taken compares a record's: ASCII letters without regard to case, so
// no rename makes two records that a file system ignoring case would take for one.
std::string name_key(std::string_view name) { return ascii_lower_case(name); }

std::string duplicate_text(std::string_view name) {
    return fmt::format(
        "two versions would both be named \"{}\"; give them different version numbers", name);
}

std::string taken_text(std::string_view name) {
    return fmt::format("\"{}\" already exists; rename or remove it first", name);
}

} // namespace

void mark_rename_clashes(std::vector<RenamePlanRow>& rows, const Project& project,
                         const std::vector<std::string>& entries) {
    for (RenamePlanRow& r : rows) r.clash.clear();
    // Who holds each name now: every record, and every entry of the folder that is no record's
    // folder (a file, a link, a folder the scan leaves out).
    std::unordered_map<std::string, std::size_t> holders;
    std::unordered_set<std::string_view> records;
    records.reserve(project.versions.size());
    for (const Version& v : project.versions) {
        ++holders[name_key(v.dir_name)];
        records.insert(v.dir_name);
    }
    for (const std::string& e : entries)
        if (!records.count(e)) ++holders[name_key(e)];

    std::vector<std::size_t> changing;
    std::unordered_map<std::string, std::size_t> wanted; // rows that would take each name
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].renamed == rows[r].current) continue;
        changing.push_back(r);
        ++wanted[name_key(rows[r].renamed)];
    }
    // Two rows after one name: neither takes it.
    std::unordered_map<std::string, std::size_t> vacated; // by the rows still renamed
    std::unordered_map<std::string, std::vector<std::size_t>> after; // rows by the name they want
    std::vector<std::size_t> queue;
    for (std::size_t r : changing) {
        if (wanted[name_key(rows[r].renamed)] > 1) {
            rows[r].clash = duplicate_text(rows[r].renamed);
            continue;
        }
        ++vacated[name_key(rows[r].current)];
        after[name_key(rows[r].renamed)].push_back(r);
        queue.push_back(r);
    }
    // A name is free for a row when every holder of it moves away, in a chain or a swap; a row
    // that cannot move keeps its name held, which may stop the rows that wanted it in turn.
    while (!queue.empty()) {
        const std::size_t r = queue.back();
        queue.pop_back();
        if (!rows[r].clash.empty()) continue;
        const std::string key = name_key(rows[r].renamed);
        auto h = holders.find(key);
        const std::size_t held = h == holders.end() ? 0 : h->second;
        auto v = vacated.find(key);
        const std::size_t leaving = v == vacated.end() ? 0 : v->second;
        if (held <= leaving) continue;
        rows[r].clash = taken_text(rows[r].renamed);
        const std::string stays = name_key(rows[r].current);
        --vacated[stays];
        if (auto w = after.find(stays); w != after.end())
            for (std::size_t other : w->second)
                if (rows[other].clash.empty()) queue.push_back(other);
    }
}

namespace {

// The rows of the preview, their clashes not yet looked at.
RenamePlan unchecked_preview(const Project& project) {
    std::vector<std::size_t> order(project.versions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return version_order(project.versions[a], project.versions[b]);
    });
    const VersionRelations rel = version_relations(project);
    const std::string pattern = naming_pattern(project);
    RenamePlan plan;
    for (std::size_t i : order) {
        const Version& v = project.versions[i];
        if (v.archived || v.patched) continue; // no folder on disk
        if (rel.is_head[i]) {
            plan.kept.push_back(fmt::format("{} (current)", v.dir_name));
        } else if (!trim_white_space(v.version).empty()) {
            plan.rows.push_back(
                {.current = v.dir_name,
                 .index = i,
                 .renamed = version_folder_name(pattern, lineage_name(project, rel, i), v.version)});
        } else {
            plan.kept.push_back(fmt::format("{} (no version number)", v.dir_name));
        }
    }
    return plan;
}

} // namespace

RenamePlan naming_preview(const Project& project) {
    RenamePlan plan = unchecked_preview(project);
    mark_rename_clashes(plan.rows, project, {});
    return plan;
}

std::vector<std::string> folder_entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) return names;
    for (platform::DirEntry& e : platform::list_folder(*held)) names.push_back(std::move(e.name));
    return names;
}

RenamePlan naming_preview(const Project& project, const fs::path& folder) {
    RenamePlan plan = unchecked_preview(project);
    mark_rename_clashes(plan.rows, project, folder_entry_names(folder));
    return plan;
}

std::size_t renamed_count(const std::vector<RenamePlanRow>& rows) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const RenamePlanRow& r) {
        return r.renamed != r.current && r.clash.empty();
    }));
}

std::string rename_temp_name(std::size_t i) {
    return fmt::format(".twk_rename_tmp_{}", i);
}

Result<void> apply_naming_convention(const fs::path& folder, Project& project,
                                     std::vector<std::string>* notes) {
    std::vector<RenamePlanRow> rows;
    std::optional<std::string> first_clash;
    for (RenamePlanRow& r : naming_preview(project, folder).rows) {
        if (r.renamed == r.current) continue;
        if (!r.clash.empty()) {
            if (!first_clash) first_clash = r.clash;
            if (notes) notes->push_back(fmt::format("\"{}\" keeps its name: {}", r.current, r.clash));
            continue;
        }
        rows.push_back(std::move(r));
    }
    // Nothing but clashes: the first one is the answer.
    if (rows.empty() && first_clash) {
        if (notes) notes->clear();
        return Error{*first_clash};
    }
    if (rows.empty()) return {};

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
    for (Move& m : moves) {
        if (int err = rename_step(m.old_path, m.temp_path)) {
            std::string undone = undo(moves);
            return Error{
                fmt::format("could not rename \"{}\": {}{}", m.old_name, error_text(err), undone)};
        }
        m.at = At::Temp;
    }
    for (Move& m : moves) {
        if (int err = rename_step(m.temp_path, m.new_path)) {
            std::string undone = undo(moves);
            return Error{fmt::format("could not rename to \"{}\": {}{}", m.new_name,
                                     error_text(err), undone)};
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
        std::string undone = undo(moves);
        return Error{w.error().text + undone};
    }
    project = std::move(renamed);
    return {};
}

} // namespace twk
