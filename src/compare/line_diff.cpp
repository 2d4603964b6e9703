// Line diff facility: Myers' linear-space middle-snake search over interned lines (after the
// common ends and the lines without a partner are set aside), grouped into operations, and
// patience word matching inside a replaced block.
#include "compare/line_diff.hpp"

#include "base/utf8.hpp"
#include "platform/clock.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace twk {

namespace {

using Index = std::ptrdiff_t;

// Beyond every diagonal value; a quarter of the range, so one step more cannot overflow.
constexpr Index far_low = std::numeric_limits<Index>::min() / 4;
constexpr Index far_high = std::numeric_limits<Index>::max() / 4;

// Where a box is cut in two, and whether each half must then be searched exactly.
struct Split {
    Index x = 0;
    Index y = 0;
    bool lo_exact = true;
    bool hi_exact = true;
};

// Finds an alignment of a[] and b[] and marks, in a_changed and b_changed, the elements it
// leaves unmatched. Elements already marked are never cleared, so one Aligner serves many boxes
// of the same two arrays.
class Aligner {
public:
    Aligner(const std::vector<u32>& a, const std::vector<u32>& b, std::vector<u8>& a_changed,
            std::vector<u8>& b_changed, std::optional<DiffBound> bound, double deadline)
        : a_(a), b_(b), a_changed_(a_changed), b_changed_(b_changed),
          max_rounds_(bound ? std::max<u64>(bound->rounds, 1) : 0),
          max_steps_(bound ? std::max<u64>(bound->steps, 1) : 0), deadline_(deadline),
          timed_(std::isfinite(deadline)), offset_(static_cast<Index>(b.size()) + 1),
          // Left uninitialised: a search writes each diagonal before it reads it, and most
          // searches touch only the pages around the middle diagonals.
          fwd_(new Index[a.size() + b.size() + 3]), bwd_(new Index[a.size() + b.size() + 3]) {}

    // Aligns a[xoff, xlim) with b[yoff, ylim). After the deadline has passed or the steps are
    // spent, this box and every box still waiting count as changed but for their common ends.
    void align(Index xoff, Index xlim, Index yoff, Index ylim) {
        struct Box {
            Index xoff, xlim, yoff, ylim;
            bool exact;
        };
        std::vector<Box> todo{{xoff, xlim, yoff, ylim, max_rounds_ == 0}};
        while (!todo.empty()) {
            Box box = todo.back();
            todo.pop_back();
            // The common ends cost one look per line, and every line is trimmed at most once
            // over the whole alignment, so they are matched even once the search has stopped.
            while (box.xoff < box.xlim && box.yoff < box.ylim &&
                   a_[at(box.xoff)] == b_[at(box.yoff)])
                ++box.xoff, ++box.yoff;
            while (box.xoff < box.xlim && box.yoff < box.ylim &&
                   a_[at(box.xlim - 1)] == b_[at(box.ylim - 1)])
                --box.xlim, --box.ylim;
            if (expired_ || box.xoff == box.xlim || box.yoff == box.ylim) {
                mark(box.xoff, box.xlim, box.yoff, box.ylim);
                continue;
            }
            std::optional<Split> split = middle(box.xoff, box.xlim, box.yoff, box.ylim, box.exact);
            if (split && is_corner(*split, box.xoff, box.xlim, box.yoff, box.ylim)) {
                // A cut at a corner would hand the whole box on again; the exact search never
                // cuts there once both ends differ.
                split = middle(box.xoff, box.xlim, box.yoff, box.ylim, true);
            }
            if (!split) {
                expired_ = true;
                mark(box.xoff, box.xlim, box.yoff, box.ylim);
                continue;
            }
            todo.push_back({split->x, box.xlim, split->y, box.ylim, box.exact || split->hi_exact});
            todo.push_back({box.xoff, split->x, box.yoff, split->y, box.exact || split->lo_exact});
        }
    }

    bool expired() const { return expired_; }
    u64 steps() const { return steps_; }

private:
    static std::size_t at(Index i) { return static_cast<std::size_t>(i); }
    Index& fwd(Index k) { return fwd_[at(k + offset_)]; }
    Index& bwd(Index k) { return bwd_[at(k + offset_)]; }

