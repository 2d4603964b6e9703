// Gitignore-syntax matcher for the ignore files found in a scanned tree (".gitignore",
// ".fileignore", ".ignore"): Git's rules, matched case-sensitively, last matching line wins.
// Plain value; any thread. Ignore files are outside data, so matching never backtracks: each
// pattern runs as a state set over the path, in time proportional to pattern x path length.
#pragma once

#include "base/result.hpp"
#include "platform/fs.hpp"
#include "base/types.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

enum class IgnoreMatch : u8 {
    None,      // no line matches
    Ignore,    // the last matching line ignores the path
    Whitelist, // the last matching line is negated ("!...")
};

// The largest ignore file read. Git's own are a few kB; each line costs a compiled pattern and a
// run per path asked about, so a huge file is outside data that would cost seconds and memory.
inline constexpr std::size_t ignore_file_max_bytes = 256 * 1024;

// The lines of the ignore files of one folder, in the order they were added.
class Gitignore {
public:
    // Adds the lines of one file's text. Lines that are not valid patterns (an unclosed
    // bracket class, an unknown [:class:], a trailing lone backslash) are left out; returns how
    // many there were.
    std::size_t add_text(std::string_view text);

    // Reads and adds one file. An error when it cannot be read, is larger than
    // ignore_file_max_bytes (then nothing of it is added) or holds an invalid line; the valid
    // lines of such a file are added all the same.
    Result<void> add_file(const std::filesystem::path& path);
    // The same for the file `rel` below a held folder, reached without following a link.
    Result<void> add_file_below(const platform::OpenFolder& root, std::string_view rel);

    // The decision of the last matching line for `rel`, a path relative to the folder the
    // ignore files lie in ("/" separators, no leading "/"). Parents are not looked at.
    IgnoreMatch matched(std::string_view rel, bool is_dir) const;

    std::size_t size() const { return patterns_.size(); }

    // One compiled line; public only so the implementation file can build it.
    struct Pattern {
        enum class Op : u8 {
            Byte,   // consume `byte`
            Set,    // consume one byte of sets[set]
            Loop,   // consume any number of bytes of sets[set]
            Branch, // continue at the next step or at `jump`, consuming nothing
            Dirs,   // consume any bytes, leave on a "/" (the inside of a leading "**/")
            Accept,
        };
        struct Step {
            Op op = Op::Accept;
            u8 byte = 0;
            u16 set = 0;
            u32 jump = 0;
        };
        std::vector<Step> steps;
        std::vector<std::array<u64, 4>> sets; // 256-bit byte sets
        bool negated = false;
        bool dir_only = false;
        bool basename = false; // no "/" in the line: matches the last component at any depth
    };

private:
    std::vector<Pattern> patterns_;
    std::size_t max_steps_ = 0; // sizes the state sets of one match
};

} // namespace twk
