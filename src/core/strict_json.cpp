// Strict JSON: a pull reader of our own, because the rules that matter here are the ones the
// usual parsers bend (nlohmann's skips a byte-order mark, nests without bound and merges
// repeated keys), and because record readers want to take values one at a time and skip the
// ones they do not know without building them.
#include "core/strict_json.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace twk {

namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight bytes at once: true when any of them is a quote, a backslash or a control character,
// the bytes that end a plain run of a string. Exact: no such byte is ever missed.
bool ends_plain_run(u64 w) {
    constexpr u64 ones = 0x0101010101010101ull;
    constexpr u64 highs = 0x8080808080808080ull;
    // The XOR turns a byte equal to the one sought into zero, and `(x - ones) & ~x` sets the top
    // bit of a zero byte. A borrow may mark a byte above it as well, but only when there is a true
    // match below, so the answer for the eight bytes together is right.
    const u64 quote = w ^ (ones * '"');
    const u64 backslash = w ^ (ones * '\\');
    const u64 zero_in_quote = (quote - ones) & ~quote;
    const u64 zero_in_backslash = (backslash - ones) & ~backslash;
    // Taking 0x20 from a smaller byte sets its top bit (0x1f becomes 0xff). `~w` drops bytes from
    // 0x80 on, so UTF-8 text does not end a run.
    const u64 below_space = (w - ones * 0x20) & ~w;
    return ((zero_in_quote | zero_in_backslash | below_space) & highs) != 0;
}

// Takes a scalar value; the caller has already joined or refused surrogates. U+00E9 gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

// The caller's text is the one window and is read in place, so it must outlive the reader.
JsonPull::JsonPull(std::string_view bytes) : in_(bytes) {}

// The first byte wanted fetches the first window. A chunk size of 0 is raised to 1, because a read
// of no bytes means the end of the input.
JsonPull::JsonPull(JsonSource source, std::size_t chunk_bytes)
    : source_(std::move(source)), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)),
      source_done_(false) {}

// Replaces the used-up window with the next chunk. After a true return pos_ is 0 and views into
// the old window are void. False means that no byte follows, at the end or after a failure of the
// source; state_ tells the two apart.
bool JsonPull::refill() {
    if (source_done_ || state_ == State::Failed) return false;
    // A number cut by the window's end keeps its first part; it goes on at the new window's start.
    if (number_start_ != no_number) {
        // Must be saved before source_ overwrites the buffer. For `12` and `34` in two chunks,
        // number_ takes `12` here and read_number() adds `34`.
        number_.append(in_.data() + number_start_, in_.size() - number_start_);
        number_start_ = 0;
    }
    // The window goes; what a later message needs of it is how many lines it ended.
    for (std::size_t i = 0; i < in_.size(); ++i)
        if (in_[i] == '\n') ++lines_before_, line_start_ = before_ + i + 1;
    // before_ is the input offset of the window's first byte. With the window emptied before
    // source_ is called, a failure there is placed right at the end of what was read.
    before_ += in_.size();
    in_ = {};
    pos_ = 0;
    if (!chunk_) chunk_ = std::make_unique<char[]>(chunk_bytes_);
    Result<std::size_t> got = source_(chunk_.get(), chunk_bytes_);
    if (!got) {
        source_done_ = true;
        fail(got.error().text);
        return false;
    }
    // A count larger than the buffer is cut to it, so the window never reaches past chunk_.
    const std::size_t n = std::min(got.value(), chunk_bytes_);
    if (n == 0) {
        source_done_ = true;
        return false;
    }
    in_ = std::string_view(chunk_.get(), n);
    return true;
}

// Only the present window is scanned, as refill() has counted the line ends of earlier ones.
// Columns count bytes from 1: in a line `  x` the `x` is at column 3.
std::string JsonPull::place() const {
    u64 line = lines_before_ + 1, start = line_start_;
    for (std::size_t i = 0; i < pos_ && i < in_.size(); ++i)
        if (in_[i] == '\n') ++line, start = before_ + i + 1;
    return fmt::format("line {} column {}", line, before_ + pos_ - start + 1);
}

// The first failure wins: later calls keep its text and place, so a caller may report again
// without hiding the cause. The place is taken from pos_, which must therefore still stand where
// the message should point.
JsonEvent JsonPull::fail(std::string_view what) {
    if (state_ != State::Failed) {
        error_ = fmt::format("{} at {}", what, place());
        state_ = State::Failed;
    }
    return JsonEvent::Error;
}

