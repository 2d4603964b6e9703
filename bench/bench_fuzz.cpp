// Bench: the decoders of every stored file (snapshot, index, settings.bin, recent.txt,
// project.json, projects.bin, a patch's manifest and hunk lists) fed with
// deterministic mutations of valid encodings for a number of seconds. Checks that a decode that
// succeeds re-encodes to what it read, that a decoded tree names nothing outside its root, and
// that what one decode builds stays proportional to its input; reports inputs run and peak RSS.
#include "bench_fuzz.hpp"
#include "bench_rng.hpp"

#include "app/recent.hpp"
#include "app/settings.hpp"
#include "archive/hunks.hpp"
#include "archive/patch_records.hpp"
#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"
#include "scan/snapshot_files.hpp"
#include "scan/snapshot_store.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace twk {

namespace {

using bench::Rng;

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so a later reading includes every earlier peak.
double peak_rss_mib() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Adds FILES entries below the root. About one in four is a folder, and half of those become the
// place for the entries that follow, so 3000 entries nest some 375 folders deep. The index in each
// name keeps siblings distinct.
Node sample_tree(Rng& rng, std::size_t files) {
    Node root("/home/user/data", 0, true, 0);
    Node* dir = &root;
    for (std::size_t i = 0; i < files; ++i) {
        if (rng.below(4) == 0) {
            dir->children.emplace_back(fmt::format("d{}", i), 0, true, 0);
            // The walk only goes down. Once dir points into a children array, nothing more is
            // added to that array, so it does not reallocate and the pointer stays valid. Going
            // back up to add siblings would break this.
            if (rng.below(2) == 0) dir = &dir->children.back();
        } else {
            dir->children.emplace_back(fmt::format("f{}.txt", i), rng.below(1 << 20), false,
                                       1'600'000'000 + rng.below(1000));
        }
    }
    return root;
}

// The chain a hostile file makes: folders each announcing as many children as the rest of the
// input could hold by itself.
std::vector<u8> hostile_chain(std::size_t total, std::size_t depth) {
    std::vector<u8> out;
    auto u64le = [&](u64 v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
    };
    // The header is a path with its length before it and a time, 21 bytes in all; each level below
    // then adds 34 bytes.
    u64le(5);
    out.insert(out.end(), {'/', 'r', 'o', 'o', 't'});
    u64le(1'700'000'000);
    for (std::size_t d = 0; d < depth; ++d) {
        u64le(1);
        out.push_back('d');
        u64le(0);
        out.push_back(1);
        u64le(0);
        // A record with an empty name takes 33 bytes: name length 8, size 8, folder flag 1, time
        // 8, child count 8. With a total of 65536 the first level announces (65536 - 47 - 8) / 33
        // = 1984 children. The subtraction is unsigned, so 21 + 34 * depth must stay within total.
        u64le((total - out.size() - 8) / 33);
    }
    // Zeros fill the input up to its full size, so each announced count on its own fits the bytes
    // that follow it.
    out.resize(std::max(out.size(), total), 0);
    return out;
}

// The order is shared: kind_names, the pools and the tallies are indexed by the enum's value, and
// the main loop casts 0 to kind_count - 1 back to a Kind. A new kind needs its name at the same
// position and a higher kind_count.
enum class Kind { Snapshot, Index, Settings, Recent, ProjectJson, ProjectList, Manifest, Hunks };
constexpr const char* kind_names[] = {"snapshot",     "index",    "settings", "recent",
                                      "project.json", "projects.bin", "manifest", "hunks"};
constexpr int kind_count = 8;

// The kinds for which run_one fills worst_heap_ratio; for the others it stays 0 and is not
// printed. The ratio is a figure to read in the report, and no value of it fails an input.
bool has_heap_ratio(Kind k) {
    return k == Kind::Snapshot || k == Kind::ProjectJson || k == Kind::Manifest ||
           k == Kind::Hunks;
}

// libstdc++ keeps up to 15 characters inside the string object, so only a larger capacity means a
// heap block, one byte longer for the terminator: a capacity of 30 counts as 31.
std::size_t text_heap_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// Counts capacity rather than size, so memory reserved for an announced but absent number of
// entries shows up in the ratio.
std::size_t manifest_heap_bytes(const PatchManifest& m) {
    std::size_t bytes = sizeof(PatchManifest) + m.entries.capacity() * sizeof(PatchEntry) +
                        text_heap_bytes(m.reference);
    for (const PatchEntry& e : m.entries) bytes += text_heap_bytes(e.rel);
    return bytes;
}

// Three layers add up: the array of hunks, each hunk's array of lines, and the text of the lines
// too long to sit inside their string objects.
std::size_t hunks_heap_bytes(const std::vector<Hunk>& hunks) {
    std::size_t bytes = sizeof(hunks) + hunks.capacity() * sizeof(Hunk);
    for (const Hunk& h : hunks) {
        bytes += h.lines.capacity() * sizeof(std::string);
        for (const std::string& l : h.lines) bytes += text_heap_bytes(l);
    }
    return bytes;
}

// A source handing out `b` at most `piece` bytes per read, as a zip entry's reader would.
JsonSource byte_pieces(const std::vector<u8>& b, std::size_t piece) {
    // The vector is held by reference and must outlive the source. The position lives in the
    // closure, so one source reads the input once from start to end.
    return [&b, piece, at = std::size_t{0}](char* buf, std::size_t size) mutable
           -> Result<std::size_t> {
        // The position never passes the end, so the subtraction cannot wrap; at the end n is 0,
        // which tells the reader that the input is over.
        const std::size_t n = std::min({piece, size, b.size() - at});
        std::memcpy(buf, b.data() + at, n);
        at += n;
        return n;
    };
}

// The same reading however the input is cut: both failed with the same text, or both read
// the same value.
template <class T> bool same_reading(const Result<T>& x, const Result<T>& y) {
    // One reading failing where the other succeeds is already a difference; only after this test
    // may value() or error() be taken from both.
    if (x.ok() != y.ok()) return false;
    return x.ok() ? x.value() == y.value() : x.error() == y.error();
}

Project sample_project(Rng& rng, std::size_t versions) {
    // The name holds a non-ASCII letter and a tab, and the descriptions below a line break and
    // quotes, so the writer has to escape and the reader to undo it.
    Project p{.schema = 1, .name = "Spiel Ä	", .engine = "Godot", .naming = "{name}.{version}",
              .last_scanned = 1'700'000'000};
    // Each version names the one before it as its parent, the last is current, and every third
    // from the second is archived. With five versions G.001 and G.004 are archived and G.004 is
    // also the current one.
    for (std::size_t i = 0; i < versions; ++i)
        p.versions.push_back({.dir_name = fmt::format("G.{:03}", i),
                              .version = fmt::format("{:03}", i),
                              .description = "line\nnext \"q\"",
                              .created = rng.next() >> 34,
                              .mtime = rng.next(),
                              .size = rng.next(),
                              .files = i,
                              .parent = i ? fmt::format("G.{:03}", i - 1) : "",
                              .is_current = i + 1 == versions,
                              .archived = i % 3 == 1,
                              .archive = i % 3 == 1 ? fmt::format("G.{:03}.zip", i) : ""});
    return p;
}

std::vector<u8> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Heap bytes a read Project holds: what must stay proportional to its input.
std::size_t project_heap_bytes(const Project& p) {
    std::size_t bytes = sizeof(Project) + p.versions.capacity() * sizeof(Version);
    auto text = [&](const std::string& s) {
        if (s.capacity() > 15) bytes += s.capacity() + 1;
    };
    text(p.name);
    text(p.engine);
    text(p.naming);
    // The texts are listed by hand: a new string field in Version has to be added here, or its
    // heap bytes are missing from the ratio.
    for (const Version& v : p.versions)
        for (const std::string* s : {&v.dir_name, &v.version, &v.display_name, &v.description,
                                     &v.engine_version, &v.project_version, &v.version_source,
                                     &v.parent, &v.parent_inferred, &v.tag, &v.archive, &v.patch,
                                     &v.patch_base})
            text(*s);
    return bytes;
}

// Gives the starting inputs of one kind, from the real encoders and from hand-written texts of
// unusual shape. The result must not be empty, since the main loop and mutate pick from it by a
// random index. The sizes include 0 where the format is a list.
std::vector<std::vector<u8>> seeds(Kind kind, Rng& rng) {
    std::vector<std::vector<u8>> out;
    switch (kind) {
    case Kind::Snapshot:
        for (std::size_t n : {0, 1, 5, 40, 300, 3000})
            out.push_back(
                encode_snap_file({"/home/user/data", 1'700'000'000, sample_tree(rng, n)}));
        out.push_back(hostile_chain(64 * 1024, 512));
        out.push_back(hostile_chain(496 * 1024, 4096)); // the shape that once took 3.8 GB
        break;
    case Kind::Index:
        for (std::size_t n : {0, 1, 3, 4, 70}) {
            SnapIndex index{"/home/user/data", {}};
            for (std::size_t i = 0; i < n; ++i) index.snaps.push_back({1000 + i, i == 1});
            out.push_back(encode_snap_index(index));
        }
        break;
    case Kind::Settings: {
        Settings s;
        out.push_back(Settings::encode(s));
        // A limit of zero goes in for the check in run_one that no decoded limit lies under
        // min_snap_max_bytes.
        s.snap_max_bytes = 0;
        s.theme_pref = 2;
        out.push_back(Settings::encode(s));
        // Encoded defaults brought to these lengths by resize, which cuts a longer encoding and
        // pads a shorter one with zeros, so the decoder meets input ending at different fields.
        for (std::size_t layout : {1, 9, 13, 21, 22, 23, 24, 25}) {
            std::vector<u8> b = Settings::encode(Settings{});
            b.resize(layout);
            out.push_back(b);
        }
        break;
    }
    case Kind::ProjectJson:
        for (std::size_t n : {0, 1, 5, 60})
            out.push_back(text_bytes(project_json_text(sample_project(rng, n)).value()));
        // Arrays stand where project_json_text might write objects, and one version is an object
        // with a nested value under "x", the key "y" twice in one object, and a character written
        // as a surrogate pair.
        out.push_back(text_bytes(R"([1, "n", "", "", 5, [["a", "1"], {"dir_name": "b", "x": [1,
            {"y": null, "y": -0.5e3}], "x": "\ud83d\ude00"}]])"));
        // The object and 126 arrays inside it make 127 levels of nesting, all in a value the
        // project does not need.
        out.push_back(text_bytes("{\"schema\": 1, \"x\": " + std::string(126, '[') +
                                 std::string(126, ']') + "}"));
        break;
    case Kind::Manifest:
        for (std::size_t n : {0, 1, 4, 50}) {
            PatchManifest m{.schema = 1, .reference = "Game.003", .entries = {}};
            // Quotes, a backslash, a tab and a non-ASCII letter in each path exercise the
            // escaping. Shifting the size by 0 to 63 bits gives numbers of every length, not just
            // the near-maximal ones a plain draw would mostly give.
            for (std::size_t i = 0; i < n; ++i)
                m.entries.push_back({fmt::format("dir \"{}\"/f\\{}\t\u00e9.txt", i % 3, i),
                                     static_cast<PatchKind>(rng.below(4)),
                                     {rng.next(), rng.next()},
                                     rng.next() >> rng.below(64)});
            out.push_back(text_bytes(write_patch_manifest(m).value()));
        }
        out.push_back(text_bytes(R"( {"entries": [["a", {"Text": null}, [1, 2], 3], {"size": 0,
            "x": [null, {"y": true, "y": false}], "rel": "b", "hash": [0, 0], "kind": "Removed"}],
            "reference": "R\ud83d\ude00", "schema": 4294967295, "z": -1.5e-3} )"));
        out.push_back(text_bytes(R"([1, "R", []])"));
        // One level deeper than the project seed: the object and 127 arrays make 128.
        out.push_back(text_bytes("{\"x\": " + std::string(127, '[') + std::string(127, ']') +
                                 ", \"schema\": 1, \"reference\": \"R\", \"entries\": []}"));
        break;
    case Kind::Hunks: {
        std::string a, b;
        // Only 40 different lines fill 400 places, so the texts share many repeated lines for
        // make_hunks to match. About one line in five of b is new and ends in CRLF, which brings
        // both line endings into the hunks.
        for (std::size_t i = 0; i < 400; ++i) {
            a += fmt::format("line {}\n", rng.below(40));
            b += rng.below(5) == 0 ? fmt::format("new {}\r\n", i) : fmt::format("line {}\n", rng.below(40));
        }
        out.push_back(text_bytes(write_hunks(make_hunks(a, b)).value()));
        // One line with a quote, a backslash, a tab, control bytes and a three-byte UTF-8
        // character, to be escaped and read back unchanged.
        out.push_back(text_bytes(write_hunks({{1, 1, {"q\"b\\\t\x01\x7f/\xe2\x80\xa8\n"}}}).value()));
        out.push_back(text_bytes("[]"));
        // The length is the largest u64, so adding it to any start above 0 wraps; a mutation of
        // the start is enough to put that case before apply_hunks.
        out.push_back(text_bytes(R"([[0, 18446744073709551615, ["a"]], {"lines": [], "len": 2,
            "start": 3, "extra": {"k": [1, "\u0000"]}}])"));
        out.push_back(text_bytes("[{\"x\": " + std::string(126, '[') + std::string(126, ']') +
                                 ", \"start\": 0, \"len\": 0, \"lines\": []}]"));
        break;
    }
    case Kind::ProjectList:
        out.push_back(encode_project_list({}));
        // The last path is empty, so a zero length occurs inside a list that is otherwise valid.
        out.push_back(encode_project_list({"/home/u/games/MyGame", "/mnt/é/p", ""}));
        {
            std::vector<std::string> many;
            for (int i = 0; i < 500; ++i) many.push_back(fmt::format("/p/{}", i));
            out.push_back(encode_project_list(many));
        }
        break;
    case Kind::Recent: {
        std::vector<RecentEntry> list;
        for (int i = 0; i < 14; ++i)
            list.push_back(i % 3 == 0 ? RecentEntry::compare(fmt::format("/a/{}", i), "/b")
                                      : RecentEntry::folder(fmt::format("/home/u/f{}", i)));
        std::string text = recent_text(list);
        out.emplace_back(text.begin(), text.end());
        std::string many;
        // Far more lines than a recent list is meant to keep, for the recent_limit check in
        // run_one.
        for (int i = 0; i < 20000; ++i) many += fmt::format("/x{}\n", i);
        out.emplace_back(many.begin(), many.end());
        break;
    }
    }
    return out;
}

// One deterministic mutation: bit flips, byte and word overwrites with values that matter to
// the format (lengths, counts, 0, 1, all ones), inserts, deletes, duplicated runs, cuts.
void mutate(std::vector<u8>& b, Rng& rng, const std::vector<std::vector<u8>>& pool) {
    static const u64 words[] = {0,     1,        2,          7,       8,           33,    255, 256,
                                65536, 1u << 20, 0xFFFFFFFF, ~u64{0}, ~u64{0} / 2, 14563, 4096};
    // One to four steps build on each other, so a later step works on the bytes and the length an
    // earlier one left. B must be a copy and not an element of pool, because the splice below
    // reads a pool element after it has resized b.
    int steps = 1 + static_cast<int>(rng.below(4));
    for (int s = 0; s < steps; ++s) {
        // The position may equal the size: that is the end for inserts, while the steps that
        // overwrite or erase at this position have to test for it.
        std::size_t at = rng.below(b.size() + 1);
        switch (rng.below(8)) {
        case 0:
            if (!b.empty()) b[rng.below(b.size())] ^= static_cast<u8>(1u << rng.below(8));
            break;
        case 1:
            if (!b.empty()) b[rng.below(b.size())] = static_cast<u8>(rng.next());
            break;
        case 2: {
            u64 w = words[rng.below(std::size(words))];
            // Half the time the word is the number of bytes from here to the end, one less or one
            // more. In 100 bytes at position 60 that is 39, 40 or 41, right around the limit a
            // length check has to get right.
            if (rng.below(2)) w = b.size() - std::min(at, b.size()) + rng.below(3) - 1;
            // Written low byte first, as the binary encodings store numbers, and cut off at the
            // end of the input so the size stays the same.
            for (int i = 0; i < 8 && at + static_cast<std::size_t>(i) < b.size(); ++i)
                b[at + static_cast<std::size_t>(i)] = static_cast<u8>(w >> (8 * i));
            break;
        }
        case 3:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), 1 + rng.below(16),
                     static_cast<u8>(rng.below(3) == 0 ? 0 : rng.next()));
            break;
        case 4:
            if (at < b.size())
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(
                                        std::min(b.size(), at + 1 + rng.below(64))));
            break;
        case 5:
            if (at < b.size()) {
                std::size_t n = std::min(b.size() - at, 1 + rng.below(256));
                // The run is copied out first: a vector's insert may not take its source from the
                // vector itself, whose elements move as it grows.
                std::vector<u8> run(b.begin() + static_cast<std::ptrdiff_t>(at),
                                    b.begin() + static_cast<std::ptrdiff_t>(at + n));
                std::size_t to = rng.below(b.size() + 1);
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(to), run.begin(), run.end());
            }
            break;
        case 6:
            b.resize(rng.below(b.size() + 1));
            break;
        case 7: {
            // Keeps the head of b up to the position and appends the tail of another input of the
            // same kind, from anywhere in it, so two structures meet at an arbitrary cut.
            const std::vector<u8>& other = pool[rng.below(pool.size())];
            std::size_t from = rng.below(other.size() + 1);
            b.resize(std::min(b.size(), at));
            b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        }
    }
}

