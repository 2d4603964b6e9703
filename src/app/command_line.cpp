// Command-line dispatch.
#include "app/command_line.hpp"

#include "platform/fs.hpp"

#include <algorithm>

namespace twk {

std::filesystem::path entry_path(std::string_view text) {
    namespace fs = std::filesystem;
    // Absolute, so the recent list and the snapshot index name the folder itself and not the
    // place the program was started from. "~" is only a name here: the shell expands it.
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(std::string(text)), ec);
    if (ec) p = fs::path(std::string(text));
    bool up = std::any_of(p.begin(), p.end(), [](const fs::path& c) { return c == ".."; });
    // ".." means the parent on disk, which behind a link is not the lexical one.
    fs::path resolved = up ? fs::weakly_canonical(p, ec) : fs::path();
    if (!up || ec) resolved = p.lexically_normal();
    std::string s = resolved.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    if (args.empty()) return cl;
    const std::string& first = args[0];
    if (first == "--check-update") {
        cl.kind = CommandLine::Kind::CheckUpdate;
        return cl;
    }
    if (first == "--dups") {
        cl.kind = CommandLine::Kind::Dups;
        cl.rest.assign(args.begin() + 1, args.end());
        return cl;
    }
    if (first == "--compare" && args.size() == 3 && platform::path_exists(args[1]) &&
        platform::path_exists(args[2])) {
        cl.request.compare = std::pair{entry_path(args[1]), entry_path(args[2])};
        return cl;
    }
    if (platform::path_exists(first)) cl.request.path = entry_path(first);
    return cl;
}

} // namespace twk
