// The freedesktop.org Trash, written on descriptors: the record that restores an entry goes into
// "info" with O_EXCL, then the entry is renamed from its held folder into "files".
#include "platform/trash.hpp"

#include "platform/dirs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace twk::platform {

namespace {

constexpr const char* step = "trash";
constexpr std::size_t name_max = 255;
constexpr std::string_view info_suffix = ".trashinfo";

Error trash_error(int err) {
    return sys_error(step, err);
}

// A Trash folder: where entries go and where their records go, and what "Path" is relative to
// (none: absolute).
struct TrashPlace {
    OpenFolder files;
    OpenFolder info;
    std::optional<std::filesystem::path> relative_to;
};

// `name` in `parent` as a folder: made (private to the user) when missing, never a link.
std::optional<OpenFolder> own_folder_in(const OpenFolder& parent, const std::string& name) {
    if (std::optional<OpenFolder> made = make_child_folder(parent, name, 0700)) return made;
    if (errno != EEXIST) return std::nullopt;
    return open_child_folder(parent, name);
}

std::optional<TrashPlace> place_in(const OpenFolder& trash) {
    std::optional<OpenFolder> files = own_folder_in(trash, "files");
    std::optional<OpenFolder> info = files ? own_folder_in(trash, "info") : std::nullopt;
    if (!files || !info) return std::nullopt;
    return TrashPlace{std::move(*files), std::move(*info), std::nullopt};
}

// The home Trash, made when missing; its data folder is the user's own setting, so links in
// its path are followed.
std::optional<TrashPlace> home_trash() {
    std::optional<std::filesystem::path> data = user_data_home();
    if (!data) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(*data, ec);
    std::optional<OpenFolder> home = open_folder(data->native());
    if (!home) return std::nullopt;
    std::optional<OpenFolder> trash = own_folder_in(*home, "Trash");
    if (!trash) return std::nullopt;
    return place_in(*trash);
}

// The root of the mount the held folder lies on: ".." taken until it leads onto another mount
// or to itself.
std::optional<OpenFolder> mount_root_of(const OpenFolder& folder) {
    std::optional<OpenFolder> at = reopen_folder(folder);
    while (at) {
        std::optional<OpenFolder> up = open_parent_folder(*at);
        if (!up) return std::nullopt;
        const bool own_parent = folder_identity(*up) == folder_identity(*at);
        const bool other_mount = up->device() != at->device() ||
                                 (up->mount_id() != 0 && at->mount_id() != 0 &&
                                  up->mount_id() != at->mount_id());
        if (own_parent || other_mount) return at;
        at = std::move(up);
    }
    return std::nullopt;
}

// The Trash at the top of the entry's file system: "$topdir/.Trash/$uid" when ".Trash" is a
// folder (not a link) with the sticky bit, else "$topdir/.Trash-$uid", each owned by the user.
std::optional<TrashPlace> top_trash(const OpenFolder& topdir) {
    const u32 uid = static_cast<u32>(getuid());
    const std::string own = std::to_string(uid);
    std::optional<TrashPlace> out;
    auto owned = [&](const OpenFolder& parent, const std::string& name) {
        std::optional<EntryStatus> s = entry_status_in(parent, name);
        return s && s->kind == StrictKind::Folder && s->owner == uid;
    };
    std::optional<EntryStatus> shared = entry_status_in(topdir, ".Trash");
    if (shared && shared->kind == StrictKind::Folder && (shared->mode & S_ISVTX) != 0 &&
        !shared->mount_root) {
        if (std::optional<OpenFolder> dot_trash = open_child_folder(topdir, ".Trash"))
            if (std::optional<OpenFolder> mine = own_folder_in(*dot_trash, own);
                mine && owned(*dot_trash, own))
                out = place_in(*mine);
    }
    if (!out) {
        const std::string name = ".Trash-" + own;
        if (std::optional<OpenFolder> mine = own_folder_in(topdir, name); mine && owned(topdir, name))
            out = place_in(*mine);
    }
    if (out) {
        std::optional<std::filesystem::path> top = folder_path_now(topdir);
        if (!top) return std::nullopt;
        out->relative_to = *top;
    }
    return out;
}

// The value of "Path": absolute, or relative to the folder the Trash lies in when the entry
// lies below it.
std::string recorded_path(const std::filesystem::path& full,
                          const std::optional<std::filesystem::path>& relative_to) {
    const std::string& f = full.native();
    if (relative_to) {
        std::string top = relative_to->native();
        if (top.empty() || top.back() != '/') top += '/';
        if (f.size() > top.size() && f.compare(0, top.size(), top) == 0)
            return trash_path_escape(std::string_view(f).substr(top.size()));
    }
    return trash_path_escape(f);
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The name in "files" for attempt `n` (1 first): the entry's own, then "{name}.{n}", cut so
// that its record's name still fits the system's limit.
std::string trash_name(const std::string& name, unsigned n) {
    const std::string suffix = n == 1 ? std::string() : fmt::format(".{}", n);
    std::string base = name;
    const std::size_t room = name_max - info_suffix.size() - suffix.size();
    if (base.size() > room) {
        base.resize(room);
        // Not inside a UTF-8 sequence.
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80)
            base.pop_back();
        if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0x80) != 0) base.pop_back();
    }
    return base + suffix;
}

