// SipHash-1-3 over one whole message.
#include "core/siphash.hpp"

#include <bit>
#include <cstring>

namespace twk {

namespace {
// Working copy of the four hash words: update() loads it from v_ and stores it back, finish() only
// loads it.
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
    SipHash13 h(k0, k1);
    h.update(message);
    return h.finish();
}

SipHash13::SipHash13(u64 k0, u64 k1)
    : v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull} {}

void SipHash13::update(std::span<const u8> bytes) {
    State s{v_[0], v_[1], v_[2], v_[3]};
    const u8* p = bytes.data();
    std::size_t n = bytes.size();
    // The total length modulo 8 is the number of bytes waiting in tail_, so it must be read before
    // length_ grows.
    std::size_t used = length_ % 8;
    length_ += n;
    // Complete a word begun by an earlier piece.
    for (; used != 0 && n > 0; ++p, --n) {
        tail_ |= u64{*p} << (8 * used);
        if (++used == 8) {
            s.compress(tail_);
            tail_ = 0;
            used = 0;
        }
    }
    for (; n >= 8; p += 8, n -= 8) {
        u64 m = 0;
        // Built low byte first by shifts, so the hash does not depend on the machine's byte order.
        for (int i = 0; i < 8; ++i) m |= u64{p[i]} << (8 * i);
        s.compress(m);
    }
    // If bytes are left here, tail_ is 0: the first loop stops early only when the input runs out.
    for (std::size_t i = 0; i < n; ++i) tail_ |= u64{p[i]} << (8 * i);
    v_[0] = s.v0;
    v_[1] = s.v1;
    v_[2] = s.v2;
    v_[3] = s.v3;
}

u64 SipHash13::finish() const {
    State s{v_[0], v_[1], v_[2], v_[3]};
    // The last word is the 0 to 7 waiting bytes with the length modulo 256 in the top byte, which
    // tail_ never reaches. Working on a copy lets update() go on after a finish().
    s.compress(tail_ | (u64{length_ & 0xff} << 56));
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace twk
