// Creating a patch. Everything that could make the patch impossible to restore is found before
// the first byte is written: the trees are scanned whole, equal-size files compared, names and
// sizes checked. Files are never held whole unless they may become line hunks (4 MiB at most):
// equal-size files are compared by streaming hashes, blobs are streamed into the zip while the
// bytes going in are hashed. The version folder goes to the Trash only after the patch is
// complete under its name and project.json says the version is patched.
#include "archive/version_patch.hpp"

#include "archive/hunks.hpp"
#include "archive/patch_records.hpp"
#include "archive/zip_writer.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "compare/tree_diff.hpp"
#include "compare/version_compare.hpp"
#include "core/content_hash.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/project_job.hpp"
#include "projects/project_json.hpp"
#include "scan/ignore_rules.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace twk {

namespace fs = std::filesystem;

namespace {

// A name is shown as text even when its bytes are not UTF-8.
std::string shown_rel(std::string_view rel) {
    return lossy_utf8(rel);
}

Error read_error(std::string_view rel, int err) {
    return Error{fmt::format("read {}: {}", shown_rel(rel), errno_text(err))};
}

// The writer's own steps under the names a patch's steps have: "zip entry" is starting an
// entry, "write entry" writing the one named by `writing`, "finish archive" the end.
Error patch_step(const Error& e, std::string_view writing) {
    const std::string& t = e.text;
    auto starts = [&](std::string_view p) { return t.rfind(p, 0) == 0; };
    if (starts("zip entry: ")) return Error{"zip: " + t.substr(11)};
    if (starts("write entry: ")) return Error{fmt::format("{}: {}", writing, t.substr(13))};
    if (starts("finish archive: ")) return Error{"finish patch: " + t.substr(16)};
    return e;
}

// A file of the tree diff that the patch looks at (not left out), as the diff gave it.
struct Candidate {
    std::string rel; // the names' bytes on disk, "/" between them
    ChangeKind kind = ChangeKind::Same;
    u64 size_a = 0;
    u64 size_b = 0;
};

// What comparing an equal-size pair gave.
struct Compared {
    bool equal = false;
    ContentHash hash; // of the version's copy, when equal
    bool reference_unreadable = false;
    int version_error = 0; // the version's copy could not be read
};

// Streams both copies through the content hash in equal pieces. The hash's steps are
// one-to-one for a given piece of input, so two states that differ after one piece differ at
// the end too: the first differing piece settles it.
Compared compare_equal_size(const platform::OpenFolder& ref_root, const platform::OpenFolder& ver_root,
                            const std::string& rel) {
    constexpr std::size_t piece = 256 * 1024; // a multiple of 8: pieces hash as the whole
    thread_local std::vector<u8> a(piece), b(piece);
    Compared out;
    errno = 0;
    std::optional<platform::ReadOnlyFile> vf = platform::open_regular_file_below(ver_root, rel);
    if (!vf) {
        out.version_error = errno ? errno : EIO;
        return out;
    }
    std::optional<platform::ReadOnlyFile> rf = platform::open_regular_file_below(ref_root, rel);
    out.reference_unreadable = !rf;
    ContentHasher ha, hb;
    u64 at = 0;
    for (;;) {
        std::optional<std::size_t> gb = platform::read_at(*vf, at, b.data(), piece);
        if (!gb) {
            out.version_error = errno ? errno : EIO;
            return out;
        }
        // An unreadable reference reads as empty.
        std::optional<std::size_t> ga = std::size_t{0};
        if (rf) ga = platform::read_at(*rf, at, a.data(), piece);
        if (!ga) {
            out.reference_unreadable = true;
            return out;
        }
        ha.write(a.data(), *ga);
        hb.write(b.data(), *gb);
        if (*ga != *gb || ha.a != hb.a || ha.b != hb.b) return out;
        if (*gb < piece) break;
        at += piece;
    }
    out.equal = ha.finish() == hb.finish();
    if (out.equal) out.hash = hb.finish();
    return out;
}

// What the write loop does with one stored file, prepared beforehand (on the pool).
struct Removed {};
struct AsText {
    std::string hunks; // the hunk list's JSON
    ContentHash hash;
    u64 size = 0;
};
struct AsBlob {
    std::string bytes; // read already: the file was a text candidate
};
struct FromFile {}; // streamed from the version's file
using Prepared = std::variant<Removed, AsText, AsBlob, FromFile, Error>;

struct Stored {
    Candidate file;
    PatchKind kind = PatchKind::Added; // Added, Removed, or Binary for a change (maybe Text)
    bool reference_unreadable = false;
};

Prepared prepare_change(const platform::OpenFolder& ref_root, const platform::OpenFolder& ver_root,
                        const Stored& s) {
    const Candidate& c = s.file;
    if (s.kind == PatchKind::Removed) return Removed{};
    if (s.kind == PatchKind::Added || s.reference_unreadable || c.size_a > patch_text_limit ||
        c.size_b > patch_text_limit)
        return FromFile{};
    // A copy that cannot be read whole within the limit now (it grew, or went) is streamed,
    // which tells why it cannot be read when that is so.
    Result<std::vector<u8>> ver = platform::read_file_below(ver_root, c.rel, patch_text_limit);
    if (!ver) return FromFile{};
    std::string text(ver.value().begin(), ver.value().end());
    // A reference that cannot be read would give hunks against nothing, which never fit the
    // reference the restore copies: the file is stored whole.
    Result<std::vector<u8>> ref = platform::read_file_below(ref_root, c.rel, patch_text_limit);
    if (!ref) return AsBlob{std::move(text)};
    const std::string_view old_text(reinterpret_cast<const char*>(ref.value().data()),
                                    ref.value().size());
    if (!is_valid_utf8(text) || !is_valid_utf8(old_text)) return AsBlob{std::move(text)};
    const ContentHash hash =
        content_hash(std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()));
    std::vector<Hunk> hunks = make_hunks(old_text, text);
    std::optional<std::string> back = apply_hunks(old_text, hunks);
    if (!back || content_hash(std::span<const u8>(reinterpret_cast<const u8*>(back->data()),
                                                  back->size())) != hash)
        return AsBlob{std::move(text)};
    Result<std::string> json = write_hunks(hunks);
    if (!json) return step_error("serialize patch", json.error().text);
    return AsText{std::move(json).value(), hash, text.size()};
}

