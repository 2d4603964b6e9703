// projects.bin, project keys, panel rows and the search for marked projects.
#include "projects/project_list.hpp"

#include "base/utf8.hpp"
#include "core/text.hpp"
#include "core/binrec.hpp"
#include "platform/fs.hpp"
#include "projects/project_json.hpp"

#include <algorithm>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Keeps the known project folders as text keys in one binary file, turns those keys into panel
// rows, and walks a scanned tree for folders that hold ".twk". No list is cached between calls:
// adding and forgetting each load the whole file, change the keys in memory and write everything
// back only when something changed. Rows open the project.json behind each key, while the search
// works from the tree and goes to the disk only for the folders it found marked.
constexpr const char* list_file_name = "projects.bin";
// About a megabyte of string handles before the entries prove they are there.
constexpr std::size_t list_reserve_cap = 43690;

// A linear search, since two keys are equal by the host's path rule and not simply by their bytes.
bool listed(const std::vector<std::string>& keys, std::string_view key) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& k) { return project_keys_match(k, key); });
}

} // namespace

std::vector<std::string> decode_project_list(std::span<const u8> bytes) {
    binrec::Reader r(bytes);
    const u64 count = r.get_count(8);
    if (!r.ok()) return {};
    std::vector<std::string> out;
    // The count is only the file's claim until the entries are read, so it reserves no more than
    // the cap. A true count of 50,000 still loads whole: the vector grows past the 43,690 by
    // itself.
    out.reserve(static_cast<std::size_t>(std::min<u64>(count, list_reserve_cap)));
    for (u64 i = 0; i < count; ++i) {
        std::string key = r.get_text();
        // One bad entry drops those read before it too: callers get a whole list or none, never a
        // cut one.
        if (!r.ok()) return {};
        out.push_back(std::move(key));
    }
    return out;
}

// The count, then the texts in order: exactly what decode_project_list reads back, so the two
// change together.
std::vector<u8> encode_project_list(const std::vector<std::string>& keys) {
    return binrec::encode_record([&](auto& w) {
        w.put_u64(keys.size());
        for (const std::string& k : keys) w.put_text(k);
    });
}

std::optional<fs::path> project_list_file() {
    std::optional<fs::path> dir = app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / list_file_name;
}

std::vector<std::string> load_project_list() {
    std::optional<fs::path> path = project_list_file();
    if (!path) return {};
    return load_project_list(*path);
}

std::vector<std::string> load_project_list(const fs::path& file) {
    // A failed read and a damaged file look alike to the caller: both give an empty list.
    Result<std::vector<u8>> bytes = platform::read_file(file, std::size_t{1} << 30);
    if (!bytes) return {};
    return decode_project_list(bytes.value());
}

void save_project_list(const std::vector<std::string>& keys) {
    std::optional<fs::path> path = project_list_file();
    if (!path) return;
    const std::vector<u8> bytes = encode_project_list(keys);
    (void)platform::replace_file(*path, bytes.data(), bytes.size());
}

std::string display_path(std::string_view text, PathStyle style) {
    // "\\?\C:\work" becomes "C:\work". "\\?\UNC\srv\share" stays whole, since cutting four
    // characters would leave "UNC\srv\share", which no longer names the share.
    if (style == PathStyle::Windows && text.starts_with("\\\\?\\") &&
        !text.substr(4).starts_with("UNC\\"))
        return std::string(text.substr(4));
    return std::string(text);
}

std::optional<std::string> project_path_key(const fs::path& folder) {
    // The path is taken as spelled, not resolved: "/a/b" and "/a/b/" give two different keys.
    const std::string& text = folder.native();
    if (!is_valid_utf8(text)) return std::nullopt;
    return display_path(text);
}

bool project_keys_match(std::string_view a, std::string_view b, PathStyle style) {
    return style == PathStyle::Windows ? ascii_iequal(a, b) : a == b;
}

bool add_known_projects(const std::vector<fs::path>& folders) {
    if (folders.empty()) return false;
    std::vector<std::string> keys = load_project_list();
    bool added = false;
    for (const fs::path& f : folders) {
        std::optional<std::string> key = project_path_key(f);
        // A folder without a key is skipped and does not stop the others.
        if (!key || listed(keys, *key)) continue;
        keys.push_back(std::move(*key));
        added = true;
    }
    if (added) save_project_list(keys);
    return added;
}

