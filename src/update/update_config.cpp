// Choosing the update server's base address.
#include "update/update_config.hpp"

#include "base/utf8.hpp"
#include "core/text.hpp"

namespace twk {

// Takes the first usable address: an environment value of only spaces trims to nothing and falls
// through to the metadata, so the result may be empty.
std::string choose_base_address(const char* env_value, std::optional<std::string_view> metadata) {
    if (env_value && is_valid_utf8(env_value)) {
        std::string_view trimmed = trim_white_space(env_value);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(trim_white_space(metadata.value_or("")));
}

} // namespace twk