// Writes the record and renames the entry into `place`. EXDEV when the entry cannot be renamed
// there (another file system), with nothing left behind.
Result<void> move_into(const TrashPlace& place, const OpenFolder& parent, const std::string& name,
                       const FileIdentity& identity, const std::string& path_line, int& err,
                       TrashedEntry* where) {
    err = 0;
    const std::string record = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", path_line,
                                           deletion_date());
    for (unsigned n = 1; n < 100000; ++n) {
        const std::string in_files = trash_name(name, n);
        const std::string info_name = in_files + std::string(info_suffix);
        std::optional<WriteFile> info =
            create_file_in(place.info, info_name, NewFile::MustNotExist, 0600);
        if (!info) {
            if (errno == EEXIST) continue;
            err = errno;
            return trash_error(err);
        }
        int w = write_all(*info, record.data(), record.size());
        if (int c = finish_file(*info, false); w == 0) w = c;
        if (w != 0) {
            (void)remove_file_in(place.info, info_name);
            err = w;
            return trash_error(w);
        }
        const int moved = rename_in(parent, name, place.files, in_files);
        if (moved == EEXIST || moved == ENOTEMPTY) {
            (void)remove_file_in(place.info, info_name);
            continue;
        }
        if (moved != 0) {
            (void)remove_file_in(place.info, info_name);
            err = moved;
            return trash_error(moved);
        }
        // The entry renamed must be the one checked: another that took its name in between
        // goes back where it was.
        std::optional<EntryStatus> now = entry_status_in(place.files, in_files);
        if (!now || now->identity != identity) {
            if (rename_in(place.files, in_files, parent, name) == 0) {
                (void)remove_file_in(place.info, info_name);
                err = EAGAIN;
                return Error{"trash: the item changed while it was being moved: nothing was moved"};
            }
            err = EAGAIN;
            return Error{"trash: the item changed while it was being moved, and what took its "
                         "place is in the Trash now"};
        }
        if (where) {
            std::optional<OpenFolder> files = reopen_folder(place.files);
            std::optional<OpenFolder> records = reopen_folder(place.info);
            if (files && records)
                *where = TrashedEntry{std::move(*files), in_files, std::move(*records), info_name};
        }
        return {};
    }
    err = EEXIST;
    return trash_error(EEXIST);
}

} // namespace

std::string trash_path_escape(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (keep)
            out += ch;
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

Result<void> trash_entry_in(const OpenFolder& parent, const std::string& name,
                            const std::optional<FileIdentity>& expected, TrashedEntry* where) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return step_error(step, "a root folder cannot be moved");
    std::optional<EntryStatus> entry = entry_status_in(parent, name);
    if (!entry) return trash_error(errno);
    if (expected && entry->identity != *expected)
        return Error{"trash: the item changed since it was checked: nothing was moved"};
    if (entry->mount_root) return step_error(step, "something is mounted there");
    std::optional<std::filesystem::path> folder = folder_path_now(parent);
    if (!folder) return step_error(step, "the item's folder cannot be found by its path any more");
    const std::filesystem::path full = *folder / name;

    int err = 0;
    if (std::optional<TrashPlace> home = home_trash();
        home && home->files.device() == entry->identity.device) {
        Result<void> r =
            move_into(*home, parent, name, entry->identity, recorded_path(full, {}), err, where);
        if (r || err != EXDEV) return r;
    }
    std::optional<OpenFolder> top = mount_root_of(parent);
    std::optional<TrashPlace> place = top ? top_trash(*top) : std::nullopt;
    if (!place) return step_error(step, "this file system has no Trash that can be used");
    return move_into(*place, parent, name, entry->identity, recorded_path(full, place->relative_to),
                     err, where);
}

int untrash_entry(const TrashedEntry& where, const OpenFolder& parent, const std::string& name,
                  const FileIdentity& expected) {
    std::optional<EntryStatus> there = entry_status_in(where.files, where.name);
    if (!there) return errno ? errno : ENOENT;
    if (there->identity != expected) return ESTALE;
    if (int err = rename_in(where.files, where.name, parent, name)) return err;
    (void)remove_file_in(where.info, where.info_name);
    return 0;
}

Result<void> move_to_trash(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return trash_error(ec.value());
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    if (!p.has_relative_path()) return step_error(step, "a root folder cannot be moved");
    std::optional<OpenFolder> parent = open_folder(p.parent_path().native());
    if (!parent) return trash_error(errno);
    return trash_entry_in(*parent, p.filename().native());
}

} // namespace twk::platform
