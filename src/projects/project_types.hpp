// The versioned-project records the shell holds: Project and Version, the window forms, the
// project job slot and the rows of the projects panel. Plain values.
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"
#include "core/job_progress.hpp"
#include "platform/fs.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace twk {

class JsonPull;
enum class JsonEvent : u8;

// One version folder of a project: a direct sub-folder of the project folder. Versions refer
// to each other by dir_name, compared byte for byte; an empty reference means none. The field
// order is the key order of project.json.
struct Version {
    std::string dir_name;
    std::string version; // the label used in folder names ("009", "1.2")
    std::string display_name;
    std::string description;
    u64 created = 0; // Unix seconds; 0 unknown
    u64 scanned = 0;
    u64 mtime = 0; // newest modification inside the folder
    u64 size = 0;  // bytes in the folder
    u64 files = 0;
    std::string engine_version;
    std::string project_version;
    std::string version_source; // the file project_version came from, relative to the folder
    std::string parent;          // explicit parent
    std::string parent_inferred; // found from file similarity
    bool detached = false;
    bool inferred_detached = false;
    bool is_current = false;
    std::string tag;
    bool archived = false;
    std::string archive; // file name in the project folder
    bool patched = false;
    std::string patch; // file name in the project folder
    std::string patch_base;
    bool operator==(const Version&) const = default;

    // Reads the value that starts with `first` (an object, or an array of the fields in
    // order). False, with the reader failed, when it breaks a rule of project.json.
    static bool read_json(JsonPull& in, JsonEvent first, Version& out);
};

// How a version came by its effective parent: its own `parent` names it (ASCII letters compared
// without regard to case), or it was found otherwise (through `parent_inferred`); None when it
// has no effective parent.
enum class ParentLinkKind : u8 { None, Explicit, Inferred };
struct ParentLink {
    ParentLinkKind kind = ParentLinkKind::None;
    std::size_t parent = 0; // meaningful unless kind is None
    bool operator==(const ParentLink&) const = default;
};

// The record of ".twk/project.json".
struct Project {
    u32 schema = 0; // 1 in every file the program writes and reads
    std::string name;
    std::string engine;
    std::string naming;
    u64 last_scanned = 0;
    std::vector<Version> versions; // sorted by the bytes of dir_name before every write
    bool operator==(const Project&) const = default;

    // Reads the whole input as one Project value with nothing but white space after it.
    static bool read_json(JsonPull& in, Project& out);

    // The effective parent of version i: its explicit parent when that names another version,
    // else its inferred one unless inference found none; nothing when i is out of range or
    // detached.
    std::optional<std::size_t> parent_index(std::size_t i) const;
    // Where following effective parents from version i ends: a version without one, or the
    // version at which a cycle of parents closes.
    std::size_t lineage_root(std::size_t i) const;
    // The "{name}" of version i's folder names.
    std::string lineage_name(std::size_t i) const;
    // The effective parent of version i and how it was named.
    ParentLink parent_link(std::size_t i) const;
};

struct MarkProjectForm {
    std::filesystem::path folder;
    std::string name;
    std::string engine;
    std::string naming;
    std::vector<std::string> subfolders;
    bool exists = false;        // .twk/project.json is a file
    bool not_a_project = false; // .twk is a link or no folder: never written through
    // What confirming keeps of a readable project.json (readable unset: nothing): the records
    // of versions whose folders are here, with what the user gave them, and of archived or
    // patched versions whose files are here; the records of the others are dropped.
    bool readable = false;
    std::size_t keeps_folders = 0;
    std::size_t keeps_stored = 0;
    std::size_t drops = 0;
    bool operator==(const MarkProjectForm&) const = default;
};

// The "Edit version" window's state while it is open, and whole the payload of its save.
// Texts stay as typed; saving trims them.
struct EditVersionForm {
    std::filesystem::path root; // the project folder the form was opened on
    std::string display_name;
    std::string description;
    std::string version;
    std::string parent; // a dir_name; empty: the inferred parent
    // Every other version: (its dir_name, the text the Parent choice shows), in project order.
    std::vector<std::pair<std::string, std::string>> choices;
    std::string engine_version; // shown, never edited
    std::string project_version;
    std::string version_source;
    std::string tag;
    std::size_t index = 0;
    bool detached = false;
    bool is_current = false;
    bool has_version_ini = false; // the version folder holds a file "version.ini"
    bool write_ini = false;
    bool operator==(const EditVersionForm&) const = default;
};

// A version folder the naming pattern governs: its dir_name, its index in `versions` and the
// name the pattern gives, which may be the same. `clash` says why the folder cannot take that
// name (another folder or record has it, or another row would take it too); such a row is left
// as it is when the others are renamed.
struct RenamePlanRow {
    std::string current;
    std::size_t index = 0;
    std::string renamed;
    std::string clash;
    bool operator==(const RenamePlanRow&) const = default;
};

// The "Enforce naming convention" window while it is open: the preview's rows and its notes on
// the versions left as they are.
struct EnforceNamingState {
    std::vector<RenamePlanRow> rows;
    std::vector<std::string> kept;
    bool operator==(const EnforceNamingState&) const = default;
};

// The title and the two sides of a version's changes.
struct VersionChangesRequest {
    std::filesystem::path project_folder;
    std::string title;
    std::filesystem::path reference;
    std::filesystem::path version_side;
};

// What project.json was when a Project was read from it or written as it: the file itself and
// its size and times (a write replaces the file, so the identity changes with every one). None:
// no project.json was there.
struct ProjectFileState {
    platform::FileIdentity identity;
    platform::FileStamp stamp;
    bool operator==(const ProjectFileState&) const = default;
};
using ProjectStamp = std::optional<ProjectFileState>;

// A project job's success: the project as the job left it, what its project.json is now, and
// what the user is told besides (a version folder left out, a version.ini not written).
struct SavedProject {
    Project project;
    ProjectStamp stamp;
    std::vector<std::string> notes;
    bool operator==(const SavedProject&) const = default;
};

// Either the job's result, or a final text ("cancelled" when the job was cancelled).
using ProjectJobMsg = std::variant<SavedProject, std::string>;

struct ProjectJob {
    std::string label;
    Receiver<ProjectJobMsg> rx;
    std::shared_ptr<JobProgress> progress;
    std::filesystem::path folder;
    bool return_home = false;
    std::optional<u64> expected_bytes;
    double started = 0; // monotonic seconds
    // Cancel was asked and the job's own answer is awaited: past the point where it saved
    // project.json it finishes, and its result is what the page must show.
    bool cancelling = false;
};

struct ProjectListRow {
    std::filesystem::path folder;
    std::string name;
    std::string note;
    u64 versions = 0;
    u64 disk_usage = 0; // bytes on disk of every version (stored_size)
    bool operator==(const ProjectListRow&) const = default;
};

} // namespace twk
