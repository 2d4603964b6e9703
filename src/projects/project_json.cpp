// project.json read through the strict pull reader and written by a writer of its own, whose
// indented form and escapes are those of nlohmann's ordered writer: one pass over the records
// into one buffer, with no document built in between.
#include "projects/project_json.hpp"

#include "base/utf8.hpp"
#include "core/json_text.hpp"
#include "core/strict_json.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Calls f(key, member) for every field of a Version in declaration order.
template <class V, class F> void for_each_field(V& v, F&& f) {
    f("dir_name", v.dir_name);
    f("version", v.version);
    f("display_name", v.display_name);
    f("description", v.description);
    f("created", v.created);
    f("scanned", v.scanned);
    f("mtime", v.mtime);
    f("size", v.size);
    f("files", v.files);
    f("engine_version", v.engine_version);
    f("project_version", v.project_version);
    f("version_source", v.version_source);
    f("parent", v.parent);
    f("parent_inferred", v.parent_inferred);
    f("detached", v.detached);
    f("inferred_detached", v.inferred_detached);
    f("is_current", v.is_current);
    f("tag", v.tag);
    f("archived", v.archived);
    f("archive", v.archive);
    f("patched", v.patched);
    f("patch", v.patch);
    f("patch_base", v.patch_base);
}

template <class P, class F> void for_each_project_field(P& p, F&& f) {
    f("schema", p.schema);
    f("name", p.name);
    f("engine", p.engine);
    f("naming", p.naming);
    f("last_scanned", p.last_scanned);
    f("versions", p.versions);
}

constexpr std::size_t version_field_count = 23;
constexpr std::size_t project_field_count = 6;

constexpr std::array<std::string_view, version_field_count> version_keys = {
    "dir_name",        "version",         "display_name",   "description",
    "created",         "scanned",         "mtime",          "size",
    "files",           "engine_version",  "project_version", "version_source",
    "parent",          "parent_inferred", "detached",        "inferred_detached",
    "is_current",      "tag",             "archived",        "archive",
    "patched",         "patch",           "patch_base"};
constexpr std::array<std::string_view, project_field_count> project_keys = {
    "schema", "name", "engine", "naming", "last_scanned", "versions"};

// [SECTION] typed values

// The event of a member's value; a text member takes its string straight from the reader.
template <class T> JsonEvent next_value(JsonPull& in, T&) { return in.next(); }
JsonEvent next_value(JsonPull& in, std::string& out) { return in.next(out); }

// Each read_value checks the event a member's value started with, and takes the rest of it.
bool read_value(JsonPull& in, JsonEvent e, std::string&) {
    if (e != JsonEvent::String) {
        in.fail("expected a string");
        return false;
    }
    return true;
}

bool read_value(JsonPull& in, JsonEvent e, u64& out) {
    if (e != JsonEvent::Number || in.number_kind() != JsonNumber::Unsigned) {
        in.fail("expected a non-negative integer");
        return false;
    }
    out = in.unsigned_value();
    return true;
}

bool read_value(JsonPull& in, JsonEvent e, u32& out) {
    u64 v = 0;
    if (!read_value(in, e, v)) return false;
    if (v > std::numeric_limits<u32>::max()) {
        in.fail("number too large");
        return false;
    }
    out = static_cast<u32>(v);
    return true;
}

bool read_value(JsonPull& in, JsonEvent e, bool& out) {
    if (e != JsonEvent::True && e != JsonEvent::False) {
        in.fail("expected true or false");
        return false;
    }
    out = e == JsonEvent::True;
    return true;
}

bool read_value(JsonPull& in, JsonEvent e, std::vector<Version>& out) {
    if (e != JsonEvent::ArrayStart) {
        in.fail("expected an array of versions");
        return false;
    }
    for (;;) {
        JsonEvent next = in.next();
        if (next == JsonEvent::ArrayEnd) return true;
        // "[]" is three bytes of input but a whole record in memory.
        if (out.size() >= project_version_limit) {
            in.fail("too many versions");
            return false;
        }
        // Read in place: a Version is two dozen members, moved again on every growth.
        if (!Version::read_json(in, next, out.emplace_back())) return false;
    }
}

