// The program's texts that name things of the designed-for system (the Recycle Bin, Explorer,
// AppData, the Windows theme setting), as written; views show them through platform::host_words.
// They are kept in one table so that a test reads every one of them as the user does.
#pragma once

#include <array>
#include <string_view>

namespace twk::host_text {

inline constexpr std::string_view snapshots_intro =
    "Each scan is saved so the next scan of the same folder can show what changed. Snapshots "
    "live in your AppData folder and can get large.";
inline constexpr std::string_view chart_usage =
    "Left-click to zoom in \u00b7 Ctrl+Click to open in Explorer \u00b7 right-click for actions";
inline constexpr std::string_view hovered_usage = "\u00b7  Ctrl+Click to open in Explorer";
inline constexpr std::string_view reveal_item = "\U0001F4C2  Reveal in Explorer";
inline constexpr std::string_view move_item = "\U0001F5D1  Move to Recycle Bin";
inline constexpr std::string_view recycle_question = "Move this to the Recycle Bin?";
inline constexpr std::string_view recycle_title = "Move to Recycle Bin";
inline constexpr std::string_view recycle_button = "Recycle Bin";
inline constexpr std::string_view reveal_copy = "Reveal in Explorer";
inline constexpr std::string_view recycle_copy = "Move this copy to the Recycle Bin";
inline constexpr std::string_view recycle_folder_copy = "Move this whole folder to the Recycle Bin";
inline constexpr std::string_view system_theme_note =
    "\"System\" follows the Windows light / dark setting.";
inline constexpr std::string_view delete_copy_question =
    "Move this copy to the Recycle Bin? The other copies are kept.";
inline constexpr std::string_view delete_folder_question =
    "Move this whole folder to the Recycle Bin? The other copies are kept.";
inline constexpr std::string_view move_folder_item = "\U0001F5D1  Move folder to Recycle Bin";
inline constexpr std::string_view verifying_copy =
    "Verifying this is an exact copy, then moving to the Recycle Bin...";
inline constexpr std::string_view verifying_folder =
    "Verifying the folders are identical, then moving to the Recycle Bin...";

inline constexpr std::string_view archive_version =
    "Zip this version to save space (the folder goes to the Recycle Bin)";
inline constexpr std::string_view patch_version =
    "Store only this version's changes vs its parent (folder goes to the Recycle Bin)";

// The question before a version is archived or patched: {} the version's folder name, then
// the stored file's name (a patch: the reference's folder name between them).
inline constexpr std::string_view archive_drops =
    "Archiving \"{}\" stores its files in \"{}\" and moves the folder to the Recycle Bin. "
    "Extracting it will not bring back:";
inline constexpr std::string_view patch_drops =
    "Patching \"{}\" stores what it changed against \"{}\" in \"{}\" and moves the folder to "
    "the Recycle Bin. Restoring it will not bring back:";

inline constexpr std::array all = {
    snapshots_intro,   chart_usage,          hovered_usage,          reveal_item,
    move_item,         recycle_question,     recycle_title,          recycle_button,
    reveal_copy,       recycle_copy,         recycle_folder_copy,    system_theme_note,
    delete_copy_question, delete_folder_question, move_folder_item, verifying_copy,
    verifying_folder, archive_version, patch_version, archive_drops, patch_drops,
};

} // namespace twk::host_text
