// A strict reading of JSON documents for the files the program trusts nothing of. One pull
// reader holds every rule: the input is raw bytes (a byte-order mark is no white space),
// strings are RFC 8259 strings of valid UTF-8 (no raw control characters, no lone surrogates),
// values nest at most json_max_depth deep (the outermost value is depth 1), and nothing but
// white space follows the one value. The document form parse_json_strict is built on it and
// adds the refusal of repeated keys. Pure; any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr std::size_t json_max_depth = 128;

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
// Error. The input must outlive the reader.
class JsonPull {
public:
    explicit JsonPull(std::string_view bytes);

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

    // After Error: "{what} at byte {offset}".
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
    void skip_white_space();

    std::string_view in_;
    std::size_t pos_ = 0;
    State state_ = State::Value;
    std::vector<bool> open_; // true for an object, false for an array
    std::string text_;
    std::string* string_out_ = nullptr; // where the next String value goes, if not text_
    std::string_view number_text_;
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