    static bool is_corner(const Split& s, Index xoff, Index xlim, Index yoff, Index ylim) {
        return (s.x == xoff && s.y == yoff) || (s.x == xlim && s.y == ylim);
    }

    void mark(Index xoff, Index xlim, Index yoff, Index ylim) {
        for (Index x = xoff; x < xlim; ++x) a_changed_[at(x)] = 1;
        for (Index y = yoff; y < ylim; ++y) b_changed_[at(y)] = 1;
    }

    // The middle snake of a box whose first and last elements differ on the two sides:
    // diagonal k holds the points with x - y == k; the forward search keeps, per diagonal, the
    // furthest x that `round` edits reach from the top-left corner, the backward search the
    // smallest x reached from the bottom-right corner. Nothing once the deadline has passed or
    // the steps are spent; they are looked at once a round, so a search ends at most a round
    // past its budget.
    std::optional<Split> middle(Index xoff, Index xlim, Index yoff, Index ylim, bool exact) {
        const Index kmin = xoff - ylim, kmax = xlim - yoff;
        const Index fmid = xoff - yoff, bmid = xlim - ylim;
        Index flo = fmid, fhi = fmid, blo = bmid, bhi = bmid;
        const bool odd = ((fmid - bmid) & 1) != 0;
        fwd(fmid) = xoff;
        bwd(bmid) = xlim;
        for (u64 round = 1;; ++round) {
            if (timed_ && platform::monotonic_seconds() >= deadline_) return std::nullopt;
            if (max_steps_ != 0 && steps_ >= max_steps_) return std::nullopt;

            // One more edit forward; diagonals outside the box drop out with their parity kept.
            if (flo > kmin)
                fwd(--flo - 1) = far_low;
            else
                ++flo;
            if (fhi < kmax)
                fwd(++fhi + 1) = far_low;
            else
                --fhi;
            for (Index k = fhi; k >= flo; k -= 2) {
                // Right from diagonal k-1 or down from k+1, whichever gets further, kept inside
                // the box: a path at the box's edge goes on along that edge.
                Index x = std::max(fwd(k - 1) + 1, fwd(k + 1));
                if (x > xlim) x = xlim;
                if (x - k > ylim) x = ylim + k;
                Index y = x - k;
                const Index from = x;
                while (x < xlim && y < ylim && a_[at(x)] == b_[at(y)]) ++x, ++y;
                steps_ += 1 + static_cast<u64>(x - from);
                fwd(k) = x;
                if (odd && k >= blo && k <= bhi && bwd(k) <= x) return Split{x, y, true, true};
            }

            // One more edit backward.
            if (blo > kmin)
                bwd(--blo - 1) = far_high;
            else
                ++blo;
            if (bhi < kmax)
                bwd(++bhi + 1) = far_high;
            else
                --bhi;
            for (Index k = bhi; k >= blo; k -= 2) {
                Index x = std::min(bwd(k - 1), bwd(k + 1) - 1);
                if (x < xoff) x = xoff;
                if (x - k < yoff) x = yoff + k;
                Index y = x - k;
                const Index from = x;
                while (x > xoff && y > yoff && a_[at(x - 1)] == b_[at(y - 1)]) --x, --y;
                steps_ += 1 + static_cast<u64>(from - x);
                bwd(k) = x;
                if (!odd && k >= flo && k <= fhi && x <= fwd(k)) return Split{x, y, true, true};
            }

            if (exact || round < max_rounds_) continue;

            // Too costly to find the true middle: cut where one search got furthest. The part
            // behind that point is reached within `round` edits, so it is cheap to search
            // exactly; the rest is searched with the bound again.
            Index f_sum = -1, f_x = xoff;
            for (Index k = fhi; k >= flo; k -= 2) {
                Index x = fwd(k);
                if (2 * x - k > f_sum) f_sum = 2 * x - k, f_x = x;
            }
            Index b_sum = far_high, b_x = xlim;
            for (Index k = bhi; k >= blo; k -= 2) {
                Index x = bwd(k);
                if (2 * x - k < b_sum) b_sum = 2 * x - k, b_x = x;
            }
            if ((xlim + ylim) - b_sum < f_sum - (xoff + yoff))
                return Split{f_x, f_sum - f_x, true, false};
            return Split{b_x, b_sum - b_x, false, true};
        }
    }