void JsonPull::skip_white_space() {
    // Most bytes met here are no white space at all: one comparison tells them.
    do {
        while (pos_ < in_.size() && static_cast<unsigned char>(in_[pos_]) <= ' ' &&
               is_white_space(in_[pos_]))
            ++pos_;
    } while (pos_ >= in_.size() && refill());
}

// Only a string value is written to `out`; a key still goes to text_. The pointer is dropped
// afterwards so that a later plain next() cannot write to a string that may be gone.
JsonEvent JsonPull::next(std::string& out) {
    string_out_ = &out;
    const JsonEvent e = next();
    string_out_ = nullptr;
    return e;
}

// One step of a state machine: state_ says what may come next and open_ holds one flag per open
// container, true for an object. Nesting thus takes no recursion here, and a caller can stop
// between any two events.
JsonEvent JsonPull::next() {
    if (state_ == State::Failed) return JsonEvent::Error;
    skip_white_space();
    if (state_ == State::Failed) return JsonEvent::Error; // the source failed
    const bool at_end = pos_ >= in_.size();
    const char c = at_end ? '\0' : in_[pos_];
    switch (state_) {
    case State::Value:
        return value();
    case State::ObjectFirst:
        if (c == '}') {
            ++pos_;
            open_.pop_back();
            return after_value(JsonEvent::ObjectEnd);
        }
        return key();
    case State::ObjectNext:
        if (c == '}') {
            ++pos_;
            open_.pop_back();
            return after_value(JsonEvent::ObjectEnd);
        }
        if (c != ',') return fail(at_end ? "unexpected end" : "expected ',' or '}'");
        ++pos_;
        skip_white_space();
        // After a comma a key is required, so `{"a":1,}` fails with "expected a key". The array
        // case below likewise goes to value(), which refuses the `]` of `[1,]`.
        return key();
    case State::ArrayFirst:
        if (c == ']') {
            ++pos_;
            open_.pop_back();
            return after_value(JsonEvent::ArrayEnd);
        }
        return value();
    case State::ArrayNext:
        if (c == ']') {
            ++pos_;
            open_.pop_back();
            return after_value(JsonEvent::ArrayEnd);
        }
        if (c != ',') return fail(at_end ? "unexpected end" : "expected ',' or ']'");
        ++pos_;
        return value();
    case State::Colon:
        if (c != ':') return fail(at_end ? "unexpected end" : "expected ':'");
        ++pos_;
        return value();
    case State::Done:
        // Only white space may follow the outermost value: `{} {}` fails at the second `{`.
        // Further calls after End give End again.
        if (!at_end) return fail("trailing content");
        return JsonEvent::End;
    case State::Failed:
        break;
    }
    return JsonEvent::Error;
}

// Runs after every complete value. A closed container must already be popped from open_, so that
// the top is the container around it.
JsonEvent JsonPull::after_value(JsonEvent e) {
    if (open_.empty())
        state_ = State::Done;
    else
        state_ = open_.back() ? State::ObjectNext : State::ArrayNext;
    return e;
}

JsonEvent JsonPull::key() {
    if (at_end()) return fail("unexpected end");
    if (in_[pos_] != '"') return fail("expected a key");
    if (!read_string(text_)) return JsonEvent::Error;
    state_ = State::Colon;
    return JsonEvent::Key;
}

JsonEvent JsonPull::value() {
    skip_white_space();
    if (at_end()) return fail("unexpected end");
    // The outermost value is depth 1; each open container adds one for what it holds.
    if (open_.size() >= json_max_depth) return fail("nested too deep");
    const char c = in_[pos_];
    switch (c) {
    case '{':
        ++pos_;
        open_.push_back(true);
        state_ = State::ObjectFirst;
        return JsonEvent::ObjectStart;
    case '[':
        ++pos_;
        open_.push_back(false);
        state_ = State::ArrayFirst;
        return JsonEvent::ArrayStart;
    case '"':
        if (!read_string(string_out_ ? *string_out_ : text_)) return JsonEvent::Error;
        return after_value(JsonEvent::String);
    case 't':
        return literal("true", JsonEvent::True);
    case 'f':
        return literal("false", JsonEvent::False);
    case 'n':
        return literal("null", JsonEvent::Null);
    default:
        if (c == '-' || is_digit(c)) return read_number();
        return fail("unexpected character");
    }
}

