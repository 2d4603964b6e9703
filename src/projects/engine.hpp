// Which game engine a version folder belongs to, and the engine's and the project's version
// numbers, read from the first bytes of the engine's project files with simple text searches.
// Never blocks on a FIFO or device and reads no file through a link. Any thread: the Mark form
// runs it on the UI thread, the version scan on its job thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"
#include "platform/fs.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// The numbers are stable.
enum class EngineKind : u8 {
    Unity = 0,
    Unreal = 1,
    Godot = 2,
    GameMaker = 3,
    Construct3 = 4,
    Construct2 = 5,
    None = 6,
};

// "Unity", "Unreal Engine", "Godot", "GameMaker", "Construct 3", "Construct 2"; empty for None.
// The text a project's `engine` holds.
std::string_view engine_display_name(EngineKind kind);

struct EngineInfo {
    std::string engine_version;
    std::string project_version;
    std::string version_source; // "/"-separated, relative to the folder; empty with no version
    EngineKind kind = EngineKind::None; // never None in a detection result
    bool operator==(const EngineInfo&) const = default;
};

// The first engine rule that matches the folder, or nothing for a generic folder. The folder is
// listed once for every rule that looks for an extension; fixed names are matched exactly
// (letter case counts). Never fails: what cannot be read gives empty texts or no match.
std::optional<EngineInfo> detect_engine(const std::filesystem::path& folder);

// The name of the first entry, in listing order, whose name ends in `extension` (with its dot,
// lower case) once its ASCII letters are lowered; the entry's kind is not looked at.
std::optional<std::string> find_file_with_extension(const std::vector<platform::DirEntry>& entries,
                                                    std::string_view extension);

// The first `limit` bytes of a regular file as text, each invalid UTF-8 sequence (one cut by the
// limit too) replaced by U+FFFD; nothing when the file cannot be opened or read, or is a link.
std::optional<std::string> read_text_prefix(const std::filesystem::path& path, std::size_t limit);

// The value of the first line (lines end at "\n", a "\r" before it dropped) that starts with
// `key` once its leading white space is skipped: the rest trimmed, then every double quote at
// either end removed. Nothing when no line has the key, when that first line's value is empty,
// or when the file cannot be read.
std::optional<std::string> read_key_value(const std::filesystem::path& path, std::size_t limit,
                                          std::string_view key);
// The same over a text already read.
std::optional<std::string> key_value_in(std::string_view text, std::string_view key);

// The trimmed text between the first "<tag>" and the first "</tag>" after it; nothing when
// either is missing. No attributes, nesting or entities.
std::optional<std::string_view> xml_element_text(std::string_view text, std::string_view tag);

// The ASCII digits after any leading white space, up to the first other character.
std::string_view leading_digits(std::string_view text);

// "r{digits}" from the "savedWithRelease" member of a Construct 3 project file.
std::optional<std::string> construct3_release(std::string_view text);

// What the program reads of an Unreal project file.
struct UProject {
    std::string engine_association; // empty when the key is absent
    bool operator==(const UProject&) const = default;
};

// The JSON object (or an array of its one value) with other keys skipped whatever they hold;
// an error when it is not one strict JSON value, when the key repeats or holds no string.
Result<UProject> read_uproject(std::string_view text);

} // namespace twk