    const std::vector<u32>& a_;
    const std::vector<u32>& b_;
    std::vector<u8>& a_changed_;
    std::vector<u8>& b_changed_;
    u64 max_rounds_; // 0: no bound
    u64 max_steps_;  // 0: no bound
    u64 steps_ = 0;
    double deadline_;
    bool timed_;
    bool expired_ = false;
    Index offset_;
    std::unique_ptr<Index[]> fwd_;
    std::unique_ptr<Index[]> bwd_;
};

// Operations from the changed marks of both sides: unchanged elements pair up in order.
std::vector<DiffOp> group_ops(const std::vector<u8>& a_changed, const std::vector<u8>& b_changed) {
    const std::size_t n = a_changed.size(), m = b_changed.size();
    // Every operation but an equal one starts a run of changed lines on at least one side, and
    // equal ones lie between the others: reserving for that many spares the copies of a growing
    // list, which for a text of a million short lines would touch twice its final memory.
    auto runs = [](const std::vector<u8>& changed) {
        std::size_t count = 0;
        u8 before = 0;
        for (u8 c : changed) {
            count += c & ~before & 1;
            before = c;
        }
        return count;
    };
    std::vector<DiffOp> ops;
    ops.reserve(2 * (runs(a_changed) + runs(b_changed)) + 1);
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        std::size_t si = i, sj = j;
        if (i < n && j < m && !a_changed[i] && !b_changed[j]) {
            while (i < n && j < m && !a_changed[i] && !b_changed[j]) ++i, ++j;
            ops.push_back({DiffTag::Equal, si, i - si, sj, j - sj});
            continue;
        }
        while (i < n && a_changed[i]) ++i;
        while (j < m && b_changed[j]) ++j;
        if (i == si && j == sj) {
            assert(false && "an alignment left unmatched lines on one side only");
            break;
        }
        DiffTag tag = i == si ? DiffTag::Insert : j == sj ? DiffTag::Delete : DiffTag::Replace;
        ops.push_back({tag, si, i - si, sj, j - sj});
    }
    return ops;
}

// A hash of a short text: lines and words are mostly a few bytes, so the short cases read the
// bytes in at most two overlapping loads and never loop. Not keyed: only equality follows
// from it, never a result.
inline u64 mix(u64 a, u64 b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<u64>(r) ^ static_cast<u64>(r >> 64);
}