// The first folder that could not be read in full, as its path below `root`.
std::optional<fs::path> first_unreadable(const fs::path& root, const Node& tree) {
    struct Item {
        const Node* node;
        fs::path path;
    };
    std::vector<Item> stack{{&tree, root}};
    while (!stack.empty()) {
        Item it = std::move(stack.back());
        stack.pop_back();
        if (it.node->unreadable) return it.path;
        for (auto c = it.node->children.rbegin(); c != it.node->children.rend(); ++c)
            if (c->is_dir) stack.push_back({&*c, it.path / std::string(on_disk_name(*c))});
    }
    return std::nullopt;
}

std::string rel_of(const std::string& parent, const DiffNode& n) {
    const std::string& name = n.disk_name.empty() ? n.name : n.disk_name;
    return parent.empty() ? name : parent + "/" + name;
}

// Names that are a folder on one side and a file on the other, with the version's item
// (the one the diff marks Added), depth first.
struct KindClash {
    std::string rel;
    const DiffNode* version_item = nullptr;
};

void find_kind_clashes(const DiffNode& folder, const std::string& path,
                       std::vector<KindClash>& out) {
    std::unordered_set<std::string_view> seen;
    bool twice = false;
    for (const DiffNode& c : folder.children)
        twice = !seen.insert(c.disk_name.empty() ? c.name : c.disk_name).second || twice;
    if (twice) {
        std::unordered_set<std::string_view> names;
        for (const DiffNode& c : folder.children) {
            const std::string_view name = c.disk_name.empty() ? c.name : c.disk_name;
            if (names.insert(name).second) continue;
            // A name twice is one item of each side; the version's is the one marked Added.
            for (const DiffNode& d : folder.children) {
                const std::string_view other = d.disk_name.empty() ? d.name : d.disk_name;
                if (other == name && d.kind == ChangeKind::Added)
                    out.push_back({rel_of(path, d), &d});
            }
        }
    }
    for (const DiffNode& c : folder.children)
        if (c.is_dir) find_kind_clashes(c, rel_of(path, c), out);
}

} // namespace

