// Progress marks of the incidence loader. The arithmetic of a step is kept
// exactly (divide, then scale, then truncate), since the number of marks of
// a phase of 100 items depends on the rounding of t / 100 * 100.
#include "markers/progress.h"

#include "markers/messages.h"

namespace tavo::markers {

namespace {

// t is passed as a double so that the look-ahead item t + 1 cannot overflow.
int truncated_percent(double t, int total) {
  return static_cast<int>(t / static_cast<double>(total) * 100.0);
}

}  // namespace

void begin_phase(Console& console, const char* title) {
  console.print(title);
  console.print(messages::progress_ruler());
}

bool mark_due(int t, int total) {
  const int a = truncated_percent(t, total);
  const int b = truncated_percent(static_cast<double>(t) + 1.0, total);
  return a % 2 == 0 && b % 2 != 0;
}

void ProgressBar::step(int t) {
  if (!mark_due(t, total_)) return;
  console_.print(messages::progress_mark());
  console_.flush();
  console_.check_interrupt();
}

}  // namespace tavo::markers
