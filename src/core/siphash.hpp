// SipHash-1-3 (one compression round, three finalisation rounds), for snapshot file names.
#pragma once

#include "base/types.hpp"

#include <span>

namespace twk {

u64 siphash13(std::span<const u8> message, u64 k0 = 0, u64 k1 = 0);

} // namespace twk