// Goes byte by byte through peek(), as a window may end inside the word. What follows is left to
// the next event: `[truex]` gives True and then fails at the `x`.
JsonEvent JsonPull::literal(std::string_view word, JsonEvent e) {
    for (char w : word) {
        if (peek() != static_cast<unsigned char>(w)) return fail("unexpected character");
        ++pos_;
    }
    return after_value(e);
}

bool JsonPull::read_hex_unit(char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = peek();
        const int h = c < 0 ? -1 : hex_value(static_cast<char>(c));
        if (h < 0) {
            fail(c < 0 ? "unterminated string" : "bad \\u escape");
            return false;
        }
        ++pos_;
        out = out * 16 + static_cast<char32_t>(h);
    }
    return true;
}

bool JsonPull::read_string(std::string& out) {
    out.clear();
    ++pos_; // the opening quote
    // Escapes only ever add whole scalars and every run that ends inside the window ends at an
    // ASCII byte, so checking each such raw run checks the unescaped text. A window's end may
    // split a character, so once a string has gone on into another window, it is checked whole
    // instead. The finding is reported once the string has ended, after any other fault of it.
    bool invalid_utf8 = false;
    bool across_windows = false;
    for (;;) {
        const char* data = in_.data();
        const std::size_t n = in_.size();
        std::size_t run = pos_;
        // Set when the run holds a byte from 0x80 on; a pure ASCII run is spared the UTF-8 check.
        bool beyond_ascii = false;
        // Eight bytes at a time, never past the window's end; the rest of it byte by byte.
        while (run + 8 <= n) {
            u64 w = 0;
            // The position need not be aligned, hence the copy. The byte order does not matter,
            // since both tests on `w` ask only whether some byte matches.
            std::memcpy(&w, data + run, 8);
            if (ends_plain_run(w)) break;
            beyond_ascii |= (w & 0x8080808080808080ull) != 0;
            run += 8;
        }
        // Also finds the exact byte within the group of eight that stopped the loop above.
        while (run < n) {
            const unsigned char b = static_cast<unsigned char>(data[run]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            beyond_ascii |= b >= 0x80;
            ++run;
        }
        const std::string_view plain(data + pos_, run - pos_);
        // Copied before refill() can run, because that reuses the buffer `plain` points into.
        out.append(plain);
        pos_ = run;
        if (pos_ >= n) {
            if (refill()) {
                across_windows = true;
                // Starting over fetches `data` and `n` again; the old ones describe the window
                // that was replaced.
                continue;
            }
            // When the source failed, its own message is already recorded and this one changes
            // nothing.
            fail("unterminated string");
            return false;
        }
        if (beyond_ascii && !across_windows && !invalid_utf8 && !is_valid_utf8(plain))
            invalid_utf8 = true;
        const char c = data[pos_];
        if (c == '"') {
            ++pos_;
            break;
        }
        if (c != '\\') {
            fail("control character in string");
            return false;
        }
        ++pos_;
        const int e = peek();
        if (e < 0) {
            fail("unterminated string");
            return false;
        }
        ++pos_;
        switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            char32_t c1 = 0;
            if (!read_hex_unit(c1)) return false;
            // A low half may only come second, where it is consumed together with its high half
            // below.
            if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
                fail("lone surrogate");
                return false;
            }
            if (c1 >= 0xD800 && c1 <= 0xDBFF) {
                // Only the escape of a low half may follow a high one.
                if (peek() != '\\') {
                    fail("lone surrogate");
                    return false;
                }
                ++pos_;
                if (peek() != 'u') {
                    fail("lone surrogate");
                    return false;
                }
                ++pos_;
                char32_t c2 = 0;
                if (!read_hex_unit(c2)) return false;
                if (c2 < 0xDC00 || c2 > 0xDFFF) {
                    fail("lone surrogate");
                    return false;
                }
                c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
            }
            append_utf8(out, c1);
            break;
        }
        default:
            // The letter was read from the present window, so pos_ is at least 1.
            --pos_; // the message points at the escape's letter
            fail("bad escape");
            return false;
        }
    }
    // If a chunk ends between the two bytes of `é`, each run alone is invalid but `out` is valid,
    // which is why the joined text is what counts then.
    if (invalid_utf8 || (across_windows && !is_valid_utf8(out))) {
        fail("invalid UTF-8 in string");
        return false;
    }
    return true;
}