inline u64 load8(const char* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline u64 load4(const char* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

u64 text_hash(std::string_view s) {
    constexpr u64 k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull,
                  k2 = 0x8ebc6af09c88c6e3ull;
    const char* p = s.data();
    const std::size_t n = s.size();
    u64 a = 0, b = 0;
    if (n <= 16) {
        if (n >= 4) {
            // Two loads of 4 (or 8) bytes from each end cover every byte.
            const std::size_t far = (n >> 3) << 2;
            a = (load4(p) << 32) | load4(p + far);
            b = (load4(p + n - 4) << 32) | load4(p + n - 4 - far);
        } else if (n > 0) {
            a = (static_cast<u64>(static_cast<u8>(p[0])) << 16) |
                (static_cast<u64>(static_cast<u8>(p[n >> 1])) << 8) | static_cast<u8>(p[n - 1]);
        }
    } else {
        u64 seed = k0;
        std::size_t i = 0;
        for (; i + 16 < n; i += 16) seed = mix(load8(p + i) ^ k1, load8(p + i + 8) ^ seed);
        a = load8(p + n - 16) ^ seed;
        b = load8(p + n - 8);
    }
    return mix(k1 ^ n, mix(a ^ k1, b ^ k2));
}

// Interns texts (lines or words) as small integers: an open-addressing table of 8-byte slots,
// each the upper half of a text's hash beside its id, and one representative text per id
// (ids count below 2^32: two texts held in memory have fewer lines), so a 2 MiB text costs one
// pass, no allocation per line, and a look at the text itself only when the hashes agree.
//
// The table is sized for `expected` distinct texts from the start, but taken zeroed from the
// system and the representatives only reserved: pages no id lands on are never touched, so a
// text of a few repeated lines pays for a few pages, and a text of unique lines never pays for
// the copies of a growing table.
class Interner {
public:
    explicit Interner(std::size_t expected) {
        std::size_t cap = 16;
        while (3 * cap < 4 * expected) cap *= 2;
        allocate(cap);
        first_.reserve(expected);
    }
    u32 id(std::string_view k) {
        if (4 * (first_.size() + 1) > 3 * (mask_ + 1)) grow(); // at most three quarters full
        const u64 h = text_hash(k);
        const u64 tag = h & ~u64{0xffffffff};
        for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
            const u64 v = slots_[i];
            if (v == 0) {
                first_.push_back(k);
                slots_[i] = tag | first_.size();
                return static_cast<u32>(first_.size() - 1);
            }
            const u32 id = static_cast<u32>(v) - 1;
            if ((v & ~u64{0xffffffff}) == tag && first_[id] == k) return id;
        }
    }
    std::size_t size() const { return first_.size(); }

private:
    struct Free {
        void operator()(u64* p) const { std::free(p); }
    };

    void allocate(std::size_t cap) {
        slots_.reset(static_cast<u64*>(std::calloc(cap, sizeof(u64))));
        if (!slots_) throw std::bad_alloc();
        mask_ = cap - 1;
    }

    void grow() {
        std::unique_ptr<u64[], Free> old = std::move(slots_);
        const std::size_t old_cap = mask_ + 1;
        allocate(old_cap * 2);
        for (std::size_t s = 0; s < old_cap; ++s) {
            const u64 v = old[s];
            if (v == 0) continue;
            std::size_t i = static_cast<std::size_t>(text_hash(first_[static_cast<u32>(v) - 1])) & mask_;
            while (slots_[i] != 0) i = (i + 1) & mask_;
            slots_[i] = v;
        }
    }

    std::unique_ptr<u64[], Free> slots_; // 0: empty, else the hash's upper half | id + 1
    std::size_t mask_ = 0;
    std::vector<std::string_view> first_; // the first text of each id
};

// The patience method over two word lists: words that occur exactly once in both parts of a
// region anchor the match (their longest common order), the gaps between anchors are matched
// the same way, and a region without such words falls back to the Myers search.
class PatienceMatcher {
public:
    PatienceMatcher(const std::vector<u32>& a, const std::vector<u32>& b, std::size_t id_count,
                    std::vector<u8>& a_changed, std::vector<u8>& b_changed, double deadline)
        : a_(a), b_(b), a_changed_(a_changed), b_changed_(b_changed), deadline_(deadline),
          myers_(a, b, a_changed, b_changed, std::nullopt, deadline), seen_(id_count, 0),
          count_a_(id_count), count_b_(id_count), pos_b_(id_count) {}

    void run() {
        struct Region {
            std::size_t alo, ahi, blo, bhi;
        };
        std::vector<Region> todo{{0, a_.size(), 0, b_.size()}};
        while (!todo.empty()) {
            Region r = todo.back();
            todo.pop_back();
            if (!expired_) {
                while (r.alo < r.ahi && r.blo < r.bhi && a_[r.alo] == b_[r.blo]) ++r.alo, ++r.blo;
                while (r.alo < r.ahi && r.blo < r.bhi && a_[r.ahi - 1] == b_[r.bhi - 1])
                    --r.ahi, --r.bhi;
                if (r.alo < r.ahi && r.blo < r.bhi && platform::monotonic_seconds() >= deadline_)
                    expired_ = true;
            }
            if (expired_ || r.alo == r.ahi || r.blo == r.bhi) {
                for (std::size_t x = r.alo; x < r.ahi; ++x) a_changed_[x] = 1;
                for (std::size_t y = r.blo; y < r.bhi; ++y) b_changed_[y] = 1;
                continue;
            }
            std::vector<std::pair<std::size_t, std::size_t>> anchors =
                unique_anchors(r.alo, r.ahi, r.blo, r.bhi);
            if (anchors.empty()) {
                myers_.align(static_cast<Index>(r.alo), static_cast<Index>(r.ahi),
                             static_cast<Index>(r.blo), static_cast<Index>(r.bhi));
                if (myers_.expired()) expired_ = true;
                continue;
            }
            std::size_t x = r.alo, y = r.blo;
            for (auto [ax, by] : anchors) {
                todo.push_back({x, ax, y, by});
                x = ax + 1;
                y = by + 1;
            }
            todo.push_back({x, r.ahi, y, r.bhi});
        }
    }

private:
    // The words unique on both sides of the region, as (old position, new position) pairs,
    // reduced to the longest run that is increasing on both sides.
    std::vector<std::pair<std::size_t, std::size_t>>
    unique_anchors(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        ++generation_;
        auto touch = [&](u32 id) {
            if (seen_[id] != generation_) {
                seen_[id] = generation_;
                count_a_[id] = 0;
                count_b_[id] = 0;
            }
        };
        for (std::size_t x = alo; x < ahi; ++x) touch(a_[x]), ++count_a_[a_[x]];
        for (std::size_t y = blo; y < bhi; ++y) {
            touch(b_[y]);
            ++count_b_[b_[y]];
            pos_b_[b_[y]] = y;
        }
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t x = alo; x < ahi; ++x) {
            u32 id = a_[x];
            if (count_a_[id] == 1 && count_b_[id] == 1) pairs.emplace_back(x, pos_b_[id]);
        }
        if (pairs.empty()) return pairs;

        // Patience sorting: piles keep the smallest new position ending an increasing run of
        // each length, with a link back to the element before it.
        std::vector<std::size_t> pile_top; // index into pairs
        std::vector<std::size_t> back(pairs.size(), SIZE_MAX);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            auto it =
                std::lower_bound(pile_top.begin(), pile_top.end(), pairs[i].second,
                                 [&](std::size_t p, std::size_t v) { return pairs[p].second < v; });
            if (it != pile_top.begin()) back[i] = *(it - 1);
            if (it == pile_top.end())
                pile_top.push_back(i);
            else
                *it = i;
        }
        std::vector<std::pair<std::size_t, std::size_t>> run;
        for (std::size_t i = pile_top.back(); i != SIZE_MAX; i = back[i]) run.push_back(pairs[i]);
        std::reverse(run.begin(), run.end());
        return run;
    }

    const std::vector<u32>& a_;
    const std::vector<u32>& b_;
    std::vector<u8>& a_changed_;
    std::vector<u8>& b_changed_;
    double deadline_;
    bool expired_ = false;
    Aligner myers_;
    u32 generation_ = 0;
    std::vector<u32> seen_;
    std::vector<u32> count_a_;
    std::vector<u32> count_b_;
    std::vector<std::size_t> pos_b_;
};

