// Copying a version folder over the strict walk: every folder opened relative to its parent
// without following a link, listed completely or not at all.
#include "projects/copy_folder.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Copies a folder tree through held folders: copy_entries recurses over the entries, and
// copy_folder_contents adds the attributes of the top folder. copy_folder makes its destination
// directly and leaves a partial result on failure, while copy_into_new_folder builds under a
// temporary name, syncs and only then renames. Both count into the same kind of progress object
// and give up when its cancel flag is set. Apart from the copying, keep_version_time walks a tree
// and adjusts file times so that the newest one matches a given time.
constexpr std::array<std::string_view, 8> unity_skip = {"Library", "Temp",   "Obj",          "Logs",
                                                        "Build",   "Builds", "UserSettings", ".vs"};
constexpr std::array<std::string_view, 6> unreal_skip = {"Intermediate",     "Saved", "Binaries",
                                                         "DerivedDataCache", "Build", ".vs"};
constexpr std::array<std::string_view, 2> godot_skip = {".godot", ".import"};
constexpr std::array<std::string_view, 2> gamemaker_skip = {"cache", "output"};

// Atomic because copying threads load it while another thread may be setting it.
std::atomic<CopyEntryHook> g_entry_hook{nullptr};

std::string error_text(int err) {
    return std::generic_category().message(err);
}

// An `err` of 0 becomes EIO, so a failure that left errno unset does not produce a message that
// reads like success.
Error read_error(const fs::path& p, int err) {
    return Error{fmt::format("read {}: {}", path_text(p), error_text(err != 0 ? err : EIO))};
}
Error create_error(const fs::path& p, int err) {
    return Error{fmt::format("create {}: {}", path_text(p), error_text(err))};
}
Error exists_error(const fs::path& p) {
    return Error{fmt::format("destination already exists: {}", path_text(p))};
}
Error cancelled() {
    return Error{"cancelled"};
}

// Asked only about folders: a file named "Build" is still copied. For the folder itself, "library"
// matches "Library".
bool is_skipped(std::string_view name, std::span<const std::string_view> skip) {
    const std::string text = lossy_utf8(name);
    for (std::string_view s : skip)
        if (ascii_iequal(text, s)) return true;
    return false;
}

bool entry_exists(const fs::path& p) {
    return platform::entry_status(p).has_value() || platform::path_exists(p);
}

// The held folders do the work; the two paths serve only for messages. Each level of the recursion
// keeps its source and target folder open until everything below is done, so the open handles grow
// with the depth of the tree.
Result<void> copy_entries(const platform::OpenFolder& from, const fs::path& from_path,
                          const platform::OpenFolder& to, const fs::path& to_path,
                          std::span<const std::string_view> skip, JobProgress& progress) {
    // The whole listing is taken before the first entry is copied, so an entry added to this
    // folder afterwards is not picked up.
    std::optional<std::vector<platform::StrictEntry>> entries = platform::list_folder_strict(from);
    if (!entries) return read_error(from_path, errno);
    for (const platform::StrictEntry& e : *entries) {
        // Runs before the flag is read, so a hook that sets the cancel flag stops the copy at this
        // very entry.
        if (CopyEntryHook hook = g_entry_hook.load()) hook(e.name);
        if (progress.cancel.load()) return cancelled();
        switch (e.kind) {
        case platform::StrictKind::Link:
        case platform::StrictKind::Other:
            break;
        case platform::StrictKind::Folder: {
            if (is_skipped(e.name, skip)) break;
            const fs::path source = from_path / e.name;
            bool refused = false;
            std::optional<platform::OpenFolder> child =
                platform::open_child_folder(from, e.name, &refused);
            if (!child) {
                // Gone since the listing: the copy would lack it. A link or a file that took
                // its place, or a mount on it, is passed over as the listing would have.
                if (refused || errno == ENOENT) return read_error(source, errno);
                break;
            }
            // Read again before the target is made, so a cancel that came while the child was
            // being opened leaves no empty folder behind.
            if (progress.cancel.load()) return cancelled();
            const fs::path target = to_path / e.name;
            std::optional<platform::OpenFolder> made = platform::make_child_folder(to, e.name);
            // A folder already there is an error rather than something to merge into.
            if (!made) return errno == EEXIST ? exists_error(target) : create_error(target, errno);
            if (Result<void> r = copy_entries(*child, source, *made, target, skip, progress); !r)
                return r;
            // Must follow the recursion: adding entries changes a folder's modification time, and
            // a read-only mode set earlier could keep the entries from being made.
            if (!platform::copy_folder_attributes(*child, *made))
                return create_error(target, errno);
            break;
        }
        case platform::StrictKind::File: {
            const platform::FileCopy c = platform::copy_regular_file_in(from, e.name, to, e.name);
            // Leaves the counters alone, so they hold only files that were really copied.
            if (c.outcome == platform::FileCopied::PassedOver) break;
            if (c.outcome == platform::FileCopied::Failed)
                return Error{
                    fmt::format("copy {}: {}", path_text(to_path / e.name), error_text(c.error))};
            // Counted after the file is complete; a large file therefore moves both counters in
            // one step at its end.
            progress.files.fetch_add(1);
            progress.bytes.fetch_add(c.bytes);
            break;
        }
        }
    }
    return {};
}

} // namespace

