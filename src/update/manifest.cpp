// Reading latest.json with the strict JSON reader.
#include "update/manifest.hpp"

#include "core/strict_json.hpp"

namespace twk {

// Turns the body into a Manifest only when the strict reader yields an object and all five fields
// read Ok; the first field that does not ends the && chain, and the partly filled Manifest is
// dropped with it.
std::optional<Manifest> parse_manifest(std::string_view body) {
    Result<nlohmann::json> doc = parse_json_strict(body);
    if (!doc || !doc.value().is_object()) return std::nullopt;
    const nlohmann::json& o = doc.value();
    Manifest m;
    bool ok = json_string_field(o, "version", m.version) == JsonField::Ok &&
              json_string_field(o, "url", m.url) == JsonField::Ok &&
              json_string_field(o, "sha256", m.sha256) == JsonField::Ok &&
              json_u64_field(o, "size", m.size) == JsonField::Ok &&
              json_string_field(o, "sig", m.sig) == JsonField::Ok;
    if (!ok) return std::nullopt;
    return m;
}

} // namespace twk
