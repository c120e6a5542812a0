// Protected run on Windows: structured exceptions inside frames return to
// the frame (the counterpart of protect_test.cc, which uses signals).
#include <windows.h>
// windows.h first: the host headers then keep the system's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/errors.h"
#include "host/protect.h"

namespace {

__attribute__((noinline)) void WriteNull() {
  volatile int* volatile p = nullptr;
  *p = 7;
}

volatile int g_sink;

__attribute__((noinline)) void DivideByZero() {
  volatile int zero = 0;
  g_sink = 10 / zero;
}

// A frame whose body runs a callable and that records what Report got.
template <typename F>
class Frame : public CPPEH {
 public:
  explicit Frame(F f) : CPPEH(4), f_(f) {}
  void Body() override { f_(); }
  bool Report(const OrvFaultInfo* fault) override {
    reported = true;
    code = static_cast<DWORD>(fault->code);
    address = fault->address;
    const char* t = nullptr;
    text_rc = Fault$GetExceptionString(fault->code, &t);
    text = t != nullptr ? t : "";
    DynStr s;
    Fault$GetCallStack(&s, fault);
    stack = s.Text();
    if (fault->context != nullptr) {
      const auto* p = static_cast<const EXCEPTION_POINTERS*>(fault->context);
      record_code = p->ExceptionRecord->ExceptionCode;
      record_address = p->ExceptionRecord->ExceptionAddress;
      context_eip = p->ContextRecord->Eip;
    }
    return true;
  }
  bool reported = false;
  DWORD code = 0;
  void* address = nullptr;
  int32_t text_rc = -1;
  std::string text;
  std::string stack;
  DWORD record_code = 0;
  void* record_address = nullptr;
  DWORD context_eip = 0;

 private:
  F f_;
};

template <typename F>
Frame<F> MakeFrame(F f) {
  return Frame<F>(f);
}

TEST(ProtectWin32, NullWriteReturnsToTheFrameWithTheExceptionPointers) {
  auto frame = MakeFrame([] { WriteNull(); });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  ASSERT_TRUE(frame.reported);
  EXPECT_EQ(frame.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(frame.address, nullptr);  // the address written to
  EXPECT_EQ(frame.text_rc, 0);
  EXPECT_EQ(frame.text, "Access Violation");
  // The records the filter saw, kept past the unwinding: the exception
  // record's code, and the faulting instruction in both records.
  EXPECT_EQ(frame.record_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_NE(frame.record_address, nullptr);
  EXPECT_EQ(frame.context_eip, reinterpret_cast<DWORD>(frame.record_address));
  // The call stack starts at the faulting instruction, one frame a line.
  ASSERT_FALSE(frame.stack.empty());
  EXPECT_EQ(frame.stack.back(), '\n');
  EXPECT_GE(std::count(frame.stack.begin(), frame.stack.end(), '\n'), 3) << frame.stack;
  char first[16];
  std::snprintf(first, sizeof first, "[0x%08lx]",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frame.record_address)));
  EXPECT_EQ(frame.stack.find(first), frame.stack.find('\n') - std::strlen(first)) << frame.stack;
}

TEST(ProtectWin32, BodyThatCompletesReturnsZeroWithoutReport) {
  int ran = 0;
  auto frame = MakeFrame([&] { ++ran; });
  EXPECT_EQ(ProtectedRun(&frame), 0);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(frame.reported);
}

TEST(ProtectWin32, DestructorsInTheFaultingBodyRun) {
  struct Guard {
    int* n;
    ~Guard() { ++*n; }
  };
  int unwound = 0;
  auto frame = MakeFrame([&] {
    Guard outer{&unwound};
    {
      Guard inner{&unwound};
      WriteNull();
    }
  });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(unwound, 2);
}

TEST(ProtectWin32, FaultInAnInnerFrameReturnsToTheInnerFrame) {
  int after_inner = 0;
  int inner_result = -1;
  auto inner = MakeFrame([] { DivideByZero(); });
  auto outer = MakeFrame([&] {
    inner_result = ProtectedRun(&inner);
    ++after_inner;
  });
  EXPECT_EQ(ProtectedRun(&outer), 0);
  EXPECT_EQ(inner_result, 1);
  EXPECT_EQ(inner.code, static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO));
  EXPECT_EQ(after_inner, 1);
  EXPECT_FALSE(outer.reported);
}

TEST(ProtectWin32, BodyThatCatchesAFaultItselfIsStillProtected) {
  int caught = 0;
  auto frame = MakeFrame([&] {
    try {
      WriteNull();
    } catch (const OrvFault& f) {
      if (static_cast<DWORD>(f.info.code) == EXCEPTION_ACCESS_VIOLATION) ++caught;
    }
    __builtin_trap();
  });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(frame.code, static_cast<DWORD>(EXCEPTION_ILLEGAL_INSTRUCTION));
}

