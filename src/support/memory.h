// What the machine's memory allows, for cores that size their working sets
// from it, and a hint for large blocks. Every platform branch lives here and
// in memory.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavo::memory {

// The machine's physical memory in bytes; 0 when the system does not tell.
std::uint64_t physical();

// The memory the system could give now without swapping: Linux's
// MemAvailable (free memory and the caches it can drop), Windows' available
// physical memory, elsewhere half the physical memory; 0 when unknown.
std::uint64_t available();

// Asks the system to back the block with huge pages where it can (Linux,
// transparent huge pages on request): the first touch of a large block of
// fresh memory then takes far fewer page faults. A hint only: it changes no
// byte and does nothing where the system has no such call.
void advise_huge_pages(void* block, std::size_t bytes);

}  // namespace tavo::memory
