// A console for the tests of the interrupt points: it prints nothing and
// stands for the host acting on an interrupt at a chosen visit of
// check_interrupt(). Needs no test framework.
#pragma once

#include "support/console.h"

namespace tavo::testing {

// What the host's exception is in these tests.
struct Interrupted {};

// Counts the visits of the interrupt point and throws Interrupted at visit
// stop_at (counted from 1; 0 never throws).
class StoppingConsole final : public Console {
 public:
  void print(const char*) override {}
  void flush() override {}
  void check_interrupt() override {
    if (++checks == stop_at) throw Interrupted{};
  }
  int checks = 0;
  int stop_at = 0;
};

}  // namespace tavo::testing
