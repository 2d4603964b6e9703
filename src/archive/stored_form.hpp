// What storing a version as an archive or as a patch will not bring back: counted before the
// job moves anything, so that the user is asked first when the folder would go to the Trash
// with things its stored form lacks. The count walks the version folder (and, for a patch, its
// reference), so it runs on a job thread; its spawner is called on the UI thread.
#pragma once

#include "base/channel.hpp"
#include "base/result.hpp"
#include "core/job_progress.hpp"
#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace twk {

enum class StoredForm : u8 { Archive, Patch };

// How many paths of each kind the window names.
inline constexpr std::size_t lost_paths_named = 3;

// One kind of thing the stored form drops: how many, and the first few of them as paths below
// the version folder ("/" between the names, as text), in the order of the walk.
struct LostItems {
    u64 count = 0;
    std::vector<std::string> first;
    bool operator==(const LostItems&) const = default;
};

// What a version's stored form will not bring back.
struct StoredFormLosses {
    // A patch only: files in ".git" (or ".twk") folders, and files the version's ignore files
    // leave out, that the reference lacks or holds with other bytes. A restore gives those
    // paths the reference's state, so the version's own copies are gone.
    LostItems repository;
    LostItems ignored;
    // Symbolic links: neither form stores one, and a restore copies none from the reference.
    LostItems links;
    // Folders with no file at any depth, the outermost of them (a patch: only those the
    // reference lacks; the restore's copy of the reference brings back the others).
    LostItems empty_folders;
    // Files with an executable bit that come back without it: every one from an archive; from
    // a patch, those the reference lacks or holds without the same executable bits.
    LostItems executables;
    bool any() const {
        return repository.count || ignored.count || links.count || empty_folders.count ||
               executables.count;
    }
    bool operator==(const StoredFormLosses&) const = default;
};

// One line of the question: what is dropped, with its count, and the paths it names.
struct LossLine {
    std::string text;
    std::vector<std::string> paths;
    u64 more = 0; // how many of them the line does not name
    bool operator==(const LossLine&) const = default;
};

// The lines for what was found, one per kind, in the order of StoredFormLosses:
// "{n} file(s) in .git folders that differ from the reference's", "{n} ignored file(s) that
// differ from the reference's", "{n} symbolic link(s)", "{n} empty folder(s)", "{n}
// executable file(s), back without their executable bit".
std::vector<LossLine> loss_lines(const StoredFormLosses& losses);

// Counts what `form` of version `index` of the project in `folder` drops; the patch is taken
// against the version's parent, as the job takes it. Every file walked counts into `progress`;
// the cancel flag is read before each entry ("cancelled"). Fails, with the step's message, when
// the version or its reference cannot be walked: the job then finds the same and says so. A
// file that cannot be compared with the reference's counts as dropped.
Result<StoredFormLosses> count_stored_form_losses(const std::filesystem::path& folder,
                                                  const Project& project, std::size_t index,
                                                  StoredForm form, JobProgress& progress);

// The count of a version on its own thread: exactly one result, also when it fails. UI thread.
struct StoredFormCheck {
    Receiver<Result<StoredFormLosses>> rx;
    std::shared_ptr<JobProgress> progress;
};
StoredFormCheck spawn_stored_form_check(std::filesystem::path folder, Project project,
                                        std::size_t index, StoredForm form);

} // namespace twk