// The words of one line: maximal runs of white space and of other characters.
void split_words(std::string_view line, std::vector<std::string_view>& out) {
    std::size_t start = 0, i = 0;
    bool space = false;
    while (i < line.size()) {
        std::size_t at = i;
        bool s = u_isUWhiteSpace(static_cast<UChar32>(next_scalar(line, i)));
        if (at > start && s != space) {
            out.push_back(line.substr(start, at - start));
            start = at;
        }
        space = s;
    }
    if (i > start) out.push_back(line.substr(start, i - start));
}

// The words of a block of lines, with where each line's words begin (one entry more than lines).
struct BlockWords {
    std::vector<std::string_view> words;
    std::vector<std::size_t> line_start;
};

BlockWords block_words(const LineList& lines, std::size_t start, std::size_t len) {
    BlockWords w;
    w.line_start.reserve(len + 1);
    for (std::size_t l = 0; l < len; ++l) {
        w.line_start.push_back(w.words.size());
        split_words(lines[start + l], w.words);
    }
    w.line_start.push_back(w.words.size());
    return w;
}

// The pieces of one line: its words, neighbours of equal emphasis joined.
std::vector<InlinePiece> line_pieces(const BlockWords& w, const std::vector<u8>& changed,
                                     std::size_t line) {
    std::vector<InlinePiece> pieces;
    for (std::size_t i = w.line_start[line]; i < w.line_start[line + 1]; ++i) {
        bool emph = changed[i] != 0;
        std::string_view word = w.words[i];
        if (!pieces.empty() && pieces.back().emphasized == emph) {
            std::string_view& last = pieces.back().text;
            last = std::string_view(last.data(), last.size() + word.size()); // words are adjacent
        } else {
            pieces.push_back({emph, word});
        }
    }
    return pieces;
}

} // namespace

