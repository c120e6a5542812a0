// Protected run: faults inside frames return to the frame. The behaviour
// both platforms share; protect_posix_test.cc (signals) and
// protect_win32_test.cc (structured exceptions) test their own parts.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/runtime/core/protect_frame.h"

namespace {

using namespace protect_test;

// A completed body gives 0 and a faulted one gives 1. Report alone sets reported, so false here
// shows that it never ran.
TEST(ProtectTest, BodyThatCompletesReturnsZeroWithoutReport) {
  int ran = 0;
  auto frame = MakeFrame([&] { ++ran; });
  EXPECT_EQ(ProtectedRun(&frame), 0);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(frame.reported);
}

// A fault leaves the body as a C++ unwinding, not as a plain jump back to ProtectedRun. The inner
// guard brings the count to 1 and the outer one to 2, so a lower number means a scope was skipped.
TEST(ProtectTest, DestructorsInTheFaultingBodyRun) {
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

// The inner call returns 1 inside the outer body, which then goes on to its end, so the outer run
// counts as completed and gives 0.
TEST(ProtectTest, FaultInAnInnerFrameReturnsToTheInnerFrame) {
  int after_inner = 0;
  int inner_result = -1;
  auto inner = MakeFrame([] { WriteNull(); });
  auto outer = MakeFrame([&] {
    inner_result = ProtectedRun(&inner);
    ++after_inner;
  });
  EXPECT_EQ(ProtectedRun(&outer), 0);
  EXPECT_EQ(inner_result, 1);
  EXPECT_TRUE(inner.reported);
  EXPECT_EQ(inner.code, kAccessFault);
  EXPECT_EQ(after_inner, 1);
  EXPECT_FALSE(outer.reported);

  // The thread keeps working after a handled fault: the next one is caught too.
  auto again = MakeFrame([] { DivideByZero(); });
  EXPECT_EQ(ProtectedRun(&again), 1);
  EXPECT_EQ(again.code, kDivideFault);
}

// The first fault is caught in the body as an OrvFault and never reaches Report. The trap that
// follows has no handler in the body, so the frame must report the trap's code and not the earlier
// access fault.
TEST(ProtectTest, BodyThatCatchesAFaultItselfIsStillProtected) {
  int caught = 0;
  auto frame = MakeFrame([&] {
    try {
      WriteNull();
    } catch (const OrvFault& f) {
      if (f.info.code == kAccessFault) ++caught;
    }
    __builtin_trap();
  });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(frame.code, kTrapFault);
}

TEST(ProtectTest, DecliningFilterPassesTheFaultToTheOuterFrame) {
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
    // The declined fault unwinds through this call into the outer frame, so the call does not
    // return and the assignment below is skipped.
    ProtectedRun(&inner);
    returned = true;
  });
  EXPECT_EQ(ProtectedRun(&outer), 1);
  EXPECT_FALSE(inner.reported);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(outer.reported);
  EXPECT_EQ(outer.code, kAccessFault);

  // Outermost: there is nobody to pass it to, so it is reported here.
  Declining alone;
  EXPECT_EQ(ProtectedRun(&alone), 1);
  EXPECT_TRUE(alone.reported);
}

// A thrown C++ object has no signal or exception code, so the frame sees code 0, and the text
// lookup for 0 gives the general wording.
TEST(ProtectTest, CppExceptionFromTheBodyIsAFaultToo) {
  auto frame = MakeFrame([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(ProtectedRun(&frame), 1);
  EXPECT_TRUE(frame.reported);
  EXPECT_EQ(frame.code, 0);
  EXPECT_EQ(frame.text, "Unhandled exception");
}

// Plain has no Report of its own, so the one inherited from CPPEH sets the error state. Clearing
// first rules out a 90 left from earlier, and clearing last keeps it from later tests.
TEST(ProtectTest, DefaultReportLeavesError90) {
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

TEST(ProtectTest, ExceptionTexts) {
  const char* t = nullptr;
  for (int32_t code : kTextedFaults) {
    EXPECT_EQ(Fault$GetExceptionString(code, &t), 0) << code;
    EXPECT_STRNE(t, "");
  }
  // 12345 is not among the texted faults, so the lookup must answer non-zero.
  EXPECT_NE(Fault$GetExceptionString(12345, &t), 0);
}

TEST(ProtectTest, FaultInOneThreadWhileAnotherRunsFrames) {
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
  // A plain int is enough: the faulting thread alone changes it, and it is read after the join.
  int faults = 0;
  std::thread faulter([&] {
    for (int i = 0; i < 50; ++i) {
      auto f = MakeFrame([] { WriteNull(); });
      if (ProtectedRun(&f) == 1 && f.code == kAccessFault) ++faults;
    }
  });
  faulter.join();
  while (clean_runs.load() < 100) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_EQ(faults, 50);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