// The index of `key` in `keys`, trying `expected` first: files written by the program hold the
// keys in their order.
template <std::size_t N>
std::optional<std::size_t> key_index(const std::array<std::string_view, N>& keys,
                                     std::string_view key, std::size_t expected) {
    if (expected < N && keys[expected] == key) return expected;
    for (std::size_t i = 0; i < N; ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

template <std::size_t N, class Record, class Fields>
bool read_record(JsonPull& in, JsonEvent first, Record& out,
                 const std::array<std::string_view, N>& keys, Fields&& fields) {
    // Reads the next value into member `index` of `out`; false with `end` set when the event
    // was `end` instead (an array form that ends early), false with the reader failed when
    // the value breaks a rule.
    auto read_member = [&](std::size_t index, JsonEvent end, bool& ended) {
        bool ok = false;
        std::size_t at = 0;
        fields(out, [&](std::string_view, auto& member) {
            if (at++ != index) return;
            const JsonEvent e = next_value(in, member);
            if (e == end) {
                ended = true;
                return;
            }
            ok = e != JsonEvent::Error && read_value(in, e, member);
        });
        return ok;
    };
    if (first == JsonEvent::ArrayStart) {
        for (std::size_t i = 0; i < N; ++i) {
            bool ended = false;
            if (!read_member(i, JsonEvent::ArrayEnd, ended)) return ended;
        }
        const JsonEvent e = in.next();
        if (e == JsonEvent::ArrayEnd) return true;
        if (e != JsonEvent::Error) in.fail("too many elements");
        return false;
    }
    if (first != JsonEvent::ObjectStart) {
        if (first != JsonEvent::Error) in.fail("expected an object or an array");
        return false;
    }
    std::bitset<N> seen;
    std::size_t expected = 0;
    for (;;) {
        JsonEvent e = in.next();
        if (e == JsonEvent::ObjectEnd) return true;
        if (e != JsonEvent::Key) return false;
        const std::optional<std::size_t> index = key_index(keys, in.text(), expected);
        if (!index) {
            // Another tool's key: only its form is checked, and it may repeat.
            if (!in.skip(in.next())) return false;
            continue;
        }
        if (seen[*index]) {
            in.fail("repeated key");
            return false;
        }
        seen[*index] = true;
        expected = *index + 1;
        bool ended = false;
        if (!read_member(*index, JsonEvent::Error, ended)) return false;
    }
}

} // namespace

bool Version::read_json(JsonPull& in, JsonEvent first, Version& out) {
    out = Version{};
    return read_record(in, first, out, version_keys,
                       [](Version& v, auto&& f) { for_each_field(v, f); });
}

bool Project::read_json(JsonPull& in, Project& out) {
    // Room the caller reserved for the versions stays.
    std::vector<Version> versions = std::move(out.versions);
    versions.clear();
    out = Project{};
    out.versions = std::move(versions);
    if (!read_record(in, in.next(), out, project_keys,
                     [](Project& p, auto&& f) { for_each_project_field(p, f); }))
        return false;
    return in.next() == JsonEvent::End;
}

std::optional<std::size_t> version_field_index(std::string_view key) {
    auto it = std::find(version_keys.begin(), version_keys.end(), key);
    if (it == version_keys.end()) return std::nullopt;
    return static_cast<std::size_t>(it - version_keys.begin());
}

namespace {

// At least the number of versions `bytes` can hold, and seldom many more: each version's value
// starts with a '{' or a '['. Reserving it spares the versions their moves and the growing
// buffers their fresh pages, which cost more than the reading itself.
std::size_t version_count_bound(std::string_view bytes) {
    std::size_t n = 0;
    for (char open : {'{', '['})
        for (const char* p = bytes.data(), *end = p + bytes.size();
             (p = static_cast<const char*>(std::memchr(p, open, static_cast<std::size_t>(end - p))));
             ++p)
            ++n;
    return std::min(n, project_version_limit);
}

} // namespace

std::optional<Project> parse_project_json(std::string_view bytes) {
    JsonPull in(bytes);
    Project p;
    p.versions.reserve(version_count_bound(bytes));
    if (!Project::read_json(in, p)) return std::nullopt;
    // Brackets inside texts count too: give back room far beyond what was read.
    if (p.versions.capacity() > 2 * p.versions.size() + 16) p.versions.shrink_to_fit();
    return p;
}

namespace {

// [SECTION] the writer

void append_value(std::string& out, const std::string& v) { append_json_string(out, v); }
void append_value(std::string& out, bool v) { out += v ? "true" : "false"; }
void append_value(std::string& out, u64 v) { append_json_u64(out, v); }
void append_value(std::string& out, u32 v) { append_value(out, u64{v}); }

// The first member that is not UTF-8, as the writer names it.
template <class Record, class Fields>
std::optional<std::string_view> first_not_utf8(const Record& r, Fields&& fields) {
    std::optional<std::string_view> bad;
    fields(r, [&](const char* key, const auto& member) {
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::string>)
            if (!bad && !is_valid_utf8(member)) bad = key;
    });
    return bad;
}

} // namespace

