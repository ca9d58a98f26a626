// The progress bar of the incidence loader: a ruler line, then one '#' per
// mark under it. Prints only through a tavo::Console; knows nothing of R.
#pragma once

#include "support/console.h"

namespace tavo::markers {

// Prints title (a literal of the library) and then the ruler line.
void begin_phase(Console& console, const char* title);

// Whether the step for item t of a phase of total items (t from 1) prints a
// mark: the percentages of t and of t + 1 (each item's share computed in
// doubles, times 100, truncated) are even and odd. The step looks one item
// ahead, so a phase of more than 100 items prints 50 marks, one of exactly
// 100 items 48, and a phase of 1, 2, 5, 10 or 25 items (all of whose
// percentages, rounding included, are even) none.
bool mark_due(int t, int total);

// The marks of one phase. Each mark is flushed at once, so a console that
// buffers its output shows the bar as it grows. Console exceptions (an
// interrupt raised while printing) pass through.
class ProgressBar {
 public:
  ProgressBar(Console& console, int total) : console_(console), total_(total) {}
  // Item t of the phase is done.
  void step(int t);
  // Items first to last (inclusive) are done, in that order.
  void steps(int first, int last) {
    for (int t = first; t <= last; ++t) step(t);
  }

 private:
  Console& console_;
  int total_;
};

}  // namespace tavo::markers
