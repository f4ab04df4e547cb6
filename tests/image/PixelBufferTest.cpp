#include <gtest/gtest.h>

#include <cstring>

#include "image/PixelBuffer.h"

namespace quillobe {
namespace {

// A buffer resized for every paint keeps its memory, and bytes it grows by
// again are zero, not what the larger size held before.
TEST(PixelBuffer, ResizedWithinItsMemoryKeepsItAndZeroesWhatItGrowsBy) {
  PixelBuffer buffer(1000);
  std::memset(buffer.data(), 0xAB, buffer.size());
  const uint8_t* memory = buffer.data();
  buffer.resize(10);
  buffer.resize(600);
  EXPECT_EQ(buffer.data(), memory);
  ASSERT_EQ(buffer.size(), 600u);
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], i < 10 ? 0xAB : 0) << i;
  buffer.resize(2000);
  ASSERT_EQ(buffer.size(), 2000u);
  EXPECT_EQ(buffer[9], 0xAB);
  EXPECT_EQ(buffer[1999], 0);
  const PixelBuffer copy = buffer;
  EXPECT_TRUE(copy == buffer);
}

}  // namespace
}  // namespace quillobe
