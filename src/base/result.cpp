// Error texts in the program's one form.
#include "base/result.hpp"

#include <fmt/format.h>

#include <system_error>

namespace twk {

Error sys_error(std::string_view step, int err) {
    return Error{fmt::format("{}: {}", step, std::generic_category().message(err))};
}

Error step_error(std::string_view step, std::string_view detail) {
    return Error{fmt::format("{}: {}", step, detail)};
}

} // namespace twk