TEST(ProtectWin32, DecliningFilterPassesTheFaultToTheOuterFrame) {
  class Declining : public CPPEH {
   public:
    Declining() : CPPEH(0) {}
    void Body() override { WriteNull(); }
    int32_t Filter(const OrvFaultInfo*) override { return 0; }
    bool Report(const OrvFaultInfo*) override {
      reported = true;
      return true;
    }
    bool reported = false;
  };
  Declining inner;
  bool returned = false;
  auto outer = MakeFrame([&] {
    ProtectedRun(&inner);
    returned = true;
  });
  EXPECT_EQ(ProtectedRun(&outer), 1);
  EXPECT_FALSE(inner.reported);
  EXPECT_FALSE(returned);
  EXPECT_EQ(outer.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

TEST(ProtectWin32, SystemsOwnHandlersInsideTheBodyComeFirst) {
  // IsBadReadPtr catches the fault of its probe itself: an inner handler
  // sees its fault before the frame does.
  bool bad = false;
  auto frame = MakeFrame([&] { bad = IsBadReadPtr(reinterpret_cast<void*>(16), 4) != 0; });
  EXPECT_EQ(ProtectedRun(&frame), 0);
  EXPECT_TRUE(bad);
  EXPECT_FALSE(frame.reported);
}

TEST(ProtectWin32, CppExceptionFromTheBodyIsAFaultToo) {
  auto frame = MakeFrame([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(frame.code, 0u);
  EXPECT_EQ(frame.text, "Unhandled exception");
}

TEST(ProtectWin32, DefaultReportLeavesError90) {
  class Plain : public CPPEH {
   public:
    Plain() : CPPEH(0) {}
    void Body() override { WriteNull(); }
  } frame;
  Orv$clearerror();
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(Orv$ERRORCODE(), 90);
  EXPECT_STREQ(Orv$FILEERROR(), "Access Violation");
  EXPECT_STRNE(Orv$FILEERRORDETAIL(), "");
  Orv$clearerror();
}

TEST(ProtectWin32, ExceptionTexts) {
  const char* t = nullptr;
  for (DWORD code : {EXCEPTION_ACCESS_VIOLATION, EXCEPTION_INT_DIVIDE_BY_ZERO,
                     EXCEPTION_ILLEGAL_INSTRUCTION, EXCEPTION_STACK_OVERFLOW,
                     EXCEPTION_PRIV_INSTRUCTION, EXCEPTION_FLT_DIVIDE_BY_ZERO}) {
    EXPECT_EQ(Fault$GetExceptionString(static_cast<int32_t>(code), &t), 0) << code;
    EXPECT_STRNE(t, "");
  }
  EXPECT_NE(Fault$GetExceptionString(12345, &t), 0);
}

TEST(ProtectWin32, FaultInOneThreadWhileAnotherRunsFrames) {
  std::atomic<bool> stop{false};
  std::atomic<int> clean_runs{0};
  std::atomic<int> bad{0};
  std::thread worker([&] {
    while (!stop.load()) {
      auto f = MakeFrame([] {});
      if (ProtectedRun(&f) != 0 || f.reported) bad.fetch_add(1);
      clean_runs.fetch_add(1);
    }
  });
  int faults = 0;
  std::thread faulter([&] {
    for (int i = 0; i < 50; ++i) {
      auto f = MakeFrame([] { WriteNull(); });
      if (ProtectedRun(&f) == 1 && f.code == EXCEPTION_ACCESS_VIOLATION) ++faults;
    }
  });
  faulter.join();
  while (clean_runs.load() < 100) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_EQ(faults, 50);
  EXPECT_EQ(bad.load(), 0);
}

// Recurse until the stack runs out: with small frames, and with frames so
// large that each one probes its pages first (the prologue's stack probe).
// Called through a pointer, as the compiler would see that their stack
// accesses cannot fault and leave the call outside the caller's cleanup.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (depth == 1 << 30) return 0;  // never reached: the stack ends first
  return Recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) int RecurseLarge(int depth) {
  volatile char pad[20000];
  pad[0] = static_cast<char>(depth);
  if (depth == 1 << 30) return 0;
  return RecurseLarge(depth + 1) + pad[0];
}

struct OverflowResult {
  int32_t run = -1;
  DWORD code = 0;
  int32_t large = -1;
  int32_t again = -1;
  int guards = 0;
};

DWORD WINAPI OverflowThread(void* arg) {
  auto* r = static_cast<OverflowResult*>(arg);
  struct Guard {
    int* n;
    ~Guard() { ++*n; }
  };
  auto frame = MakeFrame([r] {
    Guard g{&r->guards};
    int (*volatile recurse)(int) = Recurse;
    g_sink = recurse(0);
  });
  r->run = ProtectedRun(&frame);
  r->code = frame.code;
  // The guard page is back: the stack overflows, and is caught, again.
  auto large = MakeFrame([] { g_sink = RecurseLarge(0); });
  r->large = ProtectedRun(&large);
  // And the thread goes on with other faults.
  auto next = MakeFrame([] { WriteNull(); });
  r->again = ProtectedRun(&next);
  return 0;
}

TEST(ProtectWin32, ExhaustedStackIsHandledAndTheStackRecovers) {
  OverflowResult r;
  HANDLE t = CreateThread(nullptr, 256 * 1024, OverflowThread, &r,
                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(r.run, 1);
  EXPECT_EQ(r.code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
  EXPECT_EQ(r.guards, 1);
  EXPECT_EQ(r.large, 1);
  EXPECT_EQ(r.again, 1);
}

using ProtectWin32DeathTest = ::testing::Test;

LONG WINAPI EndAtOnce(EXCEPTION_POINTERS*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

TEST(ProtectWin32DeathTest, FaultOutsideAnyFrameBehavesAsWithoutTheRuntime) {
  auto frame = MakeFrame([] {});
  ProtectedRun(&frame);
  // The fault reaches the process's last handler, which here ends the
  // process at once (no debugger or crash dialog of the system).
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(EndAtOnce);
        WriteNull();
      },
      ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "");
}

}  // namespace
