// A strict reading of JSON documents for the files the program trusts nothing of: one value,
// nothing but white space after it, no object naming a key twice, and typed member reads that
// tell a missing member from one of the wrong type. Pure; any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace twk {

// The document, or "not JSON: {}" / "repeated key \"{}\"" when it is not one strict value.
// Strings must be valid UTF-8; numbers keep nlohmann's kinds (a non-negative integer is
// unsigned, a negative one signed, anything with a fraction or exponent a float).
Result<nlohmann::json> parse_json_strict(std::string_view text);

enum class JsonField { Ok, Missing, WrongType };

// Reads one member of an object into `out`; `out` is left alone unless the result is Ok.
// A u64 member must be a non-negative integer within 64 bits (never a float or a string).
JsonField json_string_field(const nlohmann::json& object, std::string_view key, std::string& out);
JsonField json_u64_field(const nlohmann::json& object, std::string_view key, u64& out);
JsonField json_bool_field(const nlohmann::json& object, std::string_view key, bool& out);

} // namespace twk
