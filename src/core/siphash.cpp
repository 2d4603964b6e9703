// SipHash-1-3 over one whole message.
#include "core/siphash.hpp"

#include <bit>
#include <cstring>

namespace twk {

namespace {
struct State {
    u64 v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(u64 m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};
} // namespace

u64 siphash13(std::span<const u8> message, u64 k0, u64 k1) {
    State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
            k1 ^ 0x7465646279746573ull};
    const u8* p = message.data();
    std::size_t n = message.size();
    for (; n >= 8; p += 8, n -= 8) {
        u64 m = 0;
        for (int i = 0; i < 8; ++i) m |= u64{p[i]} << (8 * i);
        s.compress(m);
    }
    u64 last = u64{message.size() & 0xff} << 56;
    for (std::size_t i = 0; i < n; ++i) last |= u64{p[i]} << (8 * i);
    s.compress(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace twk
