// Test support for the protected-run tests: faults made on purpose, the
// fault codes they give on this platform, and a frame that records what
// its Report got. Shared by protect_test.cc (the behaviour both platforms
// have) and the platform's own protect_posix_test.cc / protect_win32_test.cc.
#ifndef TESTS_RUNTIME_CORE_PROTECT_FRAME_H_
#define TESTS_RUNTIME_CORE_PROTECT_FRAME_H_

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

#include <cstdint>
#include <string>

#include "host/errors.h"
#include "host/protect.h"

namespace protect_test {

// The fault codes a frame reports: the signal on POSIX, the exception code
// on Windows.
#if defined(_WIN32)
inline constexpr int32_t kAccessFault = static_cast<int32_t>(EXCEPTION_ACCESS_VIOLATION);
inline constexpr int32_t kDivideFault = static_cast<int32_t>(EXCEPTION_INT_DIVIDE_BY_ZERO);
inline constexpr int32_t kTrapFault = static_cast<int32_t>(EXCEPTION_ILLEGAL_INSTRUCTION);
inline constexpr int32_t kTextedFaults[] = {
    static_cast<int32_t>(EXCEPTION_ACCESS_VIOLATION),
    static_cast<int32_t>(EXCEPTION_INT_DIVIDE_BY_ZERO),
    static_cast<int32_t>(EXCEPTION_ILLEGAL_INSTRUCTION),
    static_cast<int32_t>(EXCEPTION_STACK_OVERFLOW),
    static_cast<int32_t>(EXCEPTION_PRIV_INSTRUCTION),
    static_cast<int32_t>(EXCEPTION_FLT_DIVIDE_BY_ZERO)};
#else
inline constexpr int32_t kAccessFault = SIGSEGV;
inline constexpr int32_t kDivideFault = SIGFPE;
inline constexpr int32_t kTrapFault = SIGILL;
inline constexpr int32_t kTextedFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
#endif

// Faults made on purpose. The sanitizers must not stop them first: the
// point is the hardware fault.
inline volatile int g_sink;

__attribute__((noinline, no_sanitize("undefined"))) inline void WriteNull() {
  volatile int* volatile p = nullptr;
  *p = 7;
}

__attribute__((noinline, no_sanitize("undefined"))) inline void DivideByZero() {
  volatile int zero = 0;
  g_sink = 10 / zero;
}

// A frame whose body runs a callable and that records what Report got
// (on Windows also the EXCEPTION_POINTERS the filter kept).
template <typename F>
class Frame : public CPPEH {
 public:
  explicit Frame(F f) : CPPEH(4), f_(f) {}
  void Body() override { f_(); }
  bool Report(const OrvFaultInfo* fault) override {
    reported = true;
    code = fault->code;
    address = fault->address;
    const char* t = nullptr;
    text_rc = Fault$GetExceptionString(fault->code, &t);
    text = t != nullptr ? t : "";
    DynStr s;
    Fault$GetCallStack(&s, fault);
    stack = s.Text();
#if defined(_WIN32)
    if (fault->context != nullptr) {
      const auto* p = static_cast<const EXCEPTION_POINTERS*>(fault->context);
      record_code = p->ExceptionRecord->ExceptionCode;
      record_address = p->ExceptionRecord->ExceptionAddress;
      context_eip = p->ContextRecord->Eip;
    }
#endif
    return true;
  }
  bool reported = false;
  int32_t code = -1;
  void* address = nullptr;
  int32_t text_rc = -1;
  std::string text;
  std::string stack;
#if defined(_WIN32)
  DWORD record_code = 0;
  void* record_address = nullptr;
  DWORD context_eip = 0;
#endif

 private:
  F f_;
};

template <typename F>
Frame<F> MakeFrame(F f) {
  return Frame<F>(f);
}

}  // namespace protect_test

#endif  // TESTS_RUNTIME_CORE_PROTECT_FRAME_H_
