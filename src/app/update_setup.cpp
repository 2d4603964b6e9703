// program_update_config.
#include "app/update_setup.hpp"

#include "app/appinfo.hpp"
#include "core/paths.hpp"

#include <cstdlib>

namespace twk {

UpdateConfig program_update_config() {
    UpdateConfig c;
    // getenv returns null when the variable is unset, and that null goes on to choose_base_address
    // as it is.
    c.base_address = choose_base_address(std::getenv("TARNWICK_UPDATE_URL"),
                                         appinfo::lookup(appinfo::metadata(), "update_url"));
    c.running_version = std::string(appinfo::value_or("version", appinfo::fallback_version));
    // The explicit std::string is needed, as a string_view does not convert to one implicitly.
    c.release_key = std::string(built_release_key);
    c.release_tag = std::string(built_release_tag);
    c.log_dir = app_data_dir();
    return c;
}

} // namespace twk