std::optional<std::vector<std::string>> patch_path_pieces(std::string_view rel) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (from <= rel.size()) {
        std::size_t at = rel.find('/', from);
        if (at == std::string_view::npos) at = rel.size();
        const std::string_view piece = rel.substr(from, at - from);
        from = at + 1;
        if (piece.empty()) continue;
        if (piece == ".." ||
            piece.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
            return std::nullopt;
        pieces.emplace_back(piece);
    }
    return pieces;
}

Result<void> write_version_patch(const fs::path& reference, const fs::path& version,
                                 const std::string& reference_name, const fs::path& out,
                                 JobProgress& progress, const VersionArchiveSetup& setup) {
    std::optional<platform::OpenFolder> ref = platform::open_folder(reference.native());
    if (!ref) return Error{fmt::format("cannot patch: the folder {} cannot be read", path_text(reference))};
    std::optional<platform::OpenFolder> ver = platform::open_folder(version.native());
    if (!ver) return Error{fmt::format("cannot patch: the folder {} cannot be read", path_text(version))};
    std::optional<platform::WriteFile> file = platform::create_file(out, platform::NewFile::MustNotExist);
    if (!file) return sys_error("create patch", errno);
    return write_version_patch({*ref, reference, *ver, version}, reference_name, std::move(*file),
                               progress, setup);
}

