// Strict JSON reading on nlohmann-json: its parser already refuses trailing content and broken
// UTF-8; the parse callback adds the refusal of repeated keys at any depth.
#include "core/strict_json.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <vector>

namespace twk {

namespace {

struct RepeatedKey {
    std::string key;
};

template <class Check>
JsonField read_field(const nlohmann::json& object, std::string_view key, Check&& check) {
    if (!object.is_object()) return JsonField::WrongType;
    auto it = object.find(key);
    if (it == object.end()) return JsonField::Missing;
    return check(*it) ? JsonField::Ok : JsonField::WrongType;
}

} // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    // One set of seen keys per open object; arrays hold a place with no set.
    std::vector<std::optional<std::set<std::string>>> open;
    auto callback = [&open](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
        case E::object_start:
            open.emplace_back(std::set<std::string>{});
            break;
        case E::array_start:
            open.emplace_back(std::nullopt);
            break;
        case E::object_end:
        case E::array_end:
            if (!open.empty()) open.pop_back();
            break;
        case E::key:
            if (!open.empty() && open.back()) {
                std::string key = parsed.get<std::string>();
                if (!open.back()->insert(key).second) throw RepeatedKey{std::move(key)};
            }
            break;
        case E::value:
            break;
        }
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), callback);
    } catch (const RepeatedKey& r) {
        return Error{fmt::format("repeated key \"{}\"", r.key)};
    } catch (const nlohmann::json::exception& e) {
        return step_error("not JSON", e.what());
    }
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
