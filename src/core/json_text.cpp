/*
 * Appends JSON text to a caller's string: a string goes out as whole runs of plain bytes with
 * escapes between them, a number by way of a stack buffer. Both functions only add at the end of
 * `out`, so a writer can mix them freely with its own punctuation.
 */
#include "core/json_text.hpp"

#include <charconv>

namespace twk {

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        // The next run begins after the escaped byte: in `a"b` the quote at index 1 flushes `a`,
        // and `b` is copied by the append after the loop.
        run = i + 1;
        out.push_back('\\');
        switch (c) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '\b': out.push_back('b'); break;
        case '\t': out.push_back('t'); break;
        case '\n': out.push_back('n'); break;
        case '\f': out.push_back('f'); break;
        case '\r': out.push_back('r'); break;
        default:
            out.append("u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
            break;
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void append_json_u64(std::string& out, u64 v) {
    char buf[20];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec; // 20 digits always suffice
    out.append(buf, end);
}

} // namespace twk
