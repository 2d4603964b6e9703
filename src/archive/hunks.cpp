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
        // Equal runs need no hunk: HunkApplier copies the reference lines between hunks by itself.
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

HunkApplier::HunkApplier(std::string_view reference, u64 limit)
    : reference_(reference), lines_(reference, LineEnds::NewlineOnly), n_(lines_.size()),
      limit_(limit) {}

// Where reference line i begins; the end of the text for i == n.
std::size_t HunkApplier::offset(u64 i) const {
    return i >= n_ ? reference_.size()
                   : static_cast<std::size_t>(lines_[static_cast<std::size_t>(i)].data() -
                                              reference_.data());
}

bool HunkApplier::append(std::string_view piece) {
    // out_ never grows past limit_, so this subtraction cannot wrap, as adding the two sizes
    // could. With a limit of 10 and 7 bytes held, a piece of 3 fits and one of 4 is refused whole.
    if (piece.size() > limit_ - out_.size()) return false;
    out_.append(piece);
    return true;
}

bool HunkApplier::add(const Hunk& h) {
    // p_ is the first reference line not yet copied or removed. A hunk may start right at it; an
    // earlier start sets failed_, and the negated assignment returns false.
    if (failed_ || h.start < p_) return !(failed_ = true);
    const std::size_t from = offset(p_);
    if (!append(reference_.substr(from, offset(std::min(h.start, n_)) - from))) return !(failed_ = true);
    for (const std::string& line : h.lines)
        if (!append(line)) return !(failed_ = true);
    // The test comes before the sum, which could wrap and move p_ backwards. With n_ = 10, start 8
    // and len 5 give 10.
    p_ = h.len > std::numeric_limits<u64>::max() - h.start ? n_ : std::min<u64>(h.start + h.len, n_);
    return true;
}

std::optional<std::string> HunkApplier::finish() {
    if (failed_ || !append(reference_.substr(offset(p_)))) return std::nullopt;
    // Moves the text out, so finish is for one call, after the last add.
    return std::move(out_);
}

std::optional<std::string> apply_hunks(std::string_view reference, const std::vector<Hunk>& hunks) {
    // With the largest limit, in practice only a hunk out of order makes this fail.
    HunkApplier applier(reference, std::numeric_limits<u64>::max());
    for (const Hunk& h : hunks)
        if (!applier.add(h)) return std::nullopt;
    return applier.finish();
}

} // namespace twk
