// Where the cores print progress and status text. The R boundary supplies a
// console that writes to the R console; tests use StringConsole.
#pragma once

#include <cstddef>
#include <string>

namespace tavo {

class Console {
 public:
  virtual ~Console() = default;
  // Prints the text as it stands (it is never a format).
  virtual void print(const char* text) = 0;
  // Pushes printed text out to a console that buffers it.
  virtual void flush() = 0;
  // The point where a long call may be stopped: the host acts here on a
  // pending user interrupt or an expired time limit by throwing its own
  // exception, which unwinds the core. Call it only where every resource
  // held is owned, at a bounded interval of work, never inside LAPACK.
  virtual void check_interrupt() = 0;
};

// Visits console.check_interrupt() once `interval` units of work (any unit
// the caller counts in) have accumulated since the last visit, so that a
// loop is stopped after a bounded amount of work whatever its shape.
class InterruptPacer {
 public:
  InterruptPacer(Console& console, std::size_t interval) : console_(console), interval_(interval) {}
  void spend(std::size_t work) {
    work_ += work;
    if (work_ < interval_) return;
    work_ = 0;
    console_.check_interrupt();
  }

 private:
  Console& console_;
  std::size_t interval_;
  std::size_t work_ = 0;
};

// Collects everything printed, for tests and for callers without a console.
class StringConsole final : public Console {
 public:
  void print(const char* text) override { text_ += text; }
  void flush() override { ++flushes_; }
  void check_interrupt() override { ++interrupt_checks_; }
  const std::string& text() const { return text_; }
  int flushes() const { return flushes_; }
  int interrupt_checks() const { return interrupt_checks_; }

 private:
  std::string text_;
  int flushes_ = 0;
  int interrupt_checks_ = 0;
};

}  // namespace tavo