Result<std::string> project_json_text(const Project& project) {
    if (project.versions.size() > project_version_limit)
        return step_error("serialize project.json",
                          fmt::format("{} versions, more than the {} a project may hold",
                                      project.versions.size(), project_version_limit));
    const auto project_fields = [](const Project& p, auto&& f) {
        f("schema", p.schema);
        f("name", p.name);
        f("engine", p.engine);
        f("naming", p.naming);
        f("last_scanned", p.last_scanned);
    };
    const auto fields = [](const Version& v, auto&& f) { for_each_field(v, f); };
    if (std::optional<std::string_view> bad = first_not_utf8(project, project_fields))
        return step_error("serialize project.json", fmt::format("{} is not UTF-8", *bad));
    // A written version takes some 600 bytes besides its texts.
    std::size_t estimate = 256 + project.name.size() + project.engine.size() + project.naming.size();
    for (const Version& v : project.versions) {
        estimate += 640;
        for_each_field(v, [&](const char*, const auto& member) {
            if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::string>)
                estimate += member.size() + member.size() / 8;
        });
    }
    std::string out;
    out.reserve(estimate);
    out += '{';
    bool first = true;
    project_fields(project, [&](const char* key, const auto& member) {
        out += first ? "\n  \"" : ",\n  \"";
        first = false;
        out += key;
        out += "\": ";
        append_value(out, member);
    });
    out += ",\n  \"versions\": ";
    // What comes before each member of a version, made once: the members are written a few
    // hundred thousand times in a large project.
    std::vector<std::string> before_member;
    const Version blank;
    for_each_field(blank, [&](const char* key, const auto&) {
        before_member.push_back(
            fmt::format("{}\n      \"{}\": ", before_member.empty() ? "" : ",", key));
    });
    if (project.versions.empty()) {
        out += "[]";
    } else {
        out += '[';
        for (std::size_t i = 0; i < project.versions.size(); ++i) {
            const Version& v = project.versions[i];
            if (std::optional<std::string_view> bad = first_not_utf8(v, fields))
                return step_error("serialize project.json",
                                  fmt::format("{} of version {} is not UTF-8", *bad, i + 1));
            out += i ? ",\n    {" : "\n    {";
            std::size_t k = 0;
            for_each_field(v, [&](const char*, const auto& member) {
                out += before_member[k++];
                append_value(out, member);
            });
            out += "\n    }";
        }
        out += "\n  ]";
    }
    out += "\n}";
    if (out.size() > project_json_size_limit)
        return step_error("serialize project.json",
                          fmt::format("{} bytes, more than the {} MiB a project.json may take",
                                      out.size(), project_json_size_limit >> 20));
    return out;
}

namespace {

std::optional<ReadProject> read_project_from(std::optional<platform::ReadOnlyFile> f) {
    constexpr u64 limit = project_json_size_limit;
    if (!f || f->stamp().size > limit) return std::nullopt;
    const ProjectStamp stamp = ProjectFileState{f->identity(), f->stamp()};
    // Read a piece at a time through one buffer: a buffer of the whole file would be fresh
    // memory, whose pages cost more to come by than the reading itself.
    u64 offset = 0;
    JsonPull in([&](char* buf, std::size_t size) -> Result<std::size_t> {
        std::optional<std::size_t> got = platform::read_at(*f, offset, buf, size);
        if (!got) return sys_error("read", errno);
        offset += *got;
        if (offset > limit) return step_error("read", "too large");
        return *got;
    });
    // Every version the program writes takes more than this many bytes (its 23 keys, each on
    // a line of its own): room for all of them at once, so none is moved or copied again.
    constexpr u64 written_version_bytes = 512;
    ReadProject out;
    Project& p = out.project;
    p.versions.reserve(static_cast<std::size_t>(
        std::min<u64>(project_version_limit, f->stamp().size / written_version_bytes + 1)));
    if (!Project::read_json(in, p) || p.schema != 1) return std::nullopt;
    if (p.versions.capacity() > 2 * p.versions.size() + 16) p.versions.shrink_to_fit();
    out.stamp = stamp;
    return out;
}

std::optional<Project> project_of(std::optional<ReadProject> r) {
    if (!r) return std::nullopt;
    return std::move(r->project);
}

// The held ".twk" of a project folder, never through a link.
std::optional<platform::OpenFolder> meta_folder(const platform::OpenFolder& folder) {
    return platform::open_child_folder(folder, ".twk");
}

} // namespace