JsonEvent JsonPull::read_number() {
    // The number is looked at where it lies in the window; only one cut by a window's end is
    // gathered into number_, by refill().
    number_.clear();
    number_start_ = pos_;
    // Counts from the number's first byte, the part already moved to number_ included, so it stays
    // right when refill() sets number_start_ to 0.
    auto length = [&] { return number_.size() + (pos_ - number_start_); };
    auto digit = [&] {
        const int c = peek();
        return c >= '0' && c <= '9';
    };
    auto digits = [&] {
        do {
            while (pos_ < in_.size() && is_digit(in_[pos_])) ++pos_;
        } while (pos_ >= in_.size() && refill());
    };
    auto bad = [&] {
        number_start_ = no_number;
        return fail("bad number");
    };
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (!digit()) return bad();
    // A leading zero stands alone: `[01]` gives the number 0 and then fails at the `1`, where a
    // comma or `]` is expected.
    if (peek() == '0')
        ++pos_;
    else
        digits();
    const std::size_t int_end = length();
    bool plain = true;
    if (peek() == '.') {
        plain = false;
        ++pos_;
        if (!digit()) return bad();
        digits();
    }
    if (peek() == 'e' || peek() == 'E') {
        plain = false;
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (!digit()) return bad();
        digits();
    }
    // The first part of a cut number is never empty: a number starts inside the window.
    if (number_.empty()) {
        // No copy is made, so number_text_ holds only until the reader moves on and the window or
        // number_ changes.
        number_text_ = in_.substr(number_start_, pos_ - number_start_);
    } else {
        if (pos_ > number_start_) number_.append(in_.data() + number_start_, pos_ - number_start_);
        number_text_ = number_;
    }
    // Ends the gathering: a later refill() would otherwise append unrelated bytes to number_.
    number_start_ = no_number;
    if (state_ == State::Failed) return JsonEvent::Error; // the source failed after the number
    // A fraction, an exponent or an integer beyond the 64-bit ranges stays Other, and the caller
    // has only the text: `1.0` and 18446744073709551616 both do. `-0` counts as Negative with the
    // value 0.
    number_kind_ = JsonNumber::Other;
    if (plain) {
        const char* first = number_text_.data() + (negative ? 1 : 0);
        const char* last = number_text_.data() + int_end;
        u64 magnitude = 0;
        auto [p, ec] = std::from_chars(first, last, magnitude);
        if (ec == std::errc() && p == last) {
            if (!negative) {
                number_kind_ = JsonNumber::Unsigned;
                unsigned_ = magnitude;
            } else if (magnitude <= u64{1} << 63) {
                number_kind_ = JsonNumber::Negative;
                // 2^63 does not fit an i64, so the smallest value cannot be made by negating and
                // is given directly.
                negative_ = magnitude == u64{1} << 63 ? INT64_MIN : -static_cast<i64>(magnitude);
            }
        }
    }
    return after_value(JsonEvent::Number);
}

// `first` must be the event next() has just returned. A scalar is already consumed then; for a
// container the events are read up to its matching end, so the next event belongs to whatever
// encloses it. An event that starts no value, such as a key, gives false without reading on.
bool JsonPull::skip(JsonEvent first) {
    if (first == JsonEvent::Error || first == JsonEvent::End) return false;
    if (first == JsonEvent::ObjectEnd || first == JsonEvent::ArrayEnd ||
        first == JsonEvent::Key)
        return false;
    if (first != JsonEvent::ObjectStart && first != JsonEvent::ArrayStart) return true;
    // Counts from the container `first` opened, whatever its depth in the document.
    std::size_t level = 1;
    while (level > 0) {
        switch (next()) {
        case JsonEvent::ObjectStart:
        case JsonEvent::ArrayStart:
            ++level;
            break;
        case JsonEvent::ObjectEnd:
        case JsonEvent::ArrayEnd:
            --level;
            break;
        case JsonEvent::Error:
        case JsonEvent::End:
            return false;
        case JsonEvent::Key:
        case JsonEvent::String:
        case JsonEvent::Number:
        case JsonEvent::True:
        case JsonEvent::False:
        case JsonEvent::Null:
            break;
        }
    }
    return true;
}

