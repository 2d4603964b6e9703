// Patch records: the writers build the compact JSON by hand (the escapes are few and fixed), the
// readers take one value at a time from the strict pull reader, so a manifest streams out of
// its zip entry and an unknown member is checked and dropped without being built.
#include "archive/patch_records.hpp"

#include "base/utf8.hpp"
#include "core/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <optional>

namespace twk {

namespace {

constexpr std::array<std::string_view, 4> kind_names = {"Added", "Removed", "Text", "Binary"};

// [SECTION] reading

std::string_view found_text(JsonPull& in, JsonEvent e) {
    switch (e) {
    case JsonEvent::ObjectStart:
        return "object";
    case JsonEvent::ArrayStart:
        return "array";
    case JsonEvent::String:
        return "string";
    case JsonEvent::Number:
        return in.number_kind() == JsonNumber::Other ? "floating point number" : "integer";
    case JsonEvent::True:
    case JsonEvent::False:
        return "boolean";
    case JsonEvent::Null:
        return "null";
    case JsonEvent::ObjectEnd:
    case JsonEvent::ArrayEnd:
    case JsonEvent::Key:
    case JsonEvent::End:
    case JsonEvent::Error:
        break;
    }
    return "nothing";
}

// Fails the reading unless it failed already (then `e` is Error and its message stands).
bool invalid_type(JsonPull& in, JsonEvent e, std::string_view expected) {
    if (e != JsonEvent::Error)
        in.fail(fmt::format("invalid type: {}, expected {}", found_text(in, e), expected));
    return false;
}

// The elements left in an array after one that is already counted, skipped for the message.
std::optional<u64> count_rest(JsonPull& in, JsonEvent e) {
    u64 n = 0;
    for (; e != JsonEvent::ArrayEnd; e = in.next()) {
        if (!in.skip(e)) return std::nullopt;
        ++n;
    }
    return n;
}

bool invalid_length(JsonPull& in, u64 length, std::string_view expected) {
    in.fail(fmt::format("invalid length {}, expected {}", length, expected));
    return false;
}

// `e` is an element past the `counted` ones an array may hold.
bool too_long(JsonPull& in, JsonEvent e, u64 counted, std::string_view expected) {
    std::optional<u64> rest = count_rest(in, e);
    if (!rest) return false;
    return invalid_length(in, counted + *rest, expected);
}

bool read_u64(JsonPull& in, JsonEvent e, u64 max, std::string_view expected, u64& out) {
    if (e != JsonEvent::Number) return invalid_type(in, e, expected);
    if (in.number_kind() != JsonNumber::Unsigned || in.unsigned_value() > max) {
        // A hostile number may be very long; its start tells enough.
        std::string_view shown = in.number_text();
        in.fail(fmt::format("invalid value: {}{}, expected {}", shown.substr(0, 40),
                            shown.size() > 40 ? "..." : "", expected));
        return false;
    }
    out = in.unsigned_value();
    return true;
}

bool read_value(JsonPull& in, JsonEvent e, u64& out) {
    return read_u64(in, e, std::numeric_limits<u64>::max(), "u64", out);
}

bool read_value(JsonPull& in, JsonEvent e, u32& out) {
    u64 v = 0;
    if (!read_u64(in, e, std::numeric_limits<u32>::max(), "u32", v)) return false;
    out = static_cast<u32>(v);
    return true;
}

bool read_value(JsonPull& in, JsonEvent e, std::string& out) {
    if (e != JsonEvent::String) return invalid_type(in, e, "a string");
    out = in.text();
    return true;
}

bool read_value(JsonPull& in, JsonEvent e, ContentHash& out) {
    constexpr std::string_view expected = "an array of 2 numbers";
    if (e != JsonEvent::ArrayStart) return invalid_type(in, e, expected);
    u64* parts[] = {&out.first, &out.second};
    for (u64 i = 0; i < 2; ++i) {
        e = in.next();
        if (e == JsonEvent::ArrayEnd) return invalid_length(in, i, expected);
        if (!read_value(in, e, *parts[i])) return false;
    }
    e = in.next();
    if (e == JsonEvent::ArrayEnd) return true;
    if (e == JsonEvent::Error) return false;
    return too_long(in, e, 2, expected);
}

bool read_kind_name(JsonPull& in, PatchKind& out) {
    Result<PatchKind> k = patch_kind_from_name(in.text());
    if (!k) {
        in.fail(k.error().text);
        return false;
    }
    out = k.value();
    return true;
}

// A name, or an object whose one key is the name and whose value is null.
bool read_value(JsonPull& in, JsonEvent e, PatchKind& out) {
    constexpr std::string_view expected = "variant identifier";
    if (e == JsonEvent::String) return read_kind_name(in, out);
    if (e != JsonEvent::ObjectStart) return invalid_type(in, e, expected);
    e = in.next();
    if (e == JsonEvent::ObjectEnd) {
        in.fail(fmt::format("invalid type: empty object, expected {}", expected));
        return false;
    }
    if (e != JsonEvent::Key || !read_kind_name(in, out)) return false;
    e = in.next();
    if (e != JsonEvent::Null) return invalid_type(in, e, "null");
    e = in.next();
    if (e == JsonEvent::ObjectEnd) return true;
    if (e == JsonEvent::Key)
        in.fail(fmt::format("invalid type: object of several keys, expected {}", expected));
    return false;
}

// The members of each record in declaration order: `f(key, member)`.
template <class F> void for_each_member(PatchEntry& r, F&& f) {
    f("rel", r.rel);
    f("kind", r.kind);
    f("hash", r.hash);
    f("size", r.size);
}
template <class F> void for_each_member(Hunk& r, F&& f) {
    f("start", r.start);
    f("len", r.len);
    f("lines", r.lines);
}
template <class F> void for_each_member(ReferenceFile& r, F&& f) {
    f("rel", r.rel);
    f("hash", r.hash);
    f("size", r.size);
}
template <class F> void for_each_member(PatchManifest& r, F&& f) {
    f("schema", r.schema);
    f("reference", r.reference);
    f("entries", r.entries);
    f("unchanged", r.unchanged);
}

// Members from `required` on may be left out.
template <class Record> struct RecordInfo;
template <> struct RecordInfo<PatchEntry> {
    static constexpr std::string_view name = "struct PatchEntry";
    static constexpr std::string_view with_length = "struct PatchEntry with 4 elements";
    static constexpr std::array<std::string_view, 4> keys = {"rel", "kind", "hash", "size"};
    static constexpr std::size_t required = 4;
};
template <> struct RecordInfo<ReferenceFile> {
    static constexpr std::string_view name = "struct ReferenceFile";
    static constexpr std::string_view with_length = "struct ReferenceFile with 3 elements";
    static constexpr std::array<std::string_view, 3> keys = {"rel", "hash", "size"};
    static constexpr std::size_t required = 3;
};
template <> struct RecordInfo<Hunk> {
    static constexpr std::string_view name = "struct Hunk";
    static constexpr std::string_view with_length = "struct Hunk with 3 elements";
    static constexpr std::array<std::string_view, 3> keys = {"start", "len", "lines"};
    static constexpr std::size_t required = 3;
};
template <> struct RecordInfo<PatchManifest> {
    static constexpr std::string_view name = "struct PatchManifest";
    // The array form holds the three fields it always had.
    static constexpr std::string_view with_length = "struct PatchManifest with 3 elements";
    static constexpr std::array<std::string_view, 4> keys = {"schema", "reference", "entries",
                                                             "unchanged"};
    static constexpr std::size_t required = 3;
};

// What one reading may hold, for the readers that bound it: set for the length of a reading on
// its thread (the readers are reached through one generic template, not through arguments).
struct ReadingBounds {
    // Bytes the lines of the hunk being read may still hold; nothing: unbounded.
    std::optional<u64> line_bytes;
    u64 line_bytes_limit = 0;
    // Takes the "unchanged" records instead of the list.
    const std::function<bool(ReferenceFile&&)>* each_unchanged = nullptr;
    std::size_t list_limit = patch_manifest_list_limit;
};
thread_local ReadingBounds* bounds = nullptr;

struct BoundsScope {
    ReadingBounds value;
    ReadingBounds* saved = bounds;
    BoundsScope() { bounds = &value; }
    ~BoundsScope() { bounds = saved; }
    BoundsScope(const BoundsScope&) = delete;
    BoundsScope& operator=(const BoundsScope&) = delete;
};

template <class Record> bool read_value(JsonPull& in, JsonEvent e, Record& out);

std::size_t list_limit() { return bounds ? bounds->list_limit : patch_manifest_list_limit; }

bool too_many_files(JsonPull& in) {
    in.fail(fmt::format("the manifest lists more than {} files", list_limit()));
    return false;
}

// `keep` takes each element read; false stops the reading (its message already set).
template <class T, class Keep>
bool read_list_with(JsonPull& in, JsonEvent e, std::string_view expected, Keep&& keep) {
    if (e != JsonEvent::ArrayStart) return invalid_type(in, e, expected);
    for (;;) {
        e = in.next();
        if (e == JsonEvent::ArrayEnd) return true;
        // Each element read costs at least its bytes of input, so the list stays in proportion.
        T element;
        if (!read_value(in, e, element)) return false;
        if (!keep(std::move(element))) return false;
    }
}

template <class T>
bool read_list(JsonPull& in, JsonEvent e, std::vector<T>& out, std::string_view expected) {
    return read_list_with<T>(in, e, expected, [&](T&& element) {
        out.push_back(std::move(element));
        return true;
    });
}

bool read_value(JsonPull& in, JsonEvent e, std::vector<std::string>& out) {
    if (!bounds || !bounds->line_bytes) return read_list(in, e, out, "an array of strings");
    return read_list_with<std::string>(in, e, "an array of strings", [&](std::string&& line) {
        const u64 cost = std::max<u64>(1, line.size());
        if (cost > *bounds->line_bytes) {
            in.fail(fmt::format("a hunk holds more than {} bytes of lines", bounds->line_bytes_limit));
            return false;
        }
        *bounds->line_bytes -= cost;
        out.push_back(std::move(line));
        return true;
    });
}
bool read_value(JsonPull& in, JsonEvent e, std::vector<PatchEntry>& out) {
    return read_list_with<PatchEntry>(in, e, "an array of struct PatchEntry", [&](PatchEntry&& x) {
        if (out.size() >= list_limit()) return too_many_files(in);
        out.push_back(std::move(x));
        return true;
    });
}
bool read_value(JsonPull& in, JsonEvent e, std::vector<ReferenceFile>& out) {
    constexpr std::string_view expected = "an array of struct ReferenceFile";
    if (bounds && bounds->each_unchanged && *bounds->each_unchanged)
        return read_list_with<ReferenceFile>(in, e, expected, [&](ReferenceFile&& x) {
            if ((*bounds->each_unchanged)(std::move(x))) return true;
            in.fail("stopped");
            return false;
        });
    return read_list_with<ReferenceFile>(in, e, expected, [&](ReferenceFile&& x) {
        if (out.size() >= list_limit()) return too_many_files(in);
        out.push_back(std::move(x));
        return true;
    });
}
bool read_value(JsonPull& in, JsonEvent e, std::vector<Hunk>& out) {
    return read_list(in, e, out, "an array of struct Hunk");
}

// A record as an object (any order, unknown keys skipped, known ones once each, all present)
// or as an array of exactly its field values in order.
template <class Record> bool read_value(JsonPull& in, JsonEvent e, Record& out) {
    using Info = RecordInfo<Record>;
    constexpr std::size_t n = Info::keys.size();
    auto read_member = [&](std::size_t index, JsonEvent first) {
        bool ok = false;
        std::size_t at = 0;
        for_each_member(out, [&](std::string_view, auto& member) {
            if (at++ == index) ok = read_value(in, first, member);
        });
        return ok;
    };
    if (e == JsonEvent::ArrayStart) {
        for (std::size_t i = 0;; ++i) {
            e = in.next();
            if (e == JsonEvent::ArrayEnd)
                return i == Info::required || invalid_length(in, i, Info::with_length);
            if (e == JsonEvent::Error) return false;
            if (i == Info::required) return too_long(in, e, Info::required, Info::with_length);
            if (!read_member(i, e)) return false;
        }
    }
    if (e != JsonEvent::ObjectStart) return invalid_type(in, e, Info::name);
    std::bitset<n> seen;
    for (;;) {
        e = in.next();
        if (e == JsonEvent::ObjectEnd) break;
        if (e != JsonEvent::Key) return false;
        const auto it = std::find(Info::keys.begin(), Info::keys.end(), in.text());
        if (it == Info::keys.end()) {
            // Another writer's member: only its form counts, and it may come more than once.
            if (!in.skip(in.next())) return false;
            continue;
        }
        const auto index = static_cast<std::size_t>(it - Info::keys.begin());
        if (seen[index]) {
            in.fail(fmt::format("duplicate field \"{}\"", *it));
            return false;
        }
        seen[index] = true;
        if (!read_member(index, in.next())) return false;
    }
    for (std::size_t i = 0; i < Info::required; ++i) {
        if (!seen[i]) {
            in.fail(fmt::format("missing field \"{}\"", Info::keys[i]));
            return false;
        }
    }
    return true;
}

// One value of type T and nothing but white space after it.
template <class T> Result<T> read_document(JsonPull& in) {
    T value{};
    if (read_value(in, in.next(), value) && in.next() == JsonEvent::End) return value;
    if (in.error().empty()) in.fail("unexpected value");
    return Error{in.error()};
}

} // namespace

std::string_view patch_kind_name(PatchKind kind) {
    return kind_names[static_cast<std::size_t>(kind)];
}

Result<PatchKind> patch_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i] == name) return static_cast<PatchKind>(i);
    return Error{fmt::format("unknown variant \"{}\", expected one of Added, Removed, Text, Binary",
                             lossy_utf8(name.substr(0, 64)))};
}

