// Protected console output for the R boundary. R_UnwindProtect's clean-up
// runs before R continues its jump; it jumps back here instead, so the jump
// is rethrown as a C++ exception and unwinds the core normally.
#include "r_host.h"

#include <R_ext/Print.h>
#include <R_ext/Utils.h>

#include <csetjmp>

namespace tavo::r {

namespace {

SEXP print_text(void* text) {
  Rprintf("%s", static_cast<const char*>(text));
  return R_NilValue;
}

SEXP flush_console(void*) {
  R_FlushConsole();
  return R_NilValue;
}

// Lets R act on a pending user interrupt or an expired time limit. R itself
// checks only every few hundred prints, so without this a long call could
// not be stopped before its end.
SEXP check_user_interrupt(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

void return_to_caller(void* landing, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(landing), 1);
}

}  // namespace

void call_protected(SEXP (*fun)(void*), void* data, SEXP token) {
  std::jmp_buf landing;
  if (setjmp(landing)) throw UnwindRequest{token};
  R_UnwindProtect(fun, data, return_to_caller, &landing, token);
}

void RConsole::print(const char* text) {
  call_protected(print_text, const_cast<char*>(text), token_);
}

void RConsole::flush() { call_protected(flush_console, nullptr, token_); }

void RConsole::check_interrupt() { call_protected(check_user_interrupt, nullptr, token_); }

}  // namespace tavo::r
