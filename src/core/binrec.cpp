// binrec reading primitives.
#include "core/binrec.hpp"

#include "base/utf8.hpp"

namespace twk::binrec {

const u8* Reader::take(std::size_t n) {
    if (error_) return nullptr;
    if (n > left_) {
        fail(BinError::UnexpectedEnd);
        return nullptr;
    }
    const u8* at = p_;
    p_ += n;
    left_ -= n;
    return at;
}

u8 Reader::get_u8() {
    const u8* p = take(1);
    return p ? *p : 0;
}

bool Reader::get_bool() {
    const u8* p = take(1);
    if (!p) return false;
    if (*p > 1) fail(BinError::InvalidBool);
    return *p == 1;
}

bool Reader::get_tag() {
    const u8* p = take(1);
    if (!p) return false;
    if (*p > 1) fail(BinError::InvalidTag);
    return *p == 1;
}

u64 Reader::get_u64() {
    const u8* p = take(8);
    if (!p) return 0;
    u64 v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

float Reader::get_f32() {
    const u8* p = take(4);
    if (!p) return 0.0f;
    u32 v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return std::bit_cast<float>(v);
}

std::string Reader::get_text() {
    u64 n = get_u64();
    if (error_) return {};
    if (n > left_) { // checked before anything is allocated
        fail(BinError::UnexpectedEnd);
        return {};
    }
    const u8* p = take(static_cast<std::size_t>(n));
    std::string_view s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    if (!is_valid_utf8(s)) {
        fail(BinError::InvalidUtf8);
        return {};
    }
    return std::string(s);
}

u64 Reader::get_count(std::size_t min_element_bytes, u64 owed_bytes) {
    u64 n = get_u64();
    if (error_) return 0;
    if (owed_bytes > left_) {
        fail(BinError::UnexpectedEnd);
        return 0;
    }
    if (min_element_bytes > 0 && n > (left_ - owed_bytes) / min_element_bytes) {
        fail(BinError::UnexpectedEnd);
        return 0;
    }
    return n;
}

} // namespace twk::binrec
