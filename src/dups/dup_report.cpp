// The duplicate report's texts.
#include "dups/dup_report.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace twk {

namespace {

// A whole number of at most 64 bits: an optional "+", then at least one digit and nothing else.
std::optional<u64> whole_number(std::string_view s) {
    // A lone "+" becomes empty here and is refused by the next check. Only one sign is taken off,
    // so "++5" and "-5" both fail at the digit test.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    u64 n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const u64 digit = static_cast<u64>(c - '0');
        // Tested before the multiplication, because unsigned arithmetic would wrap silently. With
        // n = 1844674407370955161, a digit of 5 still fits and gives the largest u64, while a
        // digit of 6 lowers the limit to 1844674407370955160 and is refused.
        if (n > (std::numeric_limits<u64>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// Serves both folder and file groups, whose members each have a `keep` flag and a path. "dup " is
// padded to the width of "KEEP" so the paths line up.
void member_lines(std::string& out, const auto& members) {
    for (const auto& m : members)
        out += fmt::format("    {}  {}\n", m.keep ? "KEEP" : "dup ", report_path_text(m.path));
}

} // namespace

// Control characters are escaped so that a path can't break its report line or send control codes
// to a terminal. Backslashes are doubled, which keeps a name holding a real newline distinct from
// one holding a backslash and an "n". Other bytes, including the rest of UTF-8, pass through
// unchanged.
std::string report_path_text(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where plain char is signed, a UTF-8 byte above 0x7F would be negative and pass the `c <
        // 0x20` test below, so the bytes are compared as unsigned.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080..U+009F: 0xC2 then 0x80..0x9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            out += fmt::format("\\u00{:02x}", static_cast<unsigned char>(text[i + 1]));
            // Steps over the second byte, which would otherwise be copied alone as broken UTF-8.
            ++i;
            continue;
        }
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\x{:02x}", c);
            else
                out += static_cast<char>(c);
        }
    }
    return out;
}

// Only these exact byte counts get a fixed label; a value one byte off goes to `size_text`.
std::string min_size_label(u64 bytes) {
    switch (bytes) {
    case 0:
        return "all files";
    case 524288:
        return "0.5 MB";
    case 1048576:
        return "1 MB";
    case 5242880:
        return "5 MB";
    case 10485760:
        return "10 MB";
    case 52428800:
        return "50 MB";
    default:
        return size_text(bytes);
    }
}

std::vector<std::string> paths_to_display_strings(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::filesystem::path& p : paths) out.push_back(report_path_text(p));
    return out;
}

// The last argument is taken as a minimum size in units of 1048576 bytes whenever it is a whole
// number: "/a" "50" gives the folder "/a" and 52428800 bytes. A last folder named "2024" is
// therefore read as a size, while "./2024" stays a folder. A number alone leaves the folder list
// empty.
DupsArguments parse_dups_arguments(const std::vector<std::string>& args) {
    DupsArguments a;
    a.folders = args;
    if (args.empty()) return a;
    std::optional<u64> mb = whole_number(args.back());
    if (!mb) return a;
    constexpr u64 mib = 1048576;
    // Caps at the largest u64 instead of wrapping: 17592186044416 times 1048576 is exactly 2^64,
    // which would wrap to 0 and so to no minimum at all.
    a.min_bytes =
        *mb > std::numeric_limits<u64>::max() / mib ? std::numeric_limits<u64>::max() : *mb * mib;
    a.folders.pop_back();
    return a;
}

// Keeps the given order and any duplicates, and drops missing paths without a message. "/data//"
// becomes "/data", while "/" keeps its only character.
std::vector<std::filesystem::path> existing_locations(const std::vector<std::string>& folders) {
    std::vector<std::filesystem::path> out;
    for (std::string s : folders) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        if (platform::path_exists(s)) out.emplace_back(std::move(s));
    }
    return out;
}