namespace {

template <class End>
void cut_lines(std::string_view text, LineEnds line_ends, std::vector<End>& ends) {
    // One pass over the bytes: texts of very short lines (blank ones, single letters) are the
    // ones with the most lines, and a call per line would cost more than the bytes.
    ends.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    const char* const begin = text.data();
    const std::size_t n = text.size();
    if (line_ends == LineEnds::NewlineOnly) {
        for (std::size_t i = 0; i < n; ++i)
            if (begin[i] == '\n') ends.push_back(static_cast<End>(i + 1));
        if (ends.empty() || ends.back() != n) ends.push_back(static_cast<End>(n));
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const char c = begin[i];
        if (c == '\n') {
            ends.push_back(static_cast<End>(i + 1));
        } else if (c == '\r') {
            if (i + 1 < n && begin[i + 1] == '\n') ++i;
            ends.push_back(static_cast<End>(i + 1));
        }
    }
    if (ends.empty() || ends.back() != n) ends.push_back(static_cast<End>(n));
}

} // namespace

LineList::LineList(std::string_view text, LineEnds ends) : text_(text) {
    if (text.empty()) return;
    if (text.size() <= std::numeric_limits<u32>::max())
        cut_lines(text, ends, ends_);
    else
        cut_lines(text, ends, wide_ends_);
}

std::vector<DiffOp> diff_line_ops(const LineList& old_lines, const LineList& new_lines,
                                  std::optional<DiffBound> bound, u64* steps) {
    const std::size_t n = old_lines.size(), m = new_lines.size();
    std::vector<u8> a_changed(n, 0), b_changed(m, 0);

    // The common ends need no search and no interning.
    std::size_t pre = 0;
    while (pre < n && pre < m && old_lines[pre] == new_lines[pre]) ++pre;
    std::size_t suf = 0;
    while (suf < n - pre && suf < m - pre && old_lines[n - 1 - suf] == new_lines[m - 1 - suf])
        ++suf;

    // Memory is what a text of a million short lines costs most (each page is touched for the
    // first time), so every per-line array here is written once, in one pass, and none is kept
    // that the marks can stand for.
    Interner interner(n + m - 2 * pre - 2 * suf);
    std::vector<u32> a_ids, b_ids;
    a_ids.reserve(n - pre - suf);
    b_ids.reserve(m - pre - suf);
    for (std::size_t i = pre; i < n - suf; ++i) a_ids.push_back(interner.id(old_lines[i]));
    for (std::size_t j = pre; j < m - suf; ++j) b_ids.push_back(interner.id(new_lines[j]));

    // A line that the other side lacks can never be matched: mark it changed and leave it out
    // of the search, which keeps the result minimal and shrinks the search, often to nothing
    // (edited lines are mostly unique). The kept ids move to the front of their own arrays; the
    // k-th kept one is the k-th line left unmarked.
    std::vector<u8> sides(interner.size(), 0); // bit 1: on the old side, bit 2: on the new side
    for (u32 id : a_ids) sides[id] |= 1;
    for (u32 id : b_ids) sides[id] |= 2;
    auto keep = [&](std::vector<u32>& ids, u8 other, std::vector<u8>& changed) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (sides[ids[i]] & other)
                ids[kept++] = ids[i];
            else
                changed[pre + i] = 1;
        }
        const std::size_t lines = ids.size();
        ids.resize(kept);
        return lines;
    };
    const std::size_t a_lines = keep(a_ids, 2, a_changed);
    const std::size_t b_lines = keep(b_ids, 1, b_changed);

    std::vector<u8> a_kept_changed(a_ids.size(), 0), b_kept_changed(b_ids.size(), 0);
    Aligner aligner(a_ids, b_ids, a_kept_changed, b_kept_changed, bound,
                    std::numeric_limits<double>::infinity());
    aligner.align(0, static_cast<Index>(a_ids.size()), 0, static_cast<Index>(b_ids.size()));
    if (steps) *steps = aligner.steps();
    auto mark_back = [&](std::vector<u8>& changed, const std::vector<u8>& kept_changed,
                         std::size_t lines) {
        std::size_t k = 0;
        for (std::size_t i = pre; i < pre + lines; ++i) {
            if (changed[i]) continue; // set aside above, never searched
            if (kept_changed[k++]) changed[i] = 1;
        }
    };
    mark_back(a_changed, a_kept_changed, a_lines);
    mark_back(b_changed, b_kept_changed, b_lines);
    return group_ops(a_changed, b_changed);
}

