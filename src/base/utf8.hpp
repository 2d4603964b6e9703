// UTF-8 text utilities: validation, lossy conversion of operating-system bytes, and counting
// and cutting by Unicode scalar values (every length limit on a text counts those, never bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace twk {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// Strict UTF-8 as above, or text that is so up to a last multi-byte sequence cut short, whose
// bytes so far are valid: the test for a sample read from the start of a file.
bool is_valid_utf8_prefix(std::string_view s);

// The scalar value starting at byte `i`, advancing `i` past it; a maximal invalid subsequence
// reads as one U+FFFD (as lossy_utf8 replaces it). `i` must be below s.size().
char32_t next_scalar(std::string_view s, std::size_t& i);

// The text of operating-system bytes: every maximal invalid subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Equal after folding the ASCII letters A-Z to lower case; every other byte must match.
bool ascii_iequal(std::string_view a, std::string_view b);
// The ASCII letters A-Z mapped to a-z; every other byte (non-ASCII letters too) unchanged.
std::string ascii_lower_case(std::string_view s);

// Number of scalar values of valid UTF-8 text (a stray byte counts as one).
std::size_t utf8_length(std::string_view s);

// Byte offset of the scalar value with index `chars` (s.size() when past the end).
std::size_t utf8_offset(std::string_view s, std::size_t chars);

// The first / last `chars` scalar values of s.
std::string_view utf8_prefix(std::string_view s, std::size_t chars);
std::string_view utf8_suffix(std::string_view s, std::size_t chars);

} // namespace twk