// The spans point at constant arrays that live as long as the program, so callers may keep them.
std::span<const std::string_view> engine_skip_folders(EngineKind kind) {
    switch (kind) {
    case EngineKind::Unity:
        return unity_skip;
    case EngineKind::Unreal:
        return unreal_skip;
    case EngineKind::Godot:
        return godot_skip;
    case EngineKind::GameMaker:
        return gamemaker_skip;
    // Listed by name instead of under a default, so the compiler can point here when a new engine
    // kind is added.
    case EngineKind::Construct3:
    case EngineKind::Construct2:
    case EngineKind::None:
        break;
    }
    return {};
}

void set_copy_entry_hook(CopyEntryHook hook) {
    g_entry_hook.store(hook);
}

Result<void> copy_folder(const fs::path& source, const fs::path& destination,
                         std::span<const std::string_view> skip, JobProgress& progress) {
    if (progress.cancel.load()) return cancelled();
    // Checked before any parent is created, so a refused copy makes no folders. An entry that
    // appears after this check is caught by the EEXIST from make_child_folder below.
    if (entry_exists(destination)) return exists_error(destination);
    // A bare name such as "copy" has no parent part, and the current folder stands in for it.
    const fs::path parent_path =
        destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(parent_path, ec);
    if (ec) return create_error(destination, ec.value());
    std::optional<platform::OpenFolder> parent = platform::open_folder(parent_path.native());
    if (!parent) return create_error(destination, errno);
    std::optional<platform::OpenFolder> to =
        platform::make_child_folder(*parent, destination.filename().native());
    if (!to) return errno == EEXIST ? exists_error(destination) : create_error(destination, errno);
    std::optional<platform::OpenFolder> from = platform::open_folder_no_follow(source);
    if (!from) return read_error(source, errno);
    return copy_folder_contents(*from, source, *to, destination, skip, progress);
}

// `skip` applies to what lies below; the name of `from` itself is not tested against it.
Result<void> copy_folder_contents(const platform::OpenFolder& from, const fs::path& from_path,
                                  const platform::OpenFolder& to, const fs::path& to_path,
                                  std::span<const std::string_view> skip, JobProgress& progress) {
    if (Result<void> r = copy_entries(from, from_path, to, to_path, skip, progress); !r) return r;
    // copy_entries sets the attributes of the subfolders it makes but leaves those of its own
    // target to the caller, which for the top folder is here.
    if (!platform::copy_folder_attributes(from, to)) return create_error(to_path, errno);
    return {};
}

