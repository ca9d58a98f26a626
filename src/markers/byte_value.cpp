// byte_value: the byte's bits summed as powers of two, lowest bit first,
// shifting the signed byte right (its sign bit repeated) after each test.
// Eight tests never reach a repeated sign bit, so every result is exact.
#include "markers/byte_value.h"

#include <cmath>

namespace tavo::markers {

int byte_value(char byte) {
  signed char bits = static_cast<signed char>(byte);
  int sum = 0;
  for (int k = 0; k < 8; ++k) {
    if (bits & 1) sum = static_cast<int>(sum + std::pow(2.0, k));
    bits = static_cast<signed char>(bits >> 1);
  }
  return sum;
}

}  // namespace tavo::markers