namespace {

// `"hash":[first,second],"size":n}`: the end of an entry's record and of an unchanged file's.
void append_hash_and_size(std::string& out, const ContentHash& hash, u64 size) {
    out.append("\"hash\":[");
    append_json_u64(out, hash.first);
    out.push_back(',');
    append_json_u64(out, hash.second);
    out.append("],\"size\":");
    append_json_u64(out, size);
    out.push_back('}');
}

} // namespace

Result<std::string> write_patch_manifest(const PatchManifest& manifest) {
    if (!is_valid_utf8(manifest.reference))
        return Error{"the reference name is not UTF-8"};
    std::size_t guess = 64 + manifest.reference.size();
    for (const PatchEntry& e : manifest.entries) {
        if (!is_valid_utf8(e.rel))
            return Error{fmt::format("the path {} is not UTF-8", lossy_utf8(e.rel))};
        guess += 96 + e.rel.size();
    }
    std::string out;
    out.reserve(guess);
    out.append("{\"schema\":");
    append_json_u64(out, manifest.schema);
    out.append(",\"reference\":");
    append_json_string(out, manifest.reference);
    out.append(",\"entries\":[");
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const PatchEntry& e = manifest.entries[i];
        if (i > 0) out.push_back(',');
        out.append("{\"rel\":");
        append_json_string(out, e.rel);
        out.append(",\"kind\":\"");
        out.append(patch_kind_name(e.kind));
        out.append("\",");
        append_hash_and_size(out, e.hash, e.size);
    }
    out.push_back(']');
    if (!manifest.unchanged.empty()) {
        out.append(",\"unchanged\":[");
        for (std::size_t i = 0; i < manifest.unchanged.size(); ++i) {
            const ReferenceFile& f = manifest.unchanged[i];
            if (!is_valid_utf8(f.rel))
                return Error{fmt::format("the path {} is not UTF-8", lossy_utf8(f.rel))};
            if (i > 0) out.push_back(',');
            out.append("{\"rel\":");
            append_json_string(out, f.rel);
            out.push_back(',');
            append_hash_and_size(out, f.hash, f.size);
        }
        out.push_back(']');
    }
    out.push_back('}');
    return out;
}

