// SipHash-1-3 (one compression round, three finalisation rounds), for snapshot file names.
#pragma once

#include "base/types.hpp"

#include <span>

namespace twk {

u64 siphash13(std::span<const u8> message, u64 k0 = 0, u64 k1 = 0);

// The same hash over a message fed in pieces of any length.
class SipHash13 {
public:
    explicit SipHash13(u64 k0 = 0, u64 k1 = 0);
    void update(std::span<const u8> bytes);
    u64 finish() const;

private:
    u64 v_[4];
    u64 tail_ = 0;       // the bytes of an unfinished word, low byte first
    std::size_t length_ = 0;
};

} // namespace twk
