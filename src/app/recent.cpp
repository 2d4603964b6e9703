// recent.txt: one entry per line, "A\tB" for a compared pair.
#include "app/recent.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"

#include <algorithm>

namespace twk {

namespace {
// Tab and line breaks are the separators of the stored text, so a path holding one would read back
// as a different entry or as several.
bool writable(const std::filesystem::path& p) {
    const std::string& s = p.native();
    return s.find_first_of("\t\n\r") == std::string::npos;
}
} // namespace

// The index check comes first because the std::get calls below throw on a different alternative. A
// pair is ordered: A with B does not equal B with A.
bool RecentEntry::operator==(const RecentEntry& other) const {
    if (value.index() != other.value.index()) return false;
    if (auto* f = std::get_if<recent::Folder>(&value))
        return paths_equal(f->path, std::get<recent::Folder>(other.value).path);
    const auto& c = std::get<recent::Compare>(value);
    const auto& o = std::get<recent::Compare>(other.value);
    return paths_equal(c.a, o.a) && paths_equal(c.b, o.b);
}

bool RecentEntry::exists() const {
    if (auto* f = std::get_if<recent::Folder>(&value)) return platform::path_exists(f->path);
    const auto& c = std::get<recent::Compare>(value);
    return platform::path_exists(c.a) && platform::path_exists(c.b);
}

std::optional<std::filesystem::path> recent_file_path() {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "recent.txt";
}

// Keeps the order of the lines and stops at recent_limit entries; blank lines do not count towards
// it.
std::vector<RecentEntry> load_recent(std::string_view text) {
    std::vector<RecentEntry> out;
    while (!text.empty() && out.size() < recent_limit) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        bool last = nl == std::string_view::npos;
        text = last ? std::string_view() : text.substr(nl + 1);
        // Only a line ended by a newline loses its carriage return: "x\r\ny\r" gives "x" and
        // "y\r".
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // The first tab splits the line; a later one would stay in the second path.
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            out.push_back(RecentEntry::folder(std::string(line)));
        } else {
            out.push_back(RecentEntry::compare(std::string(line.substr(0, tab)),
                                               std::string(line.substr(tab + 1))));
        }
    }
    return out;
}

std::string recent_text(const std::vector<RecentEntry>& list) {
    std::string out;
    for (const RecentEntry& e : list) {
        std::string line;
        if (auto* f = std::get_if<recent::Folder>(&e.value)) {
            if (!writable(f->path)) continue;
            line = path_text(f->path);
        } else {
            const auto& c = std::get<recent::Compare>(e.value);
            if (!writable(c.a) || !writable(c.b)) continue;
            line = path_text(c.a) + "\t" + path_text(c.b);
        }
        // The separator goes before a line, not after it, so a skipped entry leaves no blank line
        // and the text ends without a newline.
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Best effort: without a data folder nothing is written, and the result of the write is dropped.
void save_recent(const std::vector<RecentEntry>& list) {
    std::optional<std::filesystem::path> path = recent_file_path();
    if (!path) return;
    std::string text = recent_text(list);
    (void)platform::replace_file(*path, text.data(), text.size());
}

std::vector<RecentEntry> read_recent_file() {
    std::optional<std::filesystem::path> path = recent_file_path();
    if (!path) return {};
    Result<std::vector<u8>> bytes = platform::read_file(*path, recent_file_limit);
    if (!bytes.ok()) return {};
    std::string_view text(reinterpret_cast<const char*>(bytes.value().data()),
                          bytes.value().size());
    // One invalid byte sequence rejects the whole list, not just its line.
    if (!is_valid_utf8(text)) return {};
    return load_recent(text);
}

// `entry` is a copy, so it stays valid while the erase shifts the list, even if it came from
// there. Adding C to A, B, C gives C, A, B; beyond the limit the entries at the back go.
void add_recent_entry(std::vector<RecentEntry>& list, RecentEntry entry) {
    std::erase(list, entry);
    list.insert(list.begin(), std::move(entry));
    if (list.size() > recent_limit) list.resize(recent_limit);
}

// Flag i belongs to entry i, so the flags fit only the list as it was passed. Every entry costs at
// least one file system query.
std::vector<bool> recent_exists_flags(const std::vector<RecentEntry>& list) {
    std::vector<bool> flags;
    flags.reserve(list.size());
    for (const RecentEntry& e : list) flags.push_back(e.exists());
    return flags;
}

} // namespace twk
