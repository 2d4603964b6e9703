// Action: every request a control makes. Views store one into the frame's PendingAction; the
// frame hands it to App::handle_action after drawing. The variant is exhaustive, so a kind
// without a handler fails to compile. Plain values; UI thread.
#pragma once

#include "app/recent.hpp"
#include "base/types.hpp"
#include "projects/project_types.hpp"
#include "scan/node.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace twk {

namespace act {
using std::filesystem::path;

struct ScanFolder {
    path folder;
};
struct Rescan {};
struct CancelScan {};
struct EnterFolder {
    IndexPath index_path;
};
struct GoToPathLevel {
    std::size_t level = 0;
};
struct GoUp {};
struct Back {};
struct Forward {};
struct SelectItem {
    IndexPath index_path;
    std::string name;
    float anchor_x = 0, anchor_y = 0;
};
struct ForgetRecent {
    RecentEntry entry;
};
struct RevealItem {
    IndexPath index_path;
};
struct AskRecycle {
    IndexPath index_path;
};
struct ConfirmRecycle {};
struct CancelRecycle {};
struct ToggleOldBigPanel {};
struct ToggleActivityPanel {};
struct ToggleGitPanel {};
struct SetGitSizeLimit {
    u64 bytes = 0;
};
struct GoHome {};
struct ToggleProjectsPanel {};
struct OpenCompareDialog {};
struct CompareFolders {
    path a;
    path b;
};
struct RevealCompareSide {
    IndexPath index_path;
    u8 side = 0;
}; // 0 A, 1 B
struct CompareWithSnapshot {
    u64 scanned_at = 0;
};
struct ToggleSnapshotLock {
    u64 scanned_at = 0;
};
struct OpenSnapshotManager {};
struct DeleteSnapshot {
    path file;
};
struct DeleteUnlockedSnapshots {};
struct CleanUpSnapshots {};
struct SetSnapshotQuota {
    u64 bytes = 0;
};
struct SetTrackChanges {
    bool on = false;
};
struct FindDuplicatesInView {};
struct ToggleDuplicatesPanel {};
struct CancelDuplicateFinder {};
struct StopContentChecks {};
struct RevealPath {
    path target;
};
struct HideDuplicateGroup {
    std::size_t group = 0;
};
struct AskDeleteCopy {
    std::size_t group = 0;
    std::size_t member = 0;
};
struct ConfirmDeleteCopy {};
struct CancelDeleteCopy {};
struct HideDuplicateFolderGroup {
    std::size_t group = 0;
};
struct AskDeleteFolderCopy {
    std::size_t group = 0;
    std::size_t member = 0;
};
struct ConfirmDeleteFolderCopy {};
struct CancelDeleteFolderCopy {};
struct OpenFindDuplicatesDialog {};
struct StartDuplicateSearch {
    std::vector<path> locations;
};
struct CancelDuplicateSearch {};
struct SetMinDuplicateSize {
    u64 bytes = 0;
};
struct SetQuickDuplicateScan {
    bool on = false;
};
struct SetApproxDuplicates {
    bool on = false;
};
struct OpenSettings {};
struct OpenAbout {};
struct CheckForUpdates {};
struct RestartToUpdate {};
struct SetCheckUpdates {
    bool on = false;
};
struct SetEnableProjects {
    bool on = false;
};
struct SetThemePreference {
    u8 pref = 0;
};
struct SetPerformanceOverlay {
    bool on = false;
};
struct SetNearDuplicateThreshold {
    float fraction = 0;
};
struct HideNearDuplicatePair {
    std::size_t pair = 0;
};
struct ChooseProjectFolder {};
struct MarkProject {
    MarkProjectForm form;
};
struct OpenProject {
    path folder;
};
struct RescanVersions {
    path folder;
};
struct RemoveProject {
    path folder;
};
struct RepairProject {
    path folder;
};
struct EditVersion {
    std::size_t version = 0;
};
struct SaveVersionEdits {
    EditVersionForm form;
};
struct SaveVersion {
    std::size_t version = 0;
};
struct BranchVersion {
    std::size_t version = 0;
};
struct ArchiveVersion {
    std::size_t version = 0;
};
struct ExtractVersion {
    std::size_t version = 0;
};
struct PatchVersion {
    std::size_t version = 0;
};
struct RestorePatch {
    std::size_t version = 0;
};
// The answers to the question asked before archiving or patching a version whose stored form
// drops something (App::store_version_ask): go on with the job, or leave the version as it is.
struct StoreVersionAnyway {};
struct CancelStoreVersion {};
struct ToggleVersionTick {
    std::size_t version = 0;
};
struct CompareTickedVersions {};
struct SetProjectView {
    bool graph = true;
};
struct OpenEnforceNaming {};
struct ApplyNamingConvention {};
struct CancelEnforceNaming {};
struct CompareVersionWithParent {
    std::size_t a = 0;
    std::size_t b = 0;
};
struct ShowVersionChanges {
    std::size_t version = 0;
};
struct OpenFileDiff {
    std::size_t row = 0;
};
struct ToggleTextFilesOnly {};
struct ToggleUseIgnoreFiles {};
struct ToggleDiffContext {};
struct ToggleIgnoreWhitespace {};
struct CancelProjectJob {};
struct DismissProjectMessage {};
} // namespace act