Result<void> write_version_patch(const PatchSides& sides, const std::string& reference_name,
                                 platform::WriteFile out, JobProgress& progress,
                                 const VersionArchiveSetup& setup, Node* version_tree) {
    const fs::path& reference = sides.reference_path;
    const fs::path& version = sides.version_path;
    // The bar's total is known once the trees are compared; the version's recorded size, which
    // the scan alone reaches, would show the job done while it has everything left to read.
    progress.total.store(total_pending);
    JobProgress quiet;
    const Node ref_tree = scan_held_folder(sides.reference, std::string(), quiet);
    Node ver_tree = scan_held_folder(sides.version, std::string(), progress);
    // A cancelled scan holds part of the version: nothing may be made of it.
    if (progress.cancel.load()) return Error{"cancelled"};
    // The scan makes an unreadable folder an empty one; its files would count as removed.
    for (const auto& [root, tree] :
         {std::pair<const fs::path*, const Node*>{&reference, &ref_tree},
          std::pair<const fs::path*, const Node*>{&version, &ver_tree}})
        if (std::optional<fs::path> bad = first_unreadable(*root, *tree))
            return Error{
                fmt::format("cannot patch: the folder {} cannot be read", path_text(*bad))};

    const DiffNode diff = diff_trees(&ref_tree, &ver_tree, std::string());
    std::vector<FileDiffEntry> files;
    flatten_diff_files(diff, std::string(), files);
    std::vector<IgnoreMatcher> ref_rules, ver_rules;
    collect_ignore_matchers(reference, ref_tree, ref_rules, nullptr, &sides.reference);
    collect_ignore_matchers(version, ver_tree, ver_rules, nullptr, &sides.version);
    sort_ignore_matchers(ref_rules);
    sort_ignore_matchers(ver_rules);
    auto left_out = [&](std::string_view rel, bool reference_side) {
        return has_meta_component(rel) ||
               ignored_by_matchers(reference_side ? ref_rules : ver_rules,
                                   join_slash_path(reference_side ? reference : version, rel),
                                   false);
    };

    // A folder and a file of one name cannot be rebuilt in manifest order: the restore writes
    // a file where the reference's folder stands, or into a folder where its file stands.
    std::vector<KindClash> clashes;
    find_kind_clashes(diff, std::string(), clashes);
    for (const KindClash& k : clashes) {
        std::vector<FileDiffEntry> inside;
        if (k.version_item->is_dir) {
            flatten_diff_files(*k.version_item, k.rel, inside);
        } else {
            inside.push_back({.path = k.rel});
        }
        const bool stored = std::any_of(inside.begin(), inside.end(), [&](const FileDiffEntry& e) {
            return !left_out(e.path, false);
        });
        if (stored)
            return Error{fmt::format("cannot patch {}: {}", shown_rel(k.rel),
                                     k.version_item->is_dir
                                         ? "a file in the reference is a folder in the version"
                                         : "a folder in the reference is a file in the version")};
    }

    std::vector<Candidate> candidates;
    for (FileDiffEntry& f : files) {
        if (left_out(f.path, f.kind == ChangeKind::Removed)) continue;
        candidates.push_back({std::move(f.path), f.kind, f.size_a, f.size_b});
    }
    files = {};

    // What the bar counts from here: each equal-size file once, as it is compared (one that
    // differs is not counted again when it is stored), and each added or resized file as it
    // goes into the zip, on top of what the scan counted.
    u64 total = progress.bytes.load();
    for (const Candidate& c : candidates)
        if (c.kind != ChangeKind::Removed) total += c.size_b;
    progress.total.store(total);

    // Equal sizes say nothing of the contents: every such pair is read, on the pool.
    std::vector<std::size_t> same;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].kind == ChangeKind::Same) same.push_back(i);
    std::vector<Compared> compared(same.size());
    pool_for_each(same.size(), [&](std::size_t k) {
        if (progress.cancel.load()) return;
        const Candidate& c = candidates[same[k]];
        compared[k] = compare_equal_size(sides.reference, sides.version, c.rel);
        progress.bytes.fetch_add(c.size_b);
    });
    if (progress.cancel.load()) return Error{"cancelled"};

    std::vector<Stored> stored;
    // What the restore takes from the reference as it is, with what the version held there, so
    // a reference edited since is found.
    std::vector<ReferenceFile> unchanged;
    for (std::size_t i = 0, k = 0; i < candidates.size(); ++i) {
        Candidate& c = candidates[i];
        Stored s{.file = std::move(c)};
        if (s.file.kind == ChangeKind::Same) {
            const Compared& r = compared[k++];
            if (r.version_error != 0) return read_error(s.file.rel, r.version_error);
            if (r.equal) {
                // A name that is not text cannot be written in the manifest; the reference's
                // copy still comes back, unchecked, as it did before there was a check.
                if (is_valid_utf8(s.file.rel))
                    unchanged.push_back({std::move(s.file.rel), r.hash, s.file.size_b});
                continue;
            }
            s.reference_unreadable = r.reference_unreadable;
        }
        s.kind = s.file.kind == ChangeKind::Added     ? PatchKind::Added
                 : s.file.kind == ChangeKind::Removed ? PatchKind::Removed
                                                      : PatchKind::Binary;
        stored.push_back(std::move(s));
    }
    candidates = {};
    // A restore could not read a manifest listing more.
    if (stored.size() > patch_manifest_list_limit)
        return Error{fmt::format("cannot patch: more than {} files changed", patch_manifest_list_limit)};
    if (unchanged.size() > patch_manifest_list_limit)
        return Error{fmt::format("cannot patch: more than {} files are unchanged",
                                 patch_manifest_list_limit)};

    // The restore refuses these names, and the folder would be in the Trash by then.
    for (const Stored& s : stored) {
        if (!is_valid_utf8(s.file.rel) || !patch_path_pieces(s.file.rel))
            return Error{fmt::format("cannot patch {}: the restore refuses this name",
                                     shown_rel(s.file.rel))};
        if (s.kind != PatchKind::Removed && s.file.size_b > setup.limits.entry_size)
            return Error{fmt::format("cannot patch {}: {}", shown_rel(s.file.rel),
                                     zip_size_refusal(setup.limits.entry_size))};
    }

    // The bytes each entry counts once it is in the zip, in the order entries are added.
    std::deque<u64> counts;
    ZipWriterOptions options;
    options.limits = setup.limits;
    options.workers = setup.workers;
    options.cancel = &progress.cancel;
    options.on_stored = [&counts, &progress](u64) {
        if (counts.empty()) return;
        progress.bytes.fetch_add(counts.front());
        counts.pop_front();
    };
    ZipWriter writer(std::move(out), std::move(options));

    PatchManifest manifest{
        .schema = 1, .reference = reference_name, .entries = {}, .unchanged = std::move(unchanged)};
    // Hashes of streamed blobs, filled as their bytes go in; stable addresses.
    std::deque<std::pair<std::size_t, ContentHasher>> streaming;

    // Text candidates are read and diffed on the pool a window at a time, then written in
    // order; a window holds a bounded number of files and of candidate bytes, so memory stays
    // bounded however many files changed.
    constexpr u64 window_bytes = 128ull << 20;
    const std::size_t window_files = 4 * std::size_t{std::max(1u, worker_pool_threads() + 1)};
    auto text_cost = [](const Stored& s) -> u64 {
        const bool candidate = s.kind == PatchKind::Binary && !s.reference_unreadable &&
                               s.file.size_a <= patch_text_limit &&
                               s.file.size_b <= patch_text_limit;
        return candidate ? s.file.size_a + s.file.size_b : 0;
    };
    std::size_t next = 0;
    while (next < stored.size()) {
        std::size_t end = next;
        u64 bytes = 0;
        while (end < stored.size() && end - next < window_files &&
               (end == next || bytes + text_cost(stored[end]) <= window_bytes))
            bytes += text_cost(stored[end++]);
        std::vector<Prepared> prepared(end - next, Prepared(Removed{}));
        pool_for_each(end - next, [&](std::size_t k) {
            if (progress.cancel.load()) return;
            prepared[k] = prepare_change(sides.reference, sides.version, stored[next + k]);
        });
        for (std::size_t k = 0; k < prepared.size(); ++k) {
            Stored& s = stored[next + k];
            if (setup.before_entry) setup.before_entry(s.file.rel);
            if (progress.cancel.load()) return Error{"cancelled"};
            const std::size_t i = manifest.entries.size();
            PatchEntry entry{.rel = s.file.rel, .kind = s.kind, .hash = {}, .size = 0};
            Prepared& p = prepared[k];
            if (Error* e = std::get_if<Error>(&p)) return *e;
            if (!std::holds_alternative<Removed>(p))
                counts.push_back(s.file.kind == ChangeKind::Same ? 0 : s.file.size_b);
            if (AsText* t = std::get_if<AsText>(&p)) {
                entry.kind = PatchKind::Text;
                entry.hash = t->hash;
                entry.size = t->size;
                if (Result<void> r = writer.add_bytes(fmt::format("t/{}", i), std::move(t->hunks));
                    !r)
                    return patch_step(r.error(), "write patch");
            } else if (AsBlob* b = std::get_if<AsBlob>(&p)) {
                entry.hash = content_hash(std::span<const u8>(
                    reinterpret_cast<const u8*>(b->bytes.data()), b->bytes.size()));
                entry.size = b->bytes.size();
                if (Result<void> r = writer.add_bytes(fmt::format("b/{}", i), std::move(b->bytes));
                    !r)
                    return patch_step(r.error(), "write blob");
            } else if (std::holds_alternative<FromFile>(p)) {
                errno = 0;
                std::optional<platform::ReadOnlyFile> file =
                    platform::open_regular_file_below(sides.version, s.file.rel);
                if (!file) return read_error(s.file.rel, errno);
                entry.size = file->stamp().size;
                if (entry.size > setup.limits.entry_size)
                    return Error{fmt::format("cannot patch {}: {}", shown_rel(s.file.rel),
                                             zip_size_refusal(setup.limits.entry_size))};
                ContentHasher& h = streaming.emplace_back(i, ContentHasher{}).second;
                auto shared = std::make_shared<const platform::ReadOnlyFile>(std::move(*file));
                if (Result<void> r =
                        writer.add_file(fmt::format("b/{}", i), {std::move(shared), entry.size},
                                        [&h](std::span<const u8> piece) { h.write(piece); });
                    !r)
                    return patch_step(r.error(), "write blob");
            }
            manifest.entries.push_back(std::move(entry));
        }
        next = end;
    }

    if (Result<void> r = writer.wait(); !r) return patch_step(r.error(), "write blob");
    for (const auto& [i, h] : streaming) manifest.entries[i].hash = h.finish();
    Result<std::string> json = write_patch_manifest(manifest);
    if (!json) return step_error("serialize manifest", json.error().text);
    counts.push_back(0);
    if (Result<void> r = writer.add_bytes("manifest.json", std::move(json).value()); !r)
        return patch_step(r.error(), "write manifest");
    if (Result<void> r = writer.finish(); !r) return patch_step(r.error(), "write manifest");
    if (version_tree) *version_tree = std::move(ver_tree);
    return {};
}


