// The benches' random numbers: splitmix64, so a fixed seed gives the same inputs everywhere.
#pragma once

#include "base/types.hpp"

#include <cstddef>

namespace twk::bench {

struct Rng {
    u64 state;
    u64 next() {
        u64 z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

} // namespace twk::bench