std::string dup_phase_text(const DupProgress& progress) {
    // The counters and the phase are loaded one by one while the job may be running, so a text can
    // mix values from two moments; it is fit for display only.
    const u64 checked = progress.checked.load();
    const u64 total = progress.total.load();
    switch (progress.phase.load()) {
    case 0:
        return "grouping by size";
    case 1:
        return fmt::format("quick hash {}/{}", checked, total);
    case 2:
        return fmt::format("verify {}/{} ({} read)", checked, total,
                           size_text(progress.bytes_read.load()));
    default:
        return fmt::format("checking folders {}/{}", checked, total);
    }
}

std::string dup_matching_text(bool quick) {
    return quick ? "Matching: quick (names, sizes and sampled contents)"
                 : "Matching: full (contents compared)";
}

// The summary counts and totals cover the whole report, while the folder and file group lists stop
// at their caps; near-duplicate pairs are all listed. `locations` is inserted as given, without
// escaping.
std::string dup_report_text(const DupReport& report, std::size_t location_count,
                            std::string_view locations, float elapsed_seconds, bool quick) {
    std::string out;
    out += fmt::format("Duplicate report for {} location(s): {}\n", location_count, locations);
    out += dup_matching_text(quick) + "\n";
    out += fmt::format("Scanned {} files in {:.1f}s\n", report.files_scanned, elapsed_seconds);
    // The two sums can be added because the folders stage takes file copies inside a removable
    // folder copy out of the file total.
    out += fmt::format("TOTAL RECLAIMABLE: {}\n",
                       size_text(report.files_reclaimable + report.folders_reclaimable));
    out += fmt::format("  duplicate folders: {} group(s), {} reclaimable\n",
                       report.folder_groups.size(), size_text(report.folders_reclaimable));
    out += fmt::format("  duplicate files:   {} group(s), {} reclaimable\n",
                       report.file_groups.size(), size_text(report.files_reclaimable));
    out += fmt::format("  near-duplicate projects: {} pair(s)\n", report.near_pairs.size());
    if (report.groups_inside_folders != 0)
        out += fmt::format("  ({} file group(s) sit inside the duplicate folders above)\n",
                           report.groups_inside_folders);
    if (!report.near_pairs.empty()) {
        out += fmt::format("\n== Near-duplicate projects ({}) ==\n", report.near_pairs.size());
        for (const NearDupPair& p : report.near_pairs) {
            out += fmt::format("[{:.0f}% similar]  same {} \u00b7 changed {} \u00b7 only-A {} "
                               "\u00b7 only-B {}  ({} shared)\n",
                               p.similarity * 100.0f, p.same, p.changed, p.only_a, p.only_b,
                               size_text(p.shared_bytes));
            out +=
                fmt::format("    A: {}  ({})\n", report_path_text(p.path_a), size_text(p.size_a));
            out +=
                fmt::format("    B: {}  ({})\n", report_path_text(p.path_b), size_text(p.size_b));
        }
    }
    // The folders stage sorts its groups by reclaimable bytes, largest first, so the cap cuts off
    // those that free the least.
    const std::size_t folders_shown =
        std::min(report_folder_groups_cap, report.folder_groups.size());
    out += fmt::format("\n== Duplicate folders (top {} of {}) ==\n", folders_shown,
                       report.folder_groups.size());
    for (std::size_t i = 0; i < folders_shown; ++i) {
        const DupFolderGroup& g = report.folder_groups[i];
        out += fmt::format("[{} copies, {} each, {} files, {} reclaimable]\n", g.members.size(),
                           size_text(g.size), g.file_count, size_text(g.reclaimable));
        member_lines(out, g.members);
    }
    const std::size_t files_shown = std::min(report_file_groups_cap, report.file_groups.size());
    out += fmt::format("\n== Duplicate files (top {} of {}) ==\n", files_shown,
                       report.file_groups.size());
    for (std::size_t i = 0; i < files_shown; ++i) {
        const DupFileGroup& g = report.file_groups[i];
        out += fmt::format("[{} copies, {} each, {} reclaimable]\n", g.members.size(),
                           size_text(g.size), size_text(g.reclaimable));
        member_lines(out, g.members);
    }
    return out;
}

} // namespace twk