Result<Project> create_patch(const fs::path& folder, Project project, std::size_t index,
                             JobProgress& progress, const VersionArchiveSetup& setup) {
    if (index >= project.versions.size()) return Error{"version not found"};
    if (project.versions[index].archived || project.versions[index].patched)
        return Error{"this version is already archived or patched"};
    Result<platform::OpenFolder> held = open_project_folder(folder);
    if (!held) return held.error();
    const platform::OpenFolder& project_folder = held.value();
    const std::string dir = project.versions[index].dir_name;
    const fs::path vpath = fs::path(folder.string() + "/" + dir);
    std::optional<platform::OpenFolder> vfolder;
    if (is_version_child_name(dir)) vfolder = platform::open_child_folder(project_folder, dir);
    if (!vfolder) return Error{fmt::format("the version folder is missing: {}", path_text(vpath))};
    const ParentLink link = project.parent_link(index);
    if (link.kind == ParentLinkKind::None)
        return Error{"this version has no reference (parent) to patch against"};
    const std::string reference_name = project.versions[link.parent].dir_name;
    std::optional<platform::OpenFolder> rfolder;
    if (is_version_child_name(reference_name))
        rfolder = platform::open_child_folder(project_folder, reference_name);
    if (!rfolder) return Error{"the reference version's folder must be present (restore it first)"};
    const std::string zip_name = dir + ".patch.zip";
    const std::string part = "." + zip_name + ".part";
    if (platform::entry_status_in(project_folder, zip_name))
        return Error{fmt::format("a patch named \"{}\" already exists", zip_name)};

    Result<PartFile> out = create_part_file(project_folder, part, "create patch");
    if (!out) return out.error();
    const platform::EntryStatus made = out.value().made;
    const fs::path rpath = fs::path(folder.string() + "/" + reference_name);
    Node stored_tree;
    Result<void> written = write_version_patch({*rfolder, rpath, *vfolder, vpath}, reference_name,
                                               std::move(out.value().file), progress, setup, &stored_tree);
    // What went into the patch must be what the folder holds: a folder swapped or changed while
    // the patch was written leaves the version as it is. Asked now, before the folder goes, and
    // once it lies in the Trash, where no path into the project reaches it.
    const StoredCheck same_as_stored = [&stored_tree](const platform::OpenFolder& vf) {
        JobProgress quiet;
        return scan_held_folder(vf, std::string(), quiet) == stored_tree;
    };
    if (written && !same_as_stored(*vfolder)) written = Error{"the folder changed while it was patched"};
    if (written) {
        if (int err = platform::rename_held_in(project_folder, part, zip_name, made.identity))
            written = err == ESTALE ? Error{replaced_while_written_text}
                                    : sys_error("finalize patch", err);
    }
    if (!written) {
        (void)platform::remove_file_in(project_folder, part);
        return written.error();
    }

    // The record says patched before the folder goes: a project file that cannot be written
    // then leaves the folder in place, and the version stays live.
    const Project previous = project;
    Version& v = project.versions[index];
    v.patched = true;
    v.patch = zip_name;
    v.patch_base = reference_name;
    v.is_current = false;
    project.last_scanned = unix_now();
    if (Result<void> r = write_project_with(setup, project_folder, folder, project); !r)
        return r.error();
    if (Result<void> r = trash_stored_folder(setup, project_folder, folder, previous, dir, vfolder,
                                             "the folder changed while it was patched",
                                             same_as_stored);
        !r)
        return r.error();
    return project;
}

ProjectJob spawn_create_patch(fs::path folder, Project project, std::size_t index) {
    return spawn_version_job("Creating patch", std::move(folder), std::move(project), index,
                             create_patch);
}

} // namespace twk
