// ByteBuffer keeps its bytes across growth, from small heap blocks to large mappings.
#include "base/byte_buffer.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(ByteBuffer, KeepsItsBytesWhileGrowingPastTheLargeSize) {
    ByteBuffer b;
    const std::size_t n = (std::size_t{5} << 20) + 123; // crosses the huge-page size twice
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<u8>(i * 31 + (i >> 13)));
    ASSERT_EQ(b.size(), n);
    for (std::size_t i = 0; i < n; i += 4093)
        ASSERT_EQ(b[i], static_cast<u8>(i * 31 + (i >> 13))) << i;
    EXPECT_EQ(b.back(), static_cast<u8>((n - 1) * 31 + ((n - 1) >> 13)));
    ByteBuffer moved = std::move(b);
    EXPECT_EQ(moved.size(), n);
    ByteBuffer exact;
    exact.reserve(std::size_t{2} << 20); // exactly the large size
    exact.assign(std::size_t{2} << 20, 7);
    EXPECT_EQ(exact.front() + exact.back(), 14);
}