Result<std::string> write_hunks(const std::vector<Hunk>& hunks) {
    std::size_t guess = 2;
    for (const Hunk& h : hunks) {
        guess += 64;
        for (const std::string& line : h.lines) {
            if (!is_valid_utf8(line)) return Error{"a line is not UTF-8"};
            // Most lines need no escape but their line feed's.
            guess += line.size() + 4;
        }
    }
    std::string out;
    out.reserve(guess);
    out.push_back('[');
    for (std::size_t i = 0; i < hunks.size(); ++i) {
        const Hunk& h = hunks[i];
        if (i > 0) out.push_back(',');
        out.append("{\"start\":");
        append_json_u64(out, h.start);
        out.append(",\"len\":");
        append_json_u64(out, h.len);
        out.append(",\"lines\":[");
        for (std::size_t j = 0; j < h.lines.size(); ++j) {
            if (j > 0) out.push_back(',');
            append_json_string(out, h.lines[j]);
        }
        out.append("]}");
    }
    out.push_back(']');
    return out;
}

Result<PatchManifest> read_patch_manifest(JsonSource source,
                                          const std::function<bool(ReferenceFile&&)>& each_unchanged,
                                          std::size_t list_limit) {
    BoundsScope scope;
    scope.value.each_unchanged = &each_unchanged;
    scope.value.list_limit = list_limit;
    JsonPull in(std::move(source));
    return read_document<PatchManifest>(in);
}

