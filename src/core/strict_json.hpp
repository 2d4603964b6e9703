// A strict reading of JSON documents for the files the program trusts nothing of. One pull
// reader holds every rule: the input is raw bytes (a byte-order mark is no white space),
// strings are RFC 8259 strings of valid UTF-8 (no raw control characters, no lone surrogates),
// values nest at most json_max_depth deep (the outermost value is depth 1), and nothing but
// white space follows the one value. It reads from memory or from a source a chunk at a time,
// and holds only the open containers and the current token, so a hostile document costs memory
// only in proportion to what was read of it. The document form parse_json_strict is built on
// it and adds the refusal of repeated keys. Pure; any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr std::size_t json_max_depth = 128;

// Reads up to `size` bytes into `buf` and says how many it read, 0 only at the end of the input,
// or gives the source's own error text (a zip entry's CRC error, a failed read).
using JsonSource = std::function<Result<std::size_t>(char* buf, std::size_t size)>;

// What a JsonPull asks of its source at a time.
inline constexpr std::size_t json_chunk_bytes = 64 * 1024;

enum class JsonEvent : u8 {
    ObjectStart,
    ObjectEnd,
    ArrayStart,
    ArrayEnd,
    Key, // text() holds the unescaped key; its value follows
    String,
    Number,
    True,
    False,
    Null,
    End,   // the value is complete and only white space followed it
    Error, // error() tells why; every later call returns Error again
};

// How a number was written. Unsigned: plain decimal digits within 64 bits, the only form a
// count, size or time is read from ("-0", "1.0", "1e3" and 2^64 are not).
enum class JsonNumber : u8 { Unsigned, Negative, Other };

// Reads one JSON value as a stream of events, checking its grammar as it goes, so a caller
// sees only well-formed sequences (a Key always inside an object, every start closed) or
// Error. Bytes in memory must outlive the reader; a source is read only as far as needed, and
// the events and messages do not depend on how it cuts the input.
class JsonPull {
public:
    explicit JsonPull(std::string_view bytes);
    explicit JsonPull(JsonSource source, std::size_t chunk_bytes = json_chunk_bytes);

    JsonEvent next();
    // next(), with a String value (not a key) unescaped straight into `out` instead of text():
    // a record reader fills its field without a copy. `out` is left alone by any other event.
    JsonEvent next(std::string& out);

    // After Key or String: the unescaped text, valid until the next call.
    const std::string& text() const { return text_; }
    // After Number.
    JsonNumber number_kind() const { return number_kind_; }
    u64 unsigned_value() const { return unsigned_; } // Unsigned only
    i64 negative_value() const { return negative_; } // Negative only
    std::string_view number_text() const { return number_text_; }

    // After Error: "{what} at line {l} column {c}", the place where reading stopped (both
    // counted from 1, the column in bytes). A source's failure is its own text, so placed.
    const std::string& error() const { return error_; }

    // Reads past the rest of a value whose first event was `first`, checking its form and
    // keeping nothing of it. False when it is not well formed.
    bool skip(JsonEvent first);

    // Fails the reading with `what` (a caller's rule broken at the current place).
    JsonEvent fail(std::string_view what);

private:
    enum class State : u8 { Value, ObjectFirst, ObjectNext, ArrayFirst, ArrayNext, Colon, Done,
                            Failed };

    JsonEvent value();
    JsonEvent after_value(JsonEvent e);
    JsonEvent key();
    bool read_string(std::string& out);
    JsonEvent read_number();
    JsonEvent literal(std::string_view word, JsonEvent e);
    bool read_hex_unit(char32_t& out);
    void skip_white_space();

    // Whether the input is spent: pos_ is at the end of the window and the source has nothing
    // more (or failed, and the reading with it).
    bool at_end() { return pos_ >= in_.size() && !refill(); }
    bool refill();
    // The next byte without taking it, or -1 at the end.
    int peek() { return at_end() ? -1 : static_cast<unsigned char>(in_[pos_]); }
    std::string place() const;

    static constexpr std::size_t no_number = static_cast<std::size_t>(-1);

    std::string_view in_; // the window: all of the bytes, or the source's last chunk
    std::size_t pos_ = 0; // within the window
    JsonSource source_;   // empty for bytes in memory
    std::unique_ptr<char[]> chunk_;
    std::size_t chunk_bytes_ = 0;
    bool source_done_ = true;
    u64 before_ = 0;          // input bytes before the window
    u64 lines_before_ = 0;    // line feeds before the window
    u64 line_start_ = 0;      // where the line holding the window's first byte begins
    State state_ = State::Value;
    std::vector<bool> open_; // true for an object, false for an array
    std::string text_;
    std::string* string_out_ = nullptr; // where the next String value goes, if not text_
    std::string_view number_text_;       // in the window, or in number_ when cut by its end
    std::string number_;
    std::size_t number_start_ = no_number; // while a number is read: where it starts in the window
    JsonNumber number_kind_ = JsonNumber::Other;
    u64 unsigned_ = 0;
    i64 negative_ = 0;
    std::string error_;
};

// The document, or "not JSON: {}" / "repeated key \"{}\"" when it is not one strict value.
// Numbers keep nlohmann's kinds: Unsigned ones are unsigned, Negative ones signed, the rest
// floats. No object may name a key twice, at any depth.
Result<nlohmann::json> parse_json_strict(std::string_view text);

enum class JsonField { Ok, Missing, WrongType };

// Reads one member of an object into `out`; `out` is left alone unless the result is Ok.
// A u64 member must be a non-negative integer within 64 bits (never a float or a string).
JsonField json_string_field(const nlohmann::json& object, std::string_view key, std::string& out);
JsonField json_u64_field(const nlohmann::json& object, std::string_view key, u64& out);
JsonField json_bool_field(const nlohmann::json& object, std::string_view key, bool& out);

} // namespace twk
