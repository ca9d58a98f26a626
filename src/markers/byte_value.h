// The unsigned value of one byte. Host-independent and pure.
#pragma once

namespace tavo::markers {

// The eight bits of byte read as an unsigned binary number, 0 to 255: bit k
// adds 2 to the power k. Only the byte's own eight bits count.
int byte_value(char byte);

}  // namespace tavo::markers