Result<void> read_hunks_each(JsonSource source, u64 line_bytes,
                             const std::function<bool(Hunk&&)>& each) {
    BoundsScope scope;
    scope.value.line_bytes_limit = line_bytes;
    JsonPull in(std::move(source));
    const bool ok = [&] {
        JsonEvent e = in.next();
        if (e != JsonEvent::ArrayStart) return invalid_type(in, e, "an array of struct Hunk");
        // Each hunk of a list made for a text changes one of its lines at least: more than
        // that are only ever a hostile list's, which costs time even when it costs no memory.
        const u64 hunk_limit = 2 * line_bytes + 1;
        for (u64 count = 0;; ++count) {
            e = in.next();
            if (e == JsonEvent::ArrayEnd) return in.next() == JsonEvent::End;
            if (count == hunk_limit) {
                in.fail(fmt::format("the list holds more than {} hunks", hunk_limit));
                return false;
            }
            scope.value.line_bytes = line_bytes;
            Hunk h;
            if (!read_value(in, e, h)) return false;
            if (!each(std::move(h))) {
                in.fail("stopped");
                return false;
            }
        }
    }();
    if (ok) return {};
    if (in.error().empty()) in.fail("unexpected value");
    return Error{in.error()};
}

Result<std::vector<Hunk>> read_hunks(JsonSource source) {
    JsonPull in(std::move(source));
    return read_document<std::vector<Hunk>>(in);
}

Result<std::vector<Hunk>> read_hunks(std::string_view bytes) {
    JsonPull in(bytes);
    return read_document<std::vector<Hunk>>(in);
}

} // namespace twk
