// The versioned-project records the shell holds: Project and Version, the window forms, the
// project job slot and the rows of the projects panel. Plain values.
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"
#include "core/job_progress.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace twk {

struct Version {
    std::string dir_name;
    std::string version;
    std::string display_name;
    std::string description;
    std::string engine_version;
    std::string project_version;
    std::string version_source;
    std::optional<std::string> parent;
    std::string tag;
    bool detached = false;
    bool is_current = false;
    bool archived = false;
    bool patched = false;
};

struct Project {
    u64 schema = 1;
    std::string name;
    std::string engine;
    std::string naming;
    std::optional<u64> last_scanned;
    std::vector<Version> versions;
};

struct MarkProjectForm {
    std::filesystem::path folder;
    std::string name;
    std::string engine;
    std::string naming;
    std::vector<std::string> subfolders;
    bool has_metadata = false;
};

struct EditVersionForm {
    std::size_t index = 0;
    std::string display_name;
    std::string version;
    std::string description;
    std::string tag;
    std::optional<std::string> parent;
    bool write_ini = false;
};

struct RenamePlanRow {
    std::string current;
    std::string renamed;
};

struct EnforceNamingState {
    std::vector<RenamePlanRow> rows;
};

// The title and the two sides of a version's changes.
struct VersionChangesRequest {
    std::filesystem::path project_folder;
    std::string title;
    std::filesystem::path reference;
    std::filesystem::path version_side;
};

// Either the changed project, or a final text ("cancelled" when the job was cancelled).
using ProjectJobMsg = std::variant<Project, std::string>;

struct ProjectJob {
    std::string label;
    Receiver<ProjectJobMsg> rx;
    std::shared_ptr<JobProgress> progress;
    std::filesystem::path folder;
    bool return_home = false;
    std::optional<u64> expected_bytes;
    double started = 0; // monotonic seconds
};

struct ProjectListRow {
    std::filesystem::path folder;
    std::string name;
    std::string note;
    u64 versions = 0;
    u64 disk_usage = 0;
};

} // namespace twk