using ActionVariant = std::variant<
    act::ScanFolder, act::Rescan, act::CancelScan, act::EnterFolder, act::GoToPathLevel, act::GoUp,
    act::Back, act::Forward, act::SelectItem, act::ForgetRecent, act::RevealItem, act::AskRecycle,
    act::ConfirmRecycle, act::CancelRecycle, act::ToggleOldBigPanel, act::ToggleActivityPanel,
    act::ToggleGitPanel, act::SetGitSizeLimit, act::GoHome, act::ToggleProjectsPanel,
    act::OpenCompareDialog, act::CompareFolders, act::RevealCompareSide, act::CompareWithSnapshot,
    act::ToggleSnapshotLock, act::OpenSnapshotManager, act::DeleteSnapshot,
    act::DeleteUnlockedSnapshots, act::CleanUpSnapshots, act::SetSnapshotQuota,
    act::SetTrackChanges, act::FindDuplicatesInView, act::ToggleDuplicatesPanel,
    act::CancelDuplicateFinder, act::StopContentChecks, act::RevealPath, act::HideDuplicateGroup,
    act::AskDeleteCopy, act::ConfirmDeleteCopy, act::CancelDeleteCopy,
    act::HideDuplicateFolderGroup, act::AskDeleteFolderCopy, act::ConfirmDeleteFolderCopy,
    act::CancelDeleteFolderCopy, act::OpenFindDuplicatesDialog, act::StartDuplicateSearch,
    act::CancelDuplicateSearch, act::SetMinDuplicateSize, act::SetQuickDuplicateScan,
    act::SetApproxDuplicates, act::OpenSettings, act::OpenAbout, act::CheckForUpdates,
    act::RestartToUpdate, act::SetCheckUpdates, act::SetEnableProjects, act::SetThemePreference,
    act::SetPerformanceOverlay, act::SetNearDuplicateThreshold, act::HideNearDuplicatePair,
    act::ChooseProjectFolder, act::MarkProject, act::OpenProject, act::RescanVersions,
    act::RemoveProject, act::RepairProject, act::EditVersion, act::SaveVersionEdits,
    act::SaveVersion, act::BranchVersion, act::ArchiveVersion, act::ExtractVersion,
    act::PatchVersion, act::RestorePatch, act::StoreVersionAnyway, act::CancelStoreVersion,
    act::ToggleVersionTick, act::CompareTickedVersions,
    act::SetProjectView, act::OpenEnforceNaming, act::ApplyNamingConvention,
    act::CancelEnforceNaming, act::CompareVersionWithParent, act::ShowVersionChanges,
    act::OpenFileDiff, act::ToggleTextFilesOnly, act::ToggleUseIgnoreFiles, act::ToggleDiffContext,
    act::ToggleIgnoreWhitespace, act::CancelProjectJob, act::DismissProjectMessage>;

static_assert(std::variant_size_v<ActionVariant> == 91);

template <class T, class... Kinds>
constexpr std::size_t action_index_in(const std::variant<Kinds...>*) {
    std::size_t i = 0;
    ((std::is_same_v<T, Kinds> ? false : (++i, true)) && ...);
    return i;
}
// The variant index of an action kind; the variant's size for any other type.
template <class T>
inline constexpr std::size_t
    action_index = action_index_in<T>(static_cast<const ActionVariant*>(nullptr));
template <class T>
concept ActionKind = action_index<T> < std::variant_size_v<ActionVariant>;

// The variant, with every constructor, copy, move and the destructor compiled once, in
// action.cpp. Each of them is a jump over all 91 kinds, and the standard library builds each
// kind's way in by recursion through the kinds before it: left inline, every file that stores
// or moves an Action compiled some thousand functions of it (tens of seconds per file, and most
// of the test binary's size). std::get, get_if and holds_alternative take it as the variant
// it is; std::visit takes the variant (App::handle_action).
struct Action : ActionVariant {
    Action();
    template <ActionKind T> Action(T kind) : Action(action_index<T>, &kind) {}
    Action(const Action&);
    Action(Action&&) noexcept;
    Action& operator=(const Action&);
    Action& operator=(Action&&) noexcept;
    ~Action();

private:
    // Moves the kind at `kind`, of the variant's alternative `index`, into the new Action.
    Action(std::size_t index, void* kind);
};

// The frame's one slot: empty when the panels start, the last writer wins, executed once after
// drawing.
using PendingAction = std::optional<Action>;

} // namespace twk
