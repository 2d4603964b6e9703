// Duplicate finder handlers, among them the confirmations of a verified deletion and its start.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "dups/delete_copy.hpp"

namespace twk {

void App::clear_duplicates() {
    if (auto* running = std::get_if<DupsRunning>(&dups)) running->progress->stop.store(true);
    dups = std::monostate{};
    show_duplicates = false;
    delete_copy_confirm.reset();
    delete_folder_confirm.reset();
    delete_copy_job.reset();
}

void App::spawn_delete_copy(bool is_folder) {
    if (delete_copy_job) return; // one deletion at a time; the open confirmation stays as it is
    std::optional<DeleteConfirm>& slot = is_folder ? delete_folder_confirm : delete_copy_confirm;
    if (!slot) return;
    DeleteConfirm confirm = std::move(*slot);
    slot.reset();
    std::optional<fs::path> kept;
    if (auto* done = std::get_if<DupsDone>(&dups))
        kept = kept_copy_for(done->report, confirm.path, is_folder);
    if (!kept) {
        confirm.message = std::string(no_separate_copy_text);
        slot = std::move(confirm);
        return;
    }
    Receiver<DeleteCopyMsg> rx =
        services.spawn_delete_copy({.copy = confirm.path,
                                    .kept = std::move(*kept),
                                    .is_folder = is_folder,
                                    .move_to_trash = services.move_to_trash});
    delete_copy_job = DeleteCopyJob{std::move(rx), std::move(confirm)};
}

void handle(App&, act::FindDuplicatesInView&&) {}
void handle(App&, act::CancelDuplicateFinder&&) {}
void handle(App&, act::StopContentChecks&&) {}
void handle(App&, act::HideDuplicateGroup&&) {}
void handle(App& app, act::AskDeleteCopy&& a) {
    if (app.delete_copy_job) return;
    auto* done = std::get_if<DupsDone>(&app.dups);
    if (!done || a.group >= done->report.file_groups.size()) return;
    const DupFileGroup& g = done->report.file_groups[a.group];
    if (a.member >= g.members.size()) return;
    const DupMember& m = g.members[a.member];
    app.delete_copy_confirm = DeleteConfirm{.path = m.path,
                                            .name = delete_copy_name(m.path, false),
                                            .size = m.size,
                                            .group = a.group,
                                            .is_folder = false};
}
void handle(App& app, act::ConfirmDeleteCopy&&) {
    app.spawn_delete_copy(false);
}
void handle(App&, act::HideDuplicateFolderGroup&&) {}
void handle(App& app, act::AskDeleteFolderCopy&& a) {
    if (app.delete_copy_job) return;
    auto* done = std::get_if<DupsDone>(&app.dups);
    if (!done || a.group >= done->report.folder_groups.size()) return;
    const DupFolderGroup& g = done->report.folder_groups[a.group];
    if (a.member >= g.members.size()) return;
    const DupFolderMember& m = g.members[a.member];
    app.delete_folder_confirm = DeleteConfirm{.path = m.path,
                                              .name = delete_copy_name(m.path, true),
                                              .size = m.size,
                                              .file_count = m.file_count,
                                              .group = a.group,
                                              .is_folder = true};
}
void handle(App& app, act::ConfirmDeleteFolderCopy&&) {
    app.spawn_delete_copy(true);
}
void handle(App&, act::OpenFindDuplicatesDialog&&) {}
void handle(App&, act::StartDuplicateSearch&&) {}
void handle(App&, act::CancelDuplicateSearch&&) {}
void handle(App&, act::HideNearDuplicatePair&&) {}

} // namespace twk
