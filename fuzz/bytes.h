// The fuzz input read as a stream of small fields. Shared by the fuzz
// targets; reads never run past the input, whose bytes are never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavo::fuzz {

// Reads the input front to back; past its end every byte reads as 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

  // Two bytes, the first the low one.
  unsigned next_u16() {
    const unsigned low = next();
    return low | (static_cast<unsigned>(next()) << 8);
  }

  double next_double() {
    std::uint8_t raw[sizeof(double)];
    for (auto& byte : raw) byte = next();
    double value;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

  // The bytes not read yet.
  const std::uint8_t* rest() const { return data_ + pos_; }
  std::size_t rest_size() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace tavo::fuzz
