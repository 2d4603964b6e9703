// Engine detection and the small text readers of the engines' project files.
#include "projects/engine.hpp"

#include "base/utf8.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace twk {

namespace fs = std::filesystem;

namespace {

// Every read is bounded: values beyond these limits are not found.
constexpr std::size_t unity_version_limit = 4096;
constexpr std::size_t godot_limit = 16384;
constexpr std::size_t construct2_limit = 16384;
constexpr std::size_t uproject_limit = 65536;
constexpr std::size_t unreal_ini_limit = 65536;
constexpr std::size_t gamemaker_limit = 65536;
constexpr std::size_t construct3_limit = 65536;
constexpr std::size_t unity_settings_limit = 131072;

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// trim_white_space cuts both ends, so only its start is used, as an offset into s, and the
// trailing white space of s stays. A blank s returns the empty trimmed view before its pointer is
// used for the subtraction.
std::string_view trim_start(std::string_view s) {
    std::string_view t = trim_white_space(s);
    return t.empty() ? t : s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

// Calls f(line) for each line of `text`, a "\r" before the "\n" dropped, until f returns true.
template <class F> void each_line(std::string_view text, F&& f) {
    // Text that ends in "\n" gives no extra empty line: "a\n" calls f once, with "a". An empty
    // line between two others still reaches f, as an empty view.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        // Without a "\n" nl is npos, so substr takes all that is left and a last line with no line
        // end is handed over too.
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (f(line)) return;
    }
}

// The ends are stripped separately, so unbalanced or doubled quotes go as well. A text of nothing
// but quotes becomes empty, which both callers treat as no value.
std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

// A path counts as a file when something other than a folder stands there (a link is not
// followed: it counts, and reading it then fails).
bool is_file(const fs::path& path) {
    std::optional<platform::EntryStatus> st = platform::entry_status(path);
    // Without a status the answer is false, so detection goes on to its next rule.
    return st && st->kind != platform::StrictKind::Folder;
}

// `folder`/`sub`/`name` when `sub` is a folder of its own (not a link to one elsewhere).
std::optional<fs::path> in_sub_folder(const fs::path& folder, const char* sub, const char* name) {
    std::optional<platform::EntryStatus> st = platform::entry_status(folder / sub);
    if (!st || st->kind != platform::StrictKind::Folder) return std::nullopt;
    // Only `sub` has been checked here. Whether `name` exists is left to the caller, which finds
    // out through is_file or a failed read.
    return folder / sub / name;
}

// The text between the first two double quotes after the colon that follows the first
// `marker`, trimmed; nothing when a step finds nothing or the text is empty.
std::optional<std::string> quoted_value_after(std::string_view text, std::string_view marker) {
    std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t colon = text.find(':', at + marker.size());
    if (colon == std::string_view::npos) return std::nullopt;
    // A marker that includes its own closing quote keeps that quote out of this search:
    // `"IDEVersion": "2.3"` gives 2.3.
    std::size_t open = text.find('"', colon + 1);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view v = trim_white_space(text.substr(open + 1, close - open - 1));
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

// "5.3", "4.27" and "5.3.2" are engine versions; a GUID of a source build, "5", "5." and "UE5"
// are not.
bool looks_like_engine_version(std::string_view v) {
    std::size_t dot = v.find('.');
    // A dot at position 0 has to be refused here: the loop below would have no characters to test
    // and ".3" would pass.
    if (dot == std::string_view::npos || dot == 0) return false;
    for (std::size_t i = 0; i < dot; ++i)
        if (!is_ascii_digit(v[i])) return false;
    // One digit after the first dot is enough and the rest is not looked at. For "4.27" dot is 1
    // and v[2] is '2', so it passes; "5." fails the size test before v is read past its end.
    return dot + 1 < v.size() && is_ascii_digit(v[dot + 1]);
}

EngineInfo unreal(const fs::path& folder, const std::string& uproject) {
    // The kind is settled before anything is read. A failed read, a JSON error or an association
    // that is not a version only leaves engine_version empty.
    EngineInfo info{.kind = EngineKind::Unreal};
    if (std::optional<std::string> text = read_text_prefix(folder / uproject, uproject_limit))
        if (Result<UProject> u = read_uproject(*text);
            u && looks_like_engine_version(u.value().engine_association))
            info.engine_version = std::move(u.value().engine_association);
    if (std::optional<fs::path> ini = in_sub_folder(folder, "Config", "DefaultGame.ini"))
        if (std::optional<std::string> v =
                read_key_value(*ini, unreal_ini_limit, "ProjectVersion=")) {
            // The version and its source are set together, and key_value_in never returns an empty
            // value, so version_source is filled exactly when project_version is.
            info.project_version = std::move(*v);
            info.version_source = "Config/DefaultGame.ini";
        }
    return info;
}

EngineInfo unity(const fs::path& folder, const fs::path& project_version_txt) {
    EngineInfo info{.kind = EngineKind::Unity};
    info.engine_version =
        read_key_value(project_version_txt, unity_version_limit, "m_EditorVersion:")
            .value_or(std::string());
    // The sub folder needs no second check: detect_engine got project_version_txt from
    // in_sub_folder, which already refused a ProjectSettings that is a link.
    const fs::path settings = folder / "ProjectSettings" / "ProjectSettings.asset";
    std::optional<std::string> text = read_text_prefix(settings, unity_settings_limit);
    if (text) {
        std::optional<std::string> v = key_value_in(*text, "bundleVersion:");
        // This key is tried when bundleVersion is absent and also when its first line has a blank
        // value, since key_value_in returns nothing in both cases. The same text serves both
        // searches, so the file is read once.
        if (!v) v = key_value_in(*text, "iPhoneBundleVersion:");
        if (v) {
            info.project_version = std::move(*v);
            info.version_source = "ProjectSettings/ProjectSettings.asset";
        }
    }
    return info;
}

EngineInfo godot(const fs::path& project_godot) {
    EngineInfo info{.kind = EngineKind::Godot};
    // An unreadable file becomes an empty text, for which each_line never calls its callback; the
    // result then names the engine and nothing else. Separate passes over the text make the order
    // of its lines irrelevant.
    const std::string text = read_text_prefix(project_godot, godot_limit).value_or(std::string());
    each_line(text, [&](std::string_view line) {
        if (!trim_start(line).starts_with("config/features")) return false;
        // The first quoted string on the line is taken: `config/features=PackedStringArray("4.2",
        // "Mobile")` gives 4.2. An empty pair of quotes stores nothing, so the fallback below
        // still runs.
        std::size_t open = line.find('"');
        if (open != std::string_view::npos) {
            std::size_t close = line.find('"', open + 1);
            if (close != std::string_view::npos && close > open + 1)
                info.engine_version = std::string(line.substr(open + 1, close - open - 1));
        }
        return true;
    });
    // The format number is only a fallback, as it tells the major version alone: 4 becomes "3.x"
    // and 5 becomes "4.x". Any other number leaves engine_version empty.
    if (info.engine_version.empty()) {
        each_line(text, [&](std::string_view line) {
            std::string_view t = trim_white_space(line);
            if (!t.starts_with("config_version=")) return false;
            // 15 is the length of "config_version="; it must change together with that text. The
            // same holds for "config/version=" below, which is also 15 characters long.
            std::string_view rest = trim_white_space(t.substr(15));
            if (rest == "4") info.engine_version = "3.x";
            if (rest == "5") info.engine_version = "4.x";
            return true;
        });
    }
    each_line(text, [&](std::string_view line) {
        std::string_view t = trim_start(line);
        if (!t.starts_with("config/version=")) return false;
        std::string_view v = strip_quotes(trim_white_space(t.substr(15)));
        if (!v.empty()) {
            info.project_version = std::string(v);
            info.version_source = "project.godot";
        }
        // The scan ends at the first line with the key even if its value is empty, as in
        // key_value_in.
        return true;
    });
    return info;
}

EngineInfo gamemaker(const fs::path& yyp) {
    // Only the engine's version is read for this kind, so project_version and version_source stay
    // empty.
    EngineInfo info{.kind = EngineKind::GameMaker};
    if (std::optional<std::string> text = read_text_prefix(yyp, gamemaker_limit))
        info.engine_version = quoted_value_after(*text, "\"IDEVersion\"").value_or(std::string());
    return info;
}

std::optional<EngineInfo> construct2(const fs::path& caproj) {
    std::optional<std::string> text = read_text_prefix(caproj, construct2_limit);
    // The extension alone does not decide here: the marker must also occur within the first
    // construct2_limit bytes, or the folder is not taken for a Construct 2 project.
    if (!text || text->find("<c2project") == std::string::npos) return std::nullopt;
    EngineInfo info{.kind = EngineKind::Construct2};
    if (std::optional<std::string_view> v = xml_element_text(*text, "saved-with-version"))
        info.engine_version = std::string(*v);
    // The tag is searched with its angle brackets, so "<saved-with-version>" cannot be mistaken
    // for "<version>".
    if (std::optional<std::string_view> v = xml_element_text(*text, "version")) {
        info.project_version = std::string(*v);
        // A blank element gives an empty text rather than nothing, so the source is named only
        // after this test.
        if (!info.project_version.empty()) info.version_source = "*.caproj";
    }
    return info;
}

} // namespace

std::string_view engine_display_name(EngineKind kind) {
    // Leaving out a default label lets a compiler warn when a new EngineKind has no case. None and
    // values outside the enum reach the empty view at the end.
    switch (kind) {
    case EngineKind::Unity:
        return "Unity";
    case EngineKind::Unreal:
        return "Unreal Engine";
    case EngineKind::Godot:
        return "Godot";
    case EngineKind::GameMaker:
        return "GameMaker";
    case EngineKind::Construct3:
        return "Construct 3";
    case EngineKind::Construct2:
        return "Construct 2";
    case EngineKind::None:
        break;
    }
    return {};
}

std::optional<EngineInfo> detect_engine(const fs::path& folder) {
    // One listing serves every extension rule (an unreadable folder matches none of them); the
    // Mark form runs this on every sub-folder of a project in one frame.
    const std::vector<platform::DirEntry> entries =
        platform::list_directory(folder.native()).value_or(std::vector<platform::DirEntry>());

    // The order of the rules decides when several match: a folder with both a .uproject and a
    // project.godot is reported as Unreal.
    if (std::optional<std::string> u = find_file_with_extension(entries, ".uproject"))
        return unreal(folder, *u);
    if (std::optional<fs::path> p = in_sub_folder(folder, "ProjectSettings", "ProjectVersion.txt");
        p && is_file(*p))
        return unity(folder, *p);
    if (is_file(folder / "project.godot")) return godot(folder / "project.godot");
    if (std::optional<std::string> y = find_file_with_extension(entries, ".yyp"))
        return gamemaker(folder / *y);
    if (is_file(folder / "project.c3proj")) {
        EngineInfo info{.kind = EngineKind::Construct3};
        if (std::optional<std::string> text =
                read_text_prefix(folder / "project.c3proj", construct3_limit))
            info.engine_version = construct3_release(*text).value_or(std::string());
        return info;
    }
    // The name is all that is used of such a file; it is not opened, so the result carries no
    // version.
    if (find_file_with_extension(entries, ".c3p"))
        return EngineInfo{.kind = EngineKind::Construct3};
    // construct2 may still answer nothing. That can be returned directly because no rule follows;
    // a rule added below would not be reached for such a folder.
    if (std::optional<std::string> c = find_file_with_extension(entries, ".caproj"))
        return construct2(folder / *c);
    return std::nullopt;
}

std::optional<std::string> find_file_with_extension(const std::vector<platform::DirEntry>& entries,
                                                    std::string_view extension) {
    for (const platform::DirEntry& e : entries) {
        // The extension is ASCII: bytes that are not UTF-8 never match it, exactly as their
        // replacement characters would not.
        if (e.name.size() < extension.size()) continue;
        // The size test above keeps this subtraction from wrapping round. A name that is the bare
        // extension, such as ".yyp", matches too.
        if (ascii_iequal(std::string_view(e.name).substr(e.name.size() - extension.size()),
                         extension))
            return e.name;
    }
    return std::nullopt;
}

std::optional<std::string> read_text_prefix(const fs::path& path, std::size_t limit) {
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file_no_follow(path);
    if (!file) return std::nullopt;
    // The whole limit is allocated whatever the file's size, so the limit is also the memory cost
    // of a call.
    std::string bytes(limit, '\0');
    std::optional<std::size_t> got = platform::read_at(*file, 0, bytes.data(), bytes.size());
    if (!got) return std::nullopt;
    // A file shorter than the limit fills only part of the buffer; without the cut the text would
    // end in NUL bytes.
    bytes.resize(*got);
    if (is_valid_utf8(bytes)) return bytes;
    return lossy_utf8(bytes);
}

std::optional<std::string> key_value_in(std::string_view text, std::string_view key) {
    std::optional<std::string> value;
    each_line(text, [&](std::string_view line) {
        std::string_view t = trim_start(line);
        // The key has to carry its own separator, as in "ProjectVersion=", or a longer key with
        // the same beginning would match. The line `  bundleVersion: "1.2"` gives 1.2: leading
        // blanks skipped, key cut, rest trimmed, quotes removed.
        if (!t.starts_with(key)) return false;
        std::string_view v = strip_quotes(trim_white_space(t.substr(key.size())));
        if (!v.empty()) value = std::string(v);
        return true; // only the first line with the key counts
    });
    return value;
}

std::optional<std::string> read_key_value(const fs::path& path, std::size_t limit,
                                          std::string_view key) {
    std::optional<std::string> text = read_text_prefix(path, limit);
    if (!text) return std::nullopt;
    return key_value_in(*text, key);
}

std::optional<std::string_view> xml_element_text(std::string_view text, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    // Moving past the opening tag makes the search below find only a closing tag that comes after
    // it, so end is never less than start.
    start += open.size();
    std::size_t end = text.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    // The view points into `text` and must not outlive it. A blank element gives an empty view,
    // which differs from nothing.
    return trim_white_space(text.substr(start, end - start));
}

std::string_view leading_digits(std::string_view text) {
    text = trim_start(text);
    std::size_t n = 0;
    while (n < text.size() && is_ascii_digit(text[n])) ++n;
    return text.substr(0, n);
}

std::optional<std::string> construct3_release(std::string_view text) {
    constexpr std::string_view marker = "\"savedWithRelease\"";
    std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t colon = text.find(':', at + marker.size());
    if (colon == std::string_view::npos) return std::nullopt;
    // `"savedWithRelease": 38900,` gives "r38900". A value in quotes starts with no digit and so
    // gives nothing.
    std::string_view digits = leading_digits(text.substr(colon + 1));
    if (digits.empty()) return std::nullopt;
    return "r" + std::string(digits);
}

Result<UProject> read_uproject(std::string_view text) {
    JsonPull in(text);
    UProject out;
    // The message is taken from the parser when this is called, so a failure found here must be
    // recorded with in.fail first.
    auto error = [&] { return step_error("read .uproject", in.error()); };
    auto take = [&](JsonEvent e) {
        if (e == JsonEvent::String) {
            out.engine_association = in.text();
            return true;
        }
        // On an Error event the parser already holds the reason, and calling fail would put a less
        // exact one in its place.
        if (e != JsonEvent::Error) in.fail("EngineAssociation is not a string");
        return false;
    };
    const JsonEvent first = in.next();
    if (first == JsonEvent::ArrayStart) {
        JsonEvent e = in.next();
        // An empty array is accepted and leaves the association empty. `["5.3"]` gives 5.3, and a
        // second element is an error.
        if (e != JsonEvent::ArrayEnd) {
            if (!take(e)) return error();
            e = in.next();
            if (e != JsonEvent::ArrayEnd) {
                if (e != JsonEvent::Error) in.fail("too many elements");
                return error();
            }
        }
    } else if (first == JsonEvent::ObjectStart) {
        bool seen = false;
        for (;;) {
            JsonEvent e = in.next();
            if (e == JsonEvent::ObjectEnd) break;
            if (e != JsonEvent::Key) return error();
            if (in.text() != "EngineAssociation") {
                // The whole value is passed over, nested or not, so the loop only meets keys of
                // the outer object; an "EngineAssociation" deeper inside does not count.
                if (!in.skip(in.next())) return error();
                continue;
            }
            if (seen) {
                in.fail("repeated key");
                return error();
            }
            seen = true;
            if (!take(in.next())) return error();
        }
    } else {
        if (first != JsonEvent::Error) in.fail("expected an object or an array");
        return error();
    }
    // The value must be followed by the end of the text. Without this test, anything after the
    // closing bracket would go unnoticed.
    if (in.next() != JsonEvent::End) return error();
    return out;
}

} // namespace twk
