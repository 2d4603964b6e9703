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

JsonPull::JsonPull(std::string_view bytes) : in_(bytes) {}

JsonPull::JsonPull(JsonSource source, std::size_t chunk_bytes)
    : source_(std::move(source)), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)),
      source_done_(false) {}

bool JsonPull::refill() {
    if (source_done_ || state_ == State::Failed) return false;
    // The window goes; what a later message needs of it is how many lines it ended.
    for (std::size_t i = 0; i < in_.size(); ++i)
        if (in_[i] == '\n') ++lines_before_, line_start_ = before_ + i + 1;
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
    const std::size_t n = std::min(got.value(), chunk_bytes_);
    if (n == 0) {
        source_done_ = true;
        return false;
    }
    in_ = std::string_view(chunk_.get(), n);
    return true;
}

std::string JsonPull::place() const {
    u64 line = lines_before_ + 1, start = line_start_;
    for (std::size_t i = 0; i < pos_ && i < in_.size(); ++i)
        if (in_[i] == '\n') ++line, start = before_ + i + 1;
    return fmt::format("line {} column {}", line, before_ + pos_ - start + 1);
}

JsonEvent JsonPull::fail(std::string_view what) {
    if (state_ != State::Failed) {
        error_ = fmt::format("{} at {}", what, place());
        state_ = State::Failed;
    }
    return JsonEvent::Error;
}

void JsonPull::skip_white_space() {
    do {
        while (pos_ < in_.size() && is_white_space(in_[pos_])) ++pos_;
    } while (pos_ >= in_.size() && refill());
}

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
        if (!at_end) return fail("trailing content");
        return JsonEvent::End;
    case State::Failed:
        break;
    }
    return JsonEvent::Error;
}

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
    if (!read_string()) return JsonEvent::Error;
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
        if (!read_string()) return JsonEvent::Error;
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

bool JsonPull::read_string() {
    text_.clear();
    ++pos_; // the opening quote
    for (;;) {
        const char* data = in_.data();
        const std::size_t n = in_.size();
        std::size_t run = pos_;
        while (run < n) {
            const unsigned char b = static_cast<unsigned char>(data[run]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++run;
        }
        text_.append(data + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= n) {
            if (refill()) continue;
            fail("unterminated string");
            return false;
        }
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
        case '"': text_.push_back('"'); break;
        case '\\': text_.push_back('\\'); break;
        case '/': text_.push_back('/'); break;
        case 'b': text_.push_back('\b'); break;
        case 'f': text_.push_back('\f'); break;
        case 'n': text_.push_back('\n'); break;
        case 'r': text_.push_back('\r'); break;
        case 't': text_.push_back('\t'); break;
        case 'u': {
            char32_t c1 = 0;
            if (!read_hex_unit(c1)) return false;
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
            append_utf8(text_, c1);
            break;
        }
        default:
            --pos_; // the message points at the escape's letter
            fail("bad escape");
            return false;
        }
    }
    // Escapes only ever add whole scalars, so checking the result checks the raw bytes too.
    if (!is_valid_utf8(text_)) {
        fail("invalid UTF-8 in string");
        return false;
    }
    return true;
}

JsonEvent JsonPull::read_number() {
    number_.clear();
    auto digit = [&] {
        const int c = peek();
        return c >= '0' && c <= '9';
    };
    auto take = [&] { number_.push_back(in_[pos_++]); };
    // A run of digits at once, as far as the window holds them, then on in the next.
    auto take_digits = [&] {
        do {
            std::size_t run = pos_;
            while (run < in_.size() && is_digit(in_[run])) ++run;
            number_.append(in_.data() + pos_, run - pos_);
            pos_ = run;
        } while (pos_ >= in_.size() && refill());
    };
    const bool negative = peek() == '-';
    if (negative) take();
    if (!digit()) return fail("bad number");
    if (peek() == '0')
        take();
    else
        take_digits();
    const std::size_t int_end = number_.size();
    bool plain = true;
    if (peek() == '.') {
        plain = false;
        take();
        if (!digit()) return fail("bad number");
        take_digits();
    }
    if (peek() == 'e' || peek() == 'E') {
        plain = false;
        take();
        if (peek() == '+' || peek() == '-') take();
        if (!digit()) return fail("bad number");
        take_digits();
    }
    if (state_ == State::Failed) return JsonEvent::Error; // the source failed after the number
    number_kind_ = JsonNumber::Other;
    if (plain) {
        const char* first = number_.data() + (negative ? 1 : 0);
        const char* last = number_.data() + int_end;
        u64 magnitude = 0;
        auto [p, ec] = std::from_chars(first, last, magnitude);
        if (ec == std::errc() && p == last) {
            if (!negative) {
                number_kind_ = JsonNumber::Unsigned;
                unsigned_ = magnitude;
            } else if (magnitude <= u64{1} << 63) {
                number_kind_ = JsonNumber::Negative;
                negative_ = magnitude == u64{1} << 63 ? INT64_MIN : -static_cast<i64>(magnitude);
            }
        }
    }
    return after_value(JsonEvent::Number);
}

bool JsonPull::skip(JsonEvent first) {
    if (first == JsonEvent::Error || first == JsonEvent::End) return false;
    if (first == JsonEvent::ObjectEnd || first == JsonEvent::ArrayEnd ||
        first == JsonEvent::Key)
        return false;
    if (first != JsonEvent::ObjectStart && first != JsonEvent::ArrayStart) return true;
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
            std::string key = in.text();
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
        if (repeated) return Error{fmt::format("repeated key \"{}\"", *repeated)};
        if (in.error().empty()) in.fail("unexpected value");
        return step_error("not JSON", in.error());
    }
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
