// The update check as this build runs it: the release key and tag line compiled in, the server
// from the environment or the embedded metadata, the data folder for the log.
#pragma once

#include "update/update_config.hpp"

#include <string_view>

namespace twk {

// Build settings (generated from TWK_UPDATE_PUBLIC_KEY and TWK_UPDATE_TAG).
extern const std::string_view built_release_key;
extern const std::string_view built_release_tag;

// Read afresh at each call, so a check sees the environment as it is then.
UpdateConfig program_update_config();

} // namespace twk
