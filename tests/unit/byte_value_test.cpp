// byte_value against the byte read as unsigned char, for every byte.
#include "markers/byte_value.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteValue, EveryByteGivesItsUnsignedValue) {
  for (int value = 0; value < 256; ++value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    EXPECT_EQ(tavo::markers::byte_value(static_cast<char>(byte)), value) << value;
  }
}

TEST(ByteValue, SignedBytesCountAsTheirBits) {
  EXPECT_EQ(tavo::markers::byte_value(static_cast<char>(-128)), 128);
  EXPECT_EQ(tavo::markers::byte_value(static_cast<char>(-1)), 255);
  EXPECT_EQ(tavo::markers::byte_value(static_cast<char>(0x7f)), 127);
}

}  // namespace
