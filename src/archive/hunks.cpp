// Line hunks over the line diff facility, with lines cut at "\n" alone.
#include "archive/hunks.hpp"

#include "compare/line_diff.hpp"

#include <algorithm>
#include <limits>

namespace twk {

std::vector<std::string_view> split_lines(std::string_view text) {
    const LineList lines(text, LineEnds::NewlineOnly);
    std::vector<std::string_view> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) out.push_back(lines[i]);
    return out;
}

std::vector<Hunk> make_hunks(std::string_view reference, std::string_view text) {
    const LineList old_lines(reference, LineEnds::NewlineOnly);
    const LineList new_lines(text, LineEnds::NewlineOnly);
    const std::vector<DiffOp> ops = diff_line_ops(old_lines, new_lines, DiffBound{});
    std::vector<Hunk> hunks;
    for (const DiffOp& op : ops) {
        if (op.tag == DiffTag::Equal) continue;
        // Delete, insert and replace alike: the old run goes, the new run (maybe none) comes.
        Hunk h{.start = op.old_start, .len = op.old_len, .lines = {}};
        h.lines.reserve(op.new_len);
        for (std::size_t j = 0; j < op.new_len; ++j)
            h.lines.emplace_back(new_lines[op.new_start + j]);
        hunks.push_back(std::move(h));
    }
    return hunks;
}

std::optional<std::string> apply_hunks(std::string_view reference, const std::vector<Hunk>& hunks) {
    const LineList lines(reference, LineEnds::NewlineOnly);
    const u64 n = lines.size();
    // Where reference line i begins; the end of the text for i == n.
    auto offset = [&](u64 i) {
        return i >= n ? reference.size()
                      : static_cast<std::size_t>(lines[static_cast<std::size_t>(i)].data() -
                                                 reference.data());
    };
    auto end_of = [&](const Hunk& h) -> u64 {
        if (h.len > std::numeric_limits<u64>::max() - h.start) return n;
        return std::min<u64>(h.start + h.len, n);
    };

    // The whole list is checked, and the result's size known, before anything is built.
    u64 p = 0;
    std::size_t total = 0;
    for (const Hunk& h : hunks) {
        if (h.start < p) return std::nullopt;
        total += offset(std::min(h.start, n)) - offset(p);
        for (const std::string& line : h.lines) total += line.size();
        p = end_of(h);
    }
    total += reference.size() - offset(p);

    std::string out;
    out.reserve(total);
    p = 0;
    for (const Hunk& h : hunks) {
        const std::size_t from = offset(p);
        out.append(reference.substr(from, offset(std::min(h.start, n)) - from));
        for (const std::string& line : h.lines) out.append(line);
        p = end_of(h);
    }
    out.append(reference.substr(offset(p)));
    return out;
}

} // namespace twk