std::optional<Project> read_project_json_file(const fs::path& file) {
    return project_of(read_project_from(platform::open_regular_file(file)));
}

std::optional<ReadProject> read_project_json_stamped_in(const platform::OpenFolder& folder) {
    // Never through a link at ".twk": a project's metadata is its own folder's.
    std::optional<platform::OpenFolder> meta = meta_folder(folder);
    if (!meta) return std::nullopt;
    return read_project_from(platform::open_regular_file_in(*meta, "project.json"));
}

std::optional<ReadProject> read_project_json_stamped(const fs::path& folder) {
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) return std::nullopt;
    return read_project_json_stamped_in(*held);
}

std::optional<Project> read_project_json_in(const platform::OpenFolder& folder) {
    return project_of(read_project_json_stamped_in(folder));
}

std::optional<Project> read_project_json(const fs::path& folder) {
    return project_of(read_project_json_stamped(folder));
}

ProjectStamp project_json_stamp_in(const platform::OpenFolder& folder) {
    std::optional<platform::OpenFolder> meta = meta_folder(folder);
    if (!meta) return std::nullopt;
    std::optional<platform::EntryStatus> st = platform::entry_status_in(*meta, "project.json");
    if (!st || st->kind != platform::StrictKind::File) return std::nullopt;
    return ProjectFileState{st->identity, st->stamp};
}

Result<void> write_project_json(const fs::path& folder, const Project& project) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) return sys_error("create .twk folder", errno ? errno : EIO);
    return write_project_json_in(*held, project);
}

Result<platform::OpenFolder> open_or_make_meta_folder(const platform::OpenFolder& folder,
                                                      bool* made) {
    if (made) *made = false;
    // Hiding the folder is a Windows attribute; a leading dot hides it here already.
    if (std::optional<platform::OpenFolder> m = platform::make_child_folder(folder, ".twk", 0755)) {
        if (made) *made = true;
        return std::move(*m);
    }
    if (errno != EEXIST) return sys_error("create .twk folder", errno ? errno : EIO);
    std::optional<platform::EntryStatus> there = platform::entry_status_in(folder, ".twk");
    // A link or a file: never written through.
    if (there && there->kind != platform::StrictKind::Folder)
        return sys_error("create .twk folder", ENOTDIR);
    std::optional<platform::OpenFolder> m = platform::open_child_folder(folder, ".twk");
    if (!m) return sys_error("create .twk folder", errno ? errno : EIO);
    return std::move(*m);
}

Result<void> write_project_json_in(const platform::OpenFolder& folder, const Project& project) {
    Result<platform::OpenFolder> meta = open_or_make_meta_folder(folder);
    if (!meta) return meta.error();
    Result<std::string> text = project_json_text(project);
    if (!text) return text.error();
    Result<void> w = platform::replace_file_in(meta.value(), "project.json", text.value().data(),
                                               text.value().size());
    if (!w) return step_error("write project.json", w.error().text);
    return {};
}

void sort_versions(Project& project) {
    std::vector<Version>& versions = project.versions;
    // std::string compares its bytes as unsigned char values.
    const auto before = [](const Version& a, const Version& b) { return a.dir_name < b.dir_name; };
    if (std::is_sorted(versions.begin(), versions.end(), before)) return;
    // The order is found on indices, and each record moved once: a record is large.
    std::vector<std::size_t> order(versions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return before(versions[a], versions[b]);
    });
    std::vector<Version> sorted;
    sorted.reserve(versions.size());
    for (std::size_t i : order) sorted.push_back(std::move(versions[i]));
    versions = std::move(sorted);
}

bool is_version_child_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name != ".twk" &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> version_child_path(const fs::path& folder, std::string_view name) {
    if (!is_version_child_name(name)) return std::nullopt;
    return folder / fs::path(std::string(name));
}

u64 stored_size(const fs::path& folder, const Version& version) {
    const std::string* file = nullptr;
    if (version.patched && !version.patch.empty())
        file = &version.patch;
    else if (version.archived && !version.archive.empty())
        file = &version.archive;
    if (!file) return version.size;
    std::optional<fs::path> path = version_child_path(folder, *file);
    if (!path) return version.size;
    std::optional<platform::EntryStatus> st = platform::entry_status(*path);
    if (!st || st->kind != platform::StrictKind::File) return version.size;
    return st->stamp.size;
}

} // namespace twk
