// The handlers of App::handle_action, one overload per Action kind, grouped by family in
// dispatch_<family>.cpp. A handler checks its preconditions first and otherwise does nothing.
#pragma once

#include "app/action.hpp"

namespace twk {

// These overloads carry out the user's actions: each takes one action object and applies it to the
// App, so the argument type alone selects the code that runs. Actions arrive as rvalues, which
// lets a handler move paths and lists out of them instead of copying. Many handlers first look at
// which page is open and return when it is the wrong one. A handler may pass a further action to
// App::handle_action, as Back does with GoUp, so one action can end in another's work.
class App;

void handle(App& app, act::ScanFolder&& a);
void handle(App& app, act::Rescan&& a);
void handle(App& app, act::CancelScan&& a);
void handle(App& app, act::EnterFolder&& a);
// The level is the number of path steps to keep, so 0 is the root of the tree. A level deeper than
// the current path is clamped and changes nothing.
void handle(App& app, act::GoToPathLevel&& a);
void handle(App& app, act::GoUp&& a);
// With an empty back stack this acts as GoUp, which at the root of a scan can start a scan of the
// parent folder.
void handle(App& app, act::Back&& a);
void handle(App& app, act::Forward&& a);
void handle(App& app, act::SelectItem&& a);
void handle(App& app, act::ForgetRecent&& a);
void handle(App& app, act::RevealItem&& a);
void handle(App& app, act::AskRecycle&& a);
void handle(App& app, act::ConfirmRecycle&& a);
void handle(App& app, act::CancelRecycle&& a);
void handle(App& app, act::ToggleOldBigPanel&& a);
void handle(App& app, act::ToggleActivityPanel&& a);
// Hiding the panel keeps the analysis, so showing it again for the same root does not start
// another.
void handle(App& app, act::ToggleGitPanel&& a);
void handle(App& app, act::SetGitSizeLimit&& a);
void handle(App& app, act::GoHome&& a);
void handle(App& app, act::ToggleProjectsPanel&& a);
void handle(App& app, act::OpenCompareDialog&& a);
void handle(App& app, act::CompareFolders&& a);
void handle(App& app, act::RevealCompareSide&& a);
void handle(App& app, act::CompareWithSnapshot&& a);
void handle(App& app, act::ToggleSnapshotLock&& a);
void handle(App& app, act::OpenSnapshotManager&& a);
void handle(App& app, act::DeleteSnapshot&& a);
void handle(App& app, act::DeleteUnlockedSnapshots&& a);
void handle(App& app, act::CleanUpSnapshots&& a);
void handle(App& app, act::SetSnapshotQuota&& a);
void handle(App& app, act::SetTrackChanges&& a);
void handle(App& app, act::FindDuplicatesInView&& a);
void handle(App& app, act::ToggleDuplicatesPanel&& a);
// Drops the results and pending confirmations too, whereas StopContentChecks only raises the
// running search's stop flag.
void handle(App& app, act::CancelDuplicateFinder&& a);
void handle(App& app, act::StopContentChecks&& a);
void handle(App& app, act::RevealPath&& a);
// Hiding erases the group from the report, so later groups move down by one: after hiding group 2,
// the old group 3 answers to index 2.
void handle(App& app, act::HideDuplicateGroup&& a);
void handle(App& app, act::AskDeleteCopy&& a);
void handle(App& app, act::ConfirmDeleteCopy&& a);
void handle(App& app, act::CancelDeleteCopy&& a);
void handle(App& app, act::HideDuplicateFolderGroup&& a);
void handle(App& app, act::AskDeleteFolderCopy&& a);
void handle(App& app, act::ConfirmDeleteFolderCopy&& a);
void handle(App& app, act::CancelDeleteFolderCopy&& a);
void handle(App& app, act::OpenFindDuplicatesDialog&& a);
void handle(App& app, act::StartDuplicateSearch&& a);
void handle(App& app, act::CancelDuplicateSearch&& a);
void handle(App& app, act::SetMinDuplicateSize&& a);
void handle(App& app, act::SetQuickDuplicateScan&& a);
void handle(App& app, act::SetApproxDuplicates&& a);
void handle(App& app, act::OpenSettings&& a);
void handle(App& app, act::OpenAbout&& a);
void handle(App& app, act::CheckForUpdates&& a);
void handle(App& app, act::RestartToUpdate&& a);
void handle(App& app, act::SetCheckUpdates&& a);
void handle(App& app, act::SetEnableProjects&& a);
void handle(App& app, act::SetThemePreference&& a);
void handle(App& app, act::SetPerformanceOverlay&& a);
void handle(App& app, act::SetNearDuplicateThreshold&& a);
void handle(App& app, act::HideNearDuplicatePair&& a);
void handle(App& app, act::ChooseProjectFolder&& a);
void handle(App& app, act::MarkProject&& a);
void handle(App& app, act::OpenProject&& a);
void handle(App& app, act::RescanVersions&& a);
void handle(App& app, act::RemoveProject&& a);
void handle(App& app, act::RepairProject&& a);
void handle(App& app, act::EditVersion&& a);
void handle(App& app, act::SaveVersionEdits&& a);
void handle(App& app, act::SaveVersion&& a);
void handle(App& app, act::BranchVersion&& a);
void handle(App& app, act::ArchiveVersion&& a);
void handle(App& app, act::ExtractVersion&& a);
void handle(App& app, act::PatchVersion&& a);
void handle(App& app, act::RestorePatch&& a);
// Does nothing until the count of losses has arrived, because the confirmation refers to that
// result.
void handle(App& app, act::StoreVersionAnyway&& a);
void handle(App& app, act::CancelStoreVersion&& a);
void handle(App& app, act::ToggleVersionTick&& a);
void handle(App& app, act::CompareTickedVersions&& a);
void handle(App& app, act::SetProjectView&& a);
void handle(App& app, act::OpenEnforceNaming&& a);
void handle(App& app, act::ApplyNamingConvention&& a);
void handle(App& app, act::CancelEnforceNaming&& a);
void handle(App& app, act::CompareVersionWithParent&& a);
void handle(App& app, act::ShowVersionChanges&& a);
void handle(App& app, act::OpenFileDiff&& a);
void handle(App& app, act::ToggleTextFilesOnly&& a);
void handle(App& app, act::ToggleUseIgnoreFiles&& a);
void handle(App& app, act::ToggleDiffContext&& a);
void handle(App& app, act::ToggleIgnoreWhitespace&& a);
void handle(App& app, act::CancelProjectJob&& a);
void handle(App& app, act::DismissProjectMessage&& a);

} // namespace twk