namespace {

// Builds the value that starts with `first`; the depth is bounded by the reader.
bool build(JsonPull& in, JsonEvent first, nlohmann::json& out,
           std::optional<std::string>& repeated) {
    switch (first) {
    case JsonEvent::ObjectStart: {
        out = nlohmann::json::object();
        for (;;) {
            JsonEvent e = in.next();
            if (e == JsonEvent::ObjectEnd) return true;
            if (e != JsonEvent::Key) return false;
            // Copied, because a string or key inside the value is read into the same buffer.
            std::string key = in.text();
            // Asked before `out[key]`, which would hand back the earlier value to be overwritten.
            // The reader sees no fault in a repeated key, so the name travels to the caller in
            // `repeated`.
            if (out.contains(key)) {
                repeated = std::move(key);
                return false;
            }
            nlohmann::json& slot = out[key];
            if (!build(in, in.next(), slot, repeated)) return false;
        }
    }
    case JsonEvent::ArrayStart: {
        out = nlohmann::json::array();
        for (;;) {
            JsonEvent e = in.next();
            if (e == JsonEvent::ArrayEnd) return true;
            nlohmann::json element;
            // An Error or End event needs no test of its own here: build() returns false for it.
            if (!build(in, e, element, repeated)) return false;
            out.push_back(std::move(element));
        }
    }
    case JsonEvent::String:
        out = in.text();
        return true;
    case JsonEvent::Number:
        switch (in.number_kind()) {
        case JsonNumber::Unsigned:
            out = in.unsigned_value();
            return true;
        case JsonNumber::Negative:
            out = in.negative_value();
            return true;
        case JsonNumber::Other: {
            double d = 0;
            const std::string_view t = in.number_text();
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
            // Well-formed text can still exceed a double: `1e400` ends here. An integer too large
            // for u64 is accepted as the nearest double.
            if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(d)) {
                in.fail("number out of range");
                return false;
            }
            out = d;
            return true;
        }
        }
        return false;
    case JsonEvent::True:
        out = true;
        return true;
    case JsonEvent::False:
        out = false;
        return true;
    case JsonEvent::Null:
        out = nullptr;
        return true;
    case JsonEvent::ObjectEnd:
    case JsonEvent::ArrayEnd:
    case JsonEvent::Key:
    case JsonEvent::End:
    case JsonEvent::Error:
        break;
    }
    return false;
}

// The shared lookup of the typed field readers. `check` tests the type before it writes, so the
// caller's `out` keeps its value, a default for instance, unless the answer is Ok.
template <class Check>
JsonField read_field(const nlohmann::json& object, std::string_view key, Check&& check) {
    if (!object.is_object()) return JsonField::WrongType;
    auto it = object.find(key);
    if (it == object.end()) return JsonField::Missing;
    return check(*it) ? JsonField::Ok : JsonField::WrongType;
}

} // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    JsonPull in(text);
    nlohmann::json doc;
    std::optional<std::string> repeated;
    if (!build(in, in.next(), doc, repeated)) {
        // Looked at first, because the reader has recorded no error when a key was repeated.
        if (repeated) return Error{fmt::format("repeated key \"{}\"", *repeated)};
        if (in.error().empty()) in.fail("unexpected value");
        return step_error("not JSON", in.error());
    }
    // This further step makes the reader look past the value, so trailing content is refused
    // rather than ignored.
    if (in.next() != JsonEvent::End) return step_error("not JSON", in.error());
    return doc;
}

JsonField json_string_field(const nlohmann::json& object, std::string_view key, std::string& out) {
    return read_field(object, key, [&](const nlohmann::json& v) {
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return true;
    });
}

JsonField json_u64_field(const nlohmann::json& object, std::string_view key, u64& out) {
    return read_field(object, key, [&](const nlohmann::json& v) {
        // For a document from parse_json_strict this accepts only integers from 0 to 2^64 - 1
        // written without fraction or exponent: `1.0`, `1e3` and `-1` are WrongType and are not
        // converted.
        if (!v.is_number_unsigned()) return false;
        out = v.get<u64>();
        return true;
    });
}

JsonField json_bool_field(const nlohmann::json& object, std::string_view key, bool& out) {
    return read_field(object, key, [&](const nlohmann::json& v) {
        if (!v.is_boolean()) return false;
        out = v.get<bool>();
        return true;
    });
}

} // namespace twk