bool names_stay_inside(const Node& root) {
    bool ok = true;
    for_each_node(root, [&](const Node& n, u32 depth) {
        // The root's own name is the full path of the scanned folder and holds slashes by right,
        // so only the names below it are judged.
        if (depth == 0) return;
        // The explicit length 2 keeps the zero byte in the set; built from the literal alone, the
        // view would end before it and a name with an embedded zero would pass.
        if (n.name.empty() || n.name == "." || n.name == ".." ||
            n.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            ok = false;
    });
    return ok;
}

// Bytes a decoded tree holds on the heap: children arrays and names past the inline buffer.
std::size_t tree_heap_bytes(const Node& root) {
    // The root is counted here and every other node as a slot in its parent's children array,
    // unused capacity included.
    std::size_t bytes = sizeof(Node);
    for_each_node(root, [&](const Node& n, u32) {
        bytes += n.children.capacity() * sizeof(Node);
        if (n.name.capacity() > 15) bytes += n.name.capacity() + 1;
    });
    return bytes;
}

// One tally per kind. The main loop also compares decoded before and after a run to learn whether
// that input was accepted.
struct Tally {
    u64 inputs = 0, decoded = 0, failures = 0;
    double worst_heap_ratio = 0; // bytes on the heap per input byte, snapshots and projects
};

// Runs one input through the decoder of its kind; false when a check failed.
bool run_one(Kind kind, const std::vector<u8>& b, Tally& t) {
    ++t.inputs;
    switch (kind) {
    case Kind::Snapshot: {
        // A second reader passes over the same path, time and tree without building nodes, to be
        // compared with the full decode.
        binrec::Reader skip(b);
        (void)skip.get_text();
        (void)skip.get_u64();
        skip_node(skip);
        binrec::Decoded<SnapFile> got = decode_snap_file(b);
        if (got.ok() != skip.ok()) return false; // the tree hash must judge a file alike
        if (!got.ok()) return true;
        ++t.decoded;
        const SnapFile& f = got.value();
        if (!names_stay_inside(f.tree)) return false;
        // An empty input counts as one byte, which keeps the division defined.
        double ratio = static_cast<double>(tree_heap_bytes(f.tree)) /
                       static_cast<double>(std::max<std::size_t>(b.size(), 1));
        t.worst_heap_ratio = std::max(t.worst_heap_ratio, ratio);
        // Bytes after the record are ignored, so what was read is a prefix of the input.
        std::vector<u8> again = encode_snap_file(f);
        // The size test must stand first, as std::equal reads as many bytes of b as the new
        // encoding has.
        return again.size() <= b.size() && std::equal(again.begin(), again.end(), b.begin());
    }
    case Kind::Index: {
        binrec::Decoded<SnapIndex> got = read_snap_index(b);
        if (!got.ok()) return true;
        ++t.decoded;
        if (got.value().snaps.size() > index_entry_limit) return false;
        // Compares values instead of bytes, so the decoder may tidy what it reads as long as the
        // result then survives a round trip.
        binrec::Decoded<SnapIndex> again = read_snap_index(encode_snap_index(got.value()));
        return again.ok() && again.value() == got.value();
    }
    case Kind::Settings: {
        // Decoding settings gives a value for any bytes, so every input counts as decoded and can
        // be drawn into the pool.
        Settings s = Settings::decode(b);
        ++t.decoded;
        if (s.snap_max_bytes < min_snap_max_bytes) return false;
        return Settings::decode(Settings::encode(s)) == s;
    }
    case Kind::ProjectJson: {
        std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
        std::optional<Project> p = parse_project_json(text);
        if (!p) return true;
        ++t.decoded;
        double ratio = static_cast<double>(project_heap_bytes(*p)) /
                       static_cast<double>(std::max<std::size_t>(b.size(), 1));
        t.worst_heap_ratio = std::max(t.worst_heap_ratio, ratio);
        // Every text that reads is UTF-8, so it writes; what it writes reads back the same.
        Result<std::string> again = project_json_text(*p);
        // Both sides are optionals: a text that fails to read back gives an empty one, which
        // differs from p and fails the check as well.
        return again && parse_project_json(again.value()) == p;
    }
    case Kind::Manifest: {
        // Read whole and in pieces of 1 to 7 bytes: the cut must change nothing.
        Result<PatchManifest> got = read_patch_manifest(byte_pieces(b, json_chunk_bytes));
        // For 100 bytes the piece is 1 + 100 % 7 = 3, which lets escapes, numbers and multi-byte
        // characters fall across two reads.
        if (!same_reading(got, read_patch_manifest(byte_pieces(b, 1 + b.size() % 7))))
            return false;
        if (!got.ok()) return true;
        ++t.decoded;
        double ratio = static_cast<double>(manifest_heap_bytes(got.value())) /
                       static_cast<double>(std::max<std::size_t>(b.size(), 1));
        t.worst_heap_ratio = std::max(t.worst_heap_ratio, ratio);
        // Every text that reads is UTF-8, so it writes; what it writes reads back the same.
        Result<std::string> again = write_patch_manifest(got.value());
        if (!again) return false;
        std::vector<u8> again_bytes = text_bytes(again.value());
        Result<PatchManifest> back = read_patch_manifest(byte_pieces(again_bytes, 4096));
        return back.ok() && back.value() == got.value();
    }
    case Kind::Hunks: {
        std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
        Result<std::vector<Hunk>> got = read_hunks(text);
        // Here the whole text is compared with the pieces, which checks both overloads of
        // read_hunks against each other.
        if (!same_reading(got, read_hunks(byte_pieces(b, 1 + b.size() % 7)))) return false;
        if (!got.ok()) return true;
        ++t.decoded;
        double ratio = static_cast<double>(hunks_heap_bytes(got.value())) /
                       static_cast<double>(std::max<std::size_t>(b.size(), 1));
        t.worst_heap_ratio = std::max(t.worst_heap_ratio, ratio);
        Result<std::string> again = write_hunks(got.value());
        if (!again) return false;
        Result<std::vector<Hunk>> back = read_hunks(again.value());
        if (!back.ok() || back.value() != got.value()) return false;
        // Whatever the numbers, applying costs no more than the reference and the lines.
        const std::string_view reference = "a\nb\nc\nd\ne";
        // The limit is the 9 bytes of the reference plus every line of the hunks: with lines of 4
        // bytes in all, the result may have at most 13. A start or length that made apply_hunks
        // copy a part twice could exceed it.
        std::size_t most = reference.size();
        for (const Hunk& h : got.value())
            for (const std::string& l : h.lines) most += l.size();
        std::optional<std::string> applied = apply_hunks(reference, got.value());
        // Refusing to apply is a fine outcome, as mutated hunks often do not fit the five lines.
        return !applied || applied->size() <= most;
    }
    case Kind::ProjectList: {
        std::vector<std::string> list = decode_project_list(b);
        // The decoder returns a plain list, so an empty one may be a valid file or a refused one;
        // it is neither counted nor checked.
        if (list.empty()) return true;
        ++t.decoded;
        std::vector<u8> again = encode_project_list(list);
        return again.size() <= b.size() && std::equal(again.begin(), again.end(), b.begin());
    }
    case Kind::Recent: {
        std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
        // Text that is not UTF-8 stops here and does not reach load_recent, nor does it count as
        // decoded.
        if (!is_valid_utf8(text)) return true;
        std::vector<RecentEntry> list = load_recent(text);
        ++t.decoded;
        return list.size() <= recent_limit;
    }
    }
    return true;
}

// The file readers around the decoders, with their size limits, on one input written as the
// file of its kind.
void run_file_reader(Kind kind, const std::vector<u8>& b) {
    // The root and the time are fixed, so the path written here is the one the readers below work
    // out again from the same values.
    std::optional<std::filesystem::path> path;
    const std::string root = "/home/user/data";
    switch (kind) {
    case Kind::Snapshot:
        path = snap_file_path(root, 1'700'000'000);
        break;
    case Kind::Index:
        path = snap_index_path(root);
        break;
    case Kind::Settings:
        path = settings_file_path();
        break;
    case Kind::Recent:
        path = recent_file_path();
        break;
    case Kind::ProjectJson:
        path = *app_data_dir() / "project" / ".twk" / "project.json";
        break;
    case Kind::ProjectList:
        path = *app_data_dir() / "projects.bin";
        break;
    case Kind::Manifest:
    case Kind::Hunks:
        return; // read from a zip entry's stream, never a file of their own
    }
    // An input that cannot be written is passed over without counting as a failure. The readers'
    // results are dropped too: this step shows only that they return on damaged files.
    if (!path || !platform::replace_file(*path, b.data(), b.size()).ok()) return;
    switch (kind) {
    case Kind::Snapshot:
        (void)read_snapshot_file(*path);
        (void)snapshot_tree_hash(root, 1'700'000'000);
        break;
    case Kind::Index:
        (void)SnapIndex::load(root);
        (void)list_snap_indexes();
        break;
    case Kind::Settings:
        (void)Settings::load();
        break;
    case Kind::Recent:
        (void)read_recent_file();
        break;
    case Kind::ProjectJson:
        (void)read_project_json(*app_data_dir() / "project");
        break;
    case Kind::ProjectList:
        (void)project_list_rows(load_project_list());
        break;
    case Kind::Manifest:
    case Kind::Hunks:
        break;
    }
}

} // namespace

// Mutates and decodes inputs for SECONDS, then prints a line per kind and a total. The seed fixes
// the sequence of draws, and the clock decides only where it stops. Returns 1 when a check failed
// or the temporary folder could not be made, otherwise 0.
int run_fuzz_decoders(double seconds, u64 seed) {
    std::string tmpl = (platform::temp_dir() / "twk-fuzz-data-XXXXXX").string();
    // mkdtemp writes the folder's final name into tmpl itself, which is why the string is not
    // const.
    if (!mkdtemp(tmpl.data())) return 1;
    // Must come before anything asks for a data path: run_file_reader replaces files at the app's
    // own locations, and these have to lie in the temporary folder instead of the user's data. The
    // 1 overrides a value already set.
    setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
    std::filesystem::create_directories(*app_data_dir());

    Rng rng{seed};
    std::vector<std::vector<u8>> pools[kind_count];
    // All kinds draw from one generator in turn, so changing the seeds of one kind also changes
    // the later kinds and every mutation for the same seed number.
    for (int k = 0; k < kind_count; ++k) pools[k] = seeds(static_cast<Kind>(k), rng);
    Tally tally[kind_count];
    u64 bad = 0;
    std::vector<u8> first_bad;
    std::size_t largest = 0, pool_bytes = 0;
    for (const auto& pool : pools)
        for (const auto& b : pool) pool_bytes += b.size();
    const double start = platform::monotonic_seconds();
    // Since the peak cannot fall, the gap between this figure and the final one is what the rounds
    // added to it.
    double peak_after_seeds = peak_rss_mib();
    for (u64 round = 0;; ++round) {
        // The clock is read once per 256 rounds, which is 32 inputs of each kind, so a run may go
        // somewhat over its time. With zero seconds it ends before the first input.
        if (round % 256 == 0 && platform::monotonic_seconds() - start >= seconds) break;
        int k = static_cast<int>(round % kind_count);
        std::vector<std::vector<u8>>& pool = pools[k];
        // A copy, so the mutation leaves the pool's own input as it was.
        std::vector<u8> input = pool[rng.below(pool.size())];
        mutate(input, rng, pool);
        const u64 decoded_before = tally[k].decoded;
        if (!run_one(static_cast<Kind>(k), input, tally[k])) {
            // Only the first failing input is kept, for the file written at the end; the later
            // ones are just counted.
            if (bad++ == 0) first_bad = input;
            ++tally[k].failures;
        }
        if (round % 64 == 0) run_file_reader(static_cast<Kind>(k), input);
        // Some inputs that decode join the pool, so mutations reach deeper into the format.
        bool decoded = tally[k].decoded > decoded_before;
        // Taken before the push below, which moves the input away and leaves its size unspecified.
        largest = std::max(largest, input.size());
        // Growth has limits: a pool takes new inputs only while it has fewer than 512, each under
        // 128 KiB, so additions stay below 64 MiB per kind and the peak memory stays readable.
        if (decoded && pool.size() < 512 && rng.below(16) == 0 && input.size() < (128u << 10)) {
            pool_bytes += input.size();
            pool.push_back(std::move(input));
        }
    }
    double elapsed = platform::monotonic_seconds() - start;
    u64 total = 0;
    for (int k = 0; k < kind_count; ++k) {
        total += tally[k].inputs;
        fmt::print("{:<9} inputs={} decoded={} failed_checks={}", kind_names[k], tally[k].inputs,
                   tally[k].decoded, tally[k].failures);
        if (k == 0) fmt::print(" worst_tree_heap_per_input_byte={:.2f}", tally[k].worst_heap_ratio);
        else if (has_heap_ratio(static_cast<Kind>(k)))
            fmt::print(" worst_heap_per_input_byte={:.2f}", tally[k].worst_heap_ratio);
        fmt::print("\n");
    }
    fmt::print("seed={} seconds={:.1f} inputs={} failed_checks={} largest_input_kib={:.0f} "
               "pool_mib={:.1f} peak_rss_mib={:.1f} (after seeds {:.1f})\n",
               seed, elapsed, total, bad, static_cast<double>(largest) / 1024.0,
               static_cast<double>(pool_bytes) / 1048576.0, peak_rss_mib(), peak_after_seeds);
    if (bad > 0) {
        // The name only extends the folder's, so the file lies beside the folder and outlives its
        // removal below.
        std::string out = tmpl + "-first-failure.bin";
        (void)platform::write_file(out, first_bad.data(), first_bad.size());
        fmt::print("first failing input kept at {}\n", out);
    }
    // With an error code, remove_all reports a file system failure there instead of throwing, so
    // leftover files do not change the exit code.
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return bad > 0 ? 1 : 0;
}

} // namespace twk