LineDiff diff_lines(std::string_view old_text, std::string_view new_text,
                    std::optional<DiffBound> bound) {
    LineDiff d{LineList(old_text), LineList(new_text), {}, 0};
    d.ops = diff_line_ops(d.old_lines, d.new_lines, bound, &d.steps);
    return d;
}

std::vector<InlineChange> inline_changes(const LineDiff& diff, const DiffOp& op, double deadline) {
    std::vector<InlineChange> out;
    auto plain_old = [&](ChangeTag tag) {
        for (std::size_t i = 0; i < op.old_len; ++i) {
            std::size_t o = op.old_start + i;
            std::optional<std::size_t> n;
            if (tag == ChangeTag::Equal) n = op.new_start + i;
            out.push_back({tag, o, n, {{false, diff.old_lines[o]}}});
        }
    };
    auto plain_new = [&] {
        for (std::size_t j = 0; j < op.new_len; ++j) {
            std::size_t n = op.new_start + j;
            out.push_back({ChangeTag::Insert, std::nullopt, n, {{false, diff.new_lines[n]}}});
        }
    };
    switch (op.tag) {
    case DiffTag::Equal:
        plain_old(ChangeTag::Equal);
        return out;
    case DiffTag::Delete:
        plain_old(ChangeTag::Delete);
        return out;
    case DiffTag::Insert:
        plain_new();
        return out;
    case DiffTag::Replace:
        break;
    }

    const std::size_t small = std::min(op.old_len, op.new_len);
    if (4 * small < op.old_len + op.new_len) { // lopsided: 2 * small / total < 0.5
        plain_old(ChangeTag::Delete);
        plain_new();
        return out;
    }

    BlockWords old_words = block_words(diff.old_lines, op.old_start, op.old_len);
    BlockWords new_words = block_words(diff.new_lines, op.new_start, op.new_len);
    const std::size_t na = old_words.words.size(), nb = new_words.words.size();
    Interner interner(na + nb);
    std::vector<u32> a(na), b(nb);
    for (std::size_t i = 0; i < na; ++i) a[i] = interner.id(old_words.words[i]);
    for (std::size_t j = 0; j < nb; ++j) b[j] = interner.id(new_words.words[j]);
    std::vector<u8> a_changed(a.size(), 0), b_changed(b.size(), 0);
    PatienceMatcher(a, b, interner.size(), a_changed, b_changed, deadline).run();

    std::size_t matched =
        static_cast<std::size_t>(std::count(a_changed.begin(), a_changed.end(), 0));
    if (4 * matched < a.size() + b.size()) { // poor match: 2 * matched / all words < 0.5
        plain_old(ChangeTag::Delete);
        plain_new();
        return out;
    }
    for (std::size_t i = 0; i < op.old_len; ++i)
        out.push_back({ChangeTag::Delete, op.old_start + i, std::nullopt,
                       line_pieces(old_words, a_changed, i)});
    for (std::size_t j = 0; j < op.new_len; ++j)
        out.push_back({ChangeTag::Insert, std::nullopt, op.new_start + j,
                       line_pieces(new_words, b_changed, j)});
    return out;
}

} // namespace twk