namespace {

struct NewestFile {
    std::string folder; // below the root, "/" between names
    std::string name;
    u64 seconds = 0;
    // Tells a tree without files from one whose newest file counts as 0 seconds.
    bool any = false;
};

// Lowers every file time above `mtime` to it and records in `newest` the latest time left, carried
// across the whole recursion. When it returns 0, newest.seconds is therefore at most `mtime`.
int fit_times_below(const platform::OpenFolder& folder, const std::string& rel, u64 mtime,
                    NewestFile& newest) {
    std::optional<std::vector<platform::StrictEntry>> entries = platform::list_folder_strict(folder);
    if (!entries) return errno ? errno : EIO;
    for (const platform::StrictEntry& e : *entries) {
        if (e.kind == platform::StrictKind::Folder) {
            std::optional<platform::OpenFolder> child = platform::open_child_folder(folder, e.name);
            if (!child) continue; // mounted or gone: not part of the version
            // Gives "src" at the root and "src/ui" one level down.
            const std::string below = rel.empty() ? e.name : rel + "/" + e.name;
            if (int err = fit_times_below(*child, below, mtime, newest)) return err;
            continue;
        }
        if (e.kind != platform::StrictKind::File) continue;
        std::optional<platform::EntryStatus> st = platform::entry_status_in(folder, e.name);
        // The kind is checked again because the entry may have been replaced since the listing.
        if (!st || st->kind != platform::StrictKind::File) continue;
        const i64 ns = st->stamp.mtime_ns;
        // Whole seconds are compared: a file at 100.9 s counts as 100 and is left alone for an
        // `mtime` of 100. Times before 1970 count as 0, which also keeps a negative value out of
        // the unsigned type.
        u64 seconds = ns <= 0 ? 0 : static_cast<u64>(ns / 1'000'000'000);
        if (seconds > mtime) {
            if (int err = platform::set_mtime_in(folder, e.name, mtime)) return err;
            seconds = mtime;
        }
        // Strictly greater, so the first file met wins a tie; `any` lets the first file in even at
        // 0 seconds.
        if (!newest.any || seconds > newest.seconds) newest = {rel, e.name, seconds, true};
    }
    return 0;
}

} // namespace

// With `mtime` 100, files at 90 and 130 end at 90 and 100 after the walk, and nothing is left to
// do. Files at 90 and 95 pass the walk unchanged, and then the one at 95 is raised to 100.
int keep_version_time(const platform::OpenFolder& folder, u64 mtime) {
    if (mtime == 0) return 0;
    NewestFile newest;
    if (int err = fit_times_below(folder, std::string(), mtime, newest)) return err;
    if (!newest.any || newest.seconds == mtime) return 0;
    // The walk has closed its subfolders by now, so the file's folder is opened again from the
    // held root.
    std::optional<platform::OpenFolder> where = platform::open_folder_below(folder, newest.folder);
    if (!where) return errno ? errno : EIO;
    return platform::set_mtime_in(*where, newest.name, mtime);
}

Result<void> copy_into_new_folder(const fs::path& source, const fs::path& project_folder,
                                  const std::string& name, std::span<const std::string_view> skip,
                                  JobProgress& progress) {
    const std::string part_name(partial_copy_name);
    const fs::path part = project_folder / part_name;
    // Every step after this one acts in the project folder opened here, never on a path again,
    // so a folder swapped for a link meanwhile is not copied into or renamed through.
    std::optional<platform::OpenFolder> held = platform::open_folder(project_folder.native());
    if (!held) return create_error(part, errno);
    // Without this, a leftover from an interrupted copy would make make_child_folder fail with
    // EEXIST.
    if (platform::entry_status_in(*held, part_name))
        if (Result<void> r = platform::remove_tree_in(*held, part_name, path_text(part)); !r)
            return r;
    // Removing a leftover tree can take a while, so the flag is read before new work starts.
    if (progress.cancel.load()) return cancelled();
    std::optional<platform::OpenFolder> from = platform::open_folder_no_follow(source);
    if (!from) return read_error(source, errno);
    std::optional<platform::OpenFolder> to = platform::make_child_folder(*held, part_name);
    if (!to) return errno == EEXIST ? exists_error(part) : create_error(part, errno);
    // Taken while the new folder is held, so that the rename can tell this folder from another one
    // put under the same temporary name.
    const platform::FileIdentity made = platform::folder_identity(*to);
    Result<void> copied = copy_folder_contents(*from, source, *to, part, skip, progress);
    // The copy is on the disk before it takes the version's name.
    if (copied)
        if (int err = platform::sync_file_system(*to)) copied = create_error(part, err);
    // Closes the new folder before it is removed or renamed; `made` still identifies it.
    to.reset();
    // The result of the removal is dropped so that the caller gets the error that stopped the
    // copy.
    if (!copied) {
        // It holds only what this copy made.
        (void)platform::remove_tree_in(*held, part_name, path_text(part));
        return copied;
    }
    if (int err = platform::rename_held_in(*held, part_name, name, made)) {
        (void)platform::remove_tree_in(*held, part_name, path_text(part));
        // Either code means that the name is taken: a rename onto a folder with entries in it may
        // report ENOTEMPTY instead of EEXIST.
        if (err == EEXIST || err == ENOTEMPTY)
            return Error{fmt::format("a folder named \"{}\" already exists", name)};
        if (err == ESTALE)
            return Error{fmt::format("rename {}: the copy was replaced by another entry while it "
                                     "was written", path_text(part))};
        return Error{fmt::format("rename {}: {}", path_text(part), error_text(err))};
    }
    (void)platform::sync_folder(*held);
    // A failed sync of the project folder is not reported, since the version already stands
    // complete under its name.
    return {};
}

} // namespace twk
