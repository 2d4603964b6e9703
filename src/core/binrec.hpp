// binrec: the one binary encoding of every ".bin" file. A file holds one record with no header:
// little-endian fixed-width integers, 1-byte booleans and option tags, u64 length prefixes for
// texts, lists and maps, fields back to back in declaration order. A file that does not decode
// counts as absent. Plain values; any thread.
#pragma once

#include "base/types.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace twk::binrec {

enum class BinError : u8 {
    UnexpectedEnd,
    InvalidBool,
    InvalidTag,
    InvalidUtf8,
    TooDeep,
    InvalidName, // a stored name that no directory entry can have
    Stopped,     // the input could not be read further, or its reader was told to stop
};

// The record or why it did not decode. Callers treat any error as "absent".
template <class T> class Decoded {
public:
    Decoded(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Decoded(BinError error) : v_(std::in_place_index<1>, error) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    BinError error() const { return std::get<1>(v_); }
    std::optional<T> take() && {
        if (!ok()) return std::nullopt;
        return std::get<0>(std::move(v_));
    }

private:
    std::variant<T, BinError> v_;
};

// Counts the bytes a record takes; same interface as Writer, so one field list serves both.
class Sizer {
public:
    void put_u8(u8) { size += 1; }
    void put_bool(bool) { size += 1; }
    void put_u64(u64) { size += 8; }
    void put_f32(float) { size += 4; }
    void put_text(std::string_view s) { size += 8 + s.size(); }
    void put_tag(bool) { size += 1; }
    std::size_t size = 0;
};

class Writer {
public:
    explicit Writer(u8* out) : p_(out) {}
    void put_u8(u8 v) { *p_++ = v; }
    void put_bool(bool v) { *p_++ = v ? 1 : 0; }
    void put_u64(u64 v) {
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        std::memcpy(p_, &v, 8);
        p_ += 8;
    }
    void put_f32(float f) {
        u32 v = std::bit_cast<u32>(f);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
        std::memcpy(p_, &v, 4);
        p_ += 4;
    }
    void put_text(std::string_view s) {
        put_u64(s.size());
        if (!s.empty()) std::memcpy(p_, s.data(), s.size());
        p_ += s.size();
    }
    void put_tag(bool present) { put_u8(present ? 1 : 0); }

private:
    u8* p_;
};

// Writer's interface over a fixed buffer that is handed to `sink` each time it fills up (and by
// flush), so a record of any size is encoded in a bounded amount of memory. The pieces joined
// are the bytes Writer would have made.
class PieceWriter {
public:
    using Sink = std::function<void(std::span<const u8>)>;
    explicit PieceWriter(Sink sink, std::size_t buffer_bytes = std::size_t{1} << 20)
        : sink_(std::move(sink)), buffer_(std::max<std::size_t>(buffer_bytes, 16)) {}
    void put_u8(u8 v) { room(1).put_u8(v); }
    void put_bool(bool v) { room(1).put_bool(v); }
    void put_u64(u64 v) { room(8).put_u64(v); }
    void put_f32(float f) { room(4).put_f32(f); }
    void put_text(std::string_view s) {
        put_u64(s.size());
        while (!s.empty()) {
            if (used_ == buffer_.size()) flush();
            const std::size_t n = std::min(s.size(), buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, s.data(), n);
            used_ += n;
            s.remove_prefix(n);
        }
    }
    void put_tag(bool present) { put_u8(present ? 1 : 0); }
    // Hands over what the buffer holds.
    void flush() {
        if (used_ > 0) sink_(std::span<const u8>(buffer_.data(), used_));
        used_ = 0;
    }

private:
    // A Writer at the end of the buffer, with room for `n` bytes; it advances past them.
    Writer room(std::size_t n) {
        if (buffer_.size() - used_ < n) flush();
        Writer w(buffer_.data() + used_);
        used_ += n;
        return w;
    }

    Sink sink_;
    std::vector<u8> buffer_;
    std::size_t used_ = 0;
};

// Encodes with exactly one allocation: `fields(w)` is called once with a Sizer, then once with
// a Writer into a buffer of the measured size.
template <class Fields> std::vector<u8> encode_record(Fields&& fields) {
    Sizer sizer;
    fields(sizer);
    std::vector<u8> out(sizer.size);
    Writer w(out.data());
    fields(w);
    return out;
}

// Fills `out` from where the previous call ended and returns how many bytes it put there (0:
// the input ended early), or nothing when it cannot read or must stop (a cancelled load).
using ReadMore = std::function<std::optional<std::size_t>(std::span<u8> out)>;

// Reads from the front of one in-memory buffer, or of an input of known length taken a block
// at a time, so that only as much is read as the record takes (a file with a short record and a
// long tail is read no further than a block past the record). Errors are sticky: after the
// first failure every read returns a default value, and error() tells the first failure.
class Reader {
public:
    explicit Reader(std::span<const u8> bytes) : p_(bytes.data()), left_(bytes.size()) {}
    // `total` bytes from `more`, kept `block` bytes at a time (more for a longer text).
    Reader(u64 total, ReadMore more, std::size_t block = std::size_t{1} << 20)
        : p_(nullptr), left_(0), unread_(total), more_(std::move(more)), block_(block) {}
    bool ok() const { return !error_; }
    std::optional<BinError> error() const { return error_; }
    void fail(BinError e) {
        if (!error_) error_ = e;
        left_ = 0;
        unread_ = 0;
    }
    // Bytes of the input not yet consumed, read or not.
    u64 remaining() const { return left_ + unread_; }
    u8 get_u8();
    bool get_bool();
    u64 get_u64();
    float get_f32();
    std::string get_text();
    // An option tag: false absent, true present; any other byte fails.
    bool get_tag();
    // A list or map count. Every element takes at least `min_element_bytes` of input, so a count
    // the rest of the input cannot hold fails at once, before anything is reserved.
    // `owed_bytes` is what elements announced by earlier counts and not yet begun still need:
    // nested lists pass it, so the counts of all open lists together fit the input, and what a
    // whole decode reserves stays proportional to the input's length.
    u64 get_count(std::size_t min_element_bytes, u64 owed_bytes = 0);

    // A text of at most `limit` bytes; a longer one fails as `too_long` before anything is
    // allocated or read for it.
    std::string get_text(std::size_t limit, BinError too_long);

private:
    const u8* take(std::size_t n);
    bool fill(std::size_t n);
    const u8* p_;
    std::size_t left_; // bytes at p_
    u64 unread_ = 0;   // bytes `more_` still owes
    ReadMore more_;
    std::size_t block_ = 0;
    std::vector<u8> buffer_;
    std::optional<BinError> error_;
};

// Room to reserve up front for a decoded list: never more than 1 MiB before the data proves
// it is there.
template <class T> std::size_t reserve_hint(u64 count) {
    constexpr u64 cap = (u64{1} << 20) / sizeof(T);
    return static_cast<std::size_t>(std::min(count, cap));
}

} // namespace twk::binrec