void forget_project(const fs::path& folder) {
    std::optional<std::string> key = project_path_key(folder);
    if (!key) return;
    std::vector<std::string> keys = load_project_list();
    const auto kept = std::remove_if(keys.begin(), keys.end(), [&](const std::string& k) {
        return project_keys_match(k, *key);
    });
    // Nothing matched, so the file is left untouched.
    if (kept == keys.end()) return;
    keys.erase(kept, keys.end());
    save_project_list(keys);
}

std::vector<ProjectListRow> project_list_rows(const std::vector<std::string>& keys) {
    std::vector<ProjectListRow> rows;
    rows.reserve(keys.size());
    for (const std::string& key : keys) {
        ProjectListRow row;
        row.folder = fs::path(key);
        std::optional<Project> p = read_project_json(row.folder);
        // A name of white space alone counts as none, and the row falls back to the folder's name,
        // as it does when the project cannot be read.
        if (p && !trim_white_space(p->name).empty())
            row.name = p->name;
        else
            row.name = file_name_or_path(row.folder);
        if (!p) {
            row.note = std::string(broken_project_note);
        } else {
            row.versions = p->versions.size();
            for (const Version& v : p->versions) row.disk_usage += stored_size(row.folder, v);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void collect_marked_projects(const Node& node, std::string& path,
                             std::vector<MarkedProject>& out) {
    // Depth first in the tree's order, without recursion: a scan tree can be deeper than the
    // thread's stack allows.
    struct Frame {
        const Node* node;
        // The length `path` had before this folder's name was added. Popping the frame cuts back
        // to it, so the caller gets `path` back as it was handed in.
        std::size_t path_size;
        std::size_t next_child = 0;
        bool checked = false;
    };
    std::vector<Frame> stack{{&node, path.size()}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Node& n = *f.node;
        if (!f.checked) {
            // One look at the children finds the mark and the first folder to go into; most
            // folders of a big tree hold files only and are done after it.
            f.checked = true;
            bool marked = false;
            // The child count stands for "no folder here"; the scan for the next child then ends
            // at once.
            std::size_t first_folder = n.children.size();
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                const Node& c = n.children[i];
                if (!c.is_dir) continue;
                if (first_folder == n.children.size()) first_folder = i;
                // Only a folder marks a project: files were skipped above, even one named ".twk".
                if (on_disk_name(c) == ".twk") {
                    marked = true;
                    break;
                }
            }
            f.next_child = first_folder;
            if (marked) {
                std::error_code ec;
                // The reported path has its links resolved; when that fails, the path as walked is
                // reported instead. A marked folder whose project.json does not read is still
                // reported, with has_metadata false.
                fs::path canonical = fs::canonical(fs::path(path), ec);
                fs::path found = ec ? fs::path(path) : canonical;
                const bool reads = read_project_json(fs::path(path)).has_value();
                out.push_back({.path = fs::path(display_path(found.native())),
                               .has_metadata = reads});
                path.resize(f.path_size);
                stack.pop_back();
                continue;
            }
        }
        while (f.next_child < n.children.size() && !n.children[f.next_child].is_dir)
            ++f.next_child;
        if (f.next_child >= n.children.size()) {
            path.resize(f.path_size);
            stack.pop_back();
            continue;
        }
        // The cursor moves on before the descent, so this frame resumes at the next sibling. `f`
        // must not be used after the push below, which may move the frames; `child` lies in the
        // tree and stays valid.
        const Node& child = n.children[f.next_child++];
        const std::string_view name = on_disk_name(child);
        // A name that is no single component only comes from a damaged tree; it leads nowhere.
        if (name.empty() || name == "." || name == ".." ||
            name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
            continue;
        const std::size_t before = path.size();
        // Below the root "/" no second slash is added: "/" and "home" give "/home". From "/data"
        // (5 bytes) the child "a" gives "/data/a", and its frame cuts back to 5.
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
        stack.push_back({&child, before});
    }
}

std::vector<MarkedProject> find_marked_projects(const fs::path& root, const Node& tree) {
    std::vector<MarkedProject> out;
    // A copy, because the walk uses the string as its working buffer.
    std::string path = root.native();
    collect_marked_projects(tree, path, out);
    return out;
}

} // namespace twk
