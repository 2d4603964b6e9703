// Duplicate finder handlers. The subsystem behind them is not part of the program yet, so no
// control posts these kinds and their handlers change nothing.
#include "app/app.hpp"
#include "app/dispatch.hpp"

namespace twk {

void App::clear_duplicates() {
    if (auto* running = std::get_if<DupsRunning>(&dups)) running->progress->stop.store(true);
    dups = std::monostate{};
    show_duplicates = false;
    delete_copy_confirm.reset();
    delete_folder_confirm.reset();
    delete_copy_job.reset();
}

void handle(App&, act::FindDuplicatesInView&&) {}
void handle(App&, act::CancelDuplicateFinder&&) {}
void handle(App&, act::StopContentChecks&&) {}
void handle(App&, act::HideDuplicateGroup&&) {}
void handle(App&, act::AskDeleteCopy&&) {}
void handle(App&, act::ConfirmDeleteCopy&&) {}
void handle(App&, act::HideDuplicateFolderGroup&&) {}
void handle(App&, act::AskDeleteFolderCopy&&) {}
void handle(App&, act::ConfirmDeleteFolderCopy&&) {}
void handle(App&, act::OpenFindDuplicatesDialog&&) {}
void handle(App&, act::StartDuplicateSearch&&) {}
void handle(App&, act::CancelDuplicateSearch&&) {}
void handle(App&, act::HideNearDuplicatePair&&) {}

} // namespace twk
