// Shared by the design-time tests: the driver's design-time object made by
// the factory of the linked driver, and a builder run on the scripted
// windows.
#ifndef TESTS_DESIGN_DESIGN_FIXTURE_H_
#define TESTS_DESIGN_DESIGN_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/registration.h"
#include "host/window.h"
#include "runtime/window/window_script.h"

// Windows take their events from the script, whatever the terminal.
class ScriptedWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::UseScriptedWindows(true);
    orv::ClearScript();
    orv::TakeShown();
  }
  void TearDown() override {
    orv::ClearScript();
    orv::UseScriptedWindows(false);
  }

  // A new design-time object of the linked driver (one reference).
  static IDriverDesign* NewObject() {
    return static_cast<IDriverDesign*>(MEM_DrvReg.design_factory());
  }

  static std::vector<orv::Shown> Only(const std::vector<orv::Shown>& all, orv::Shown::Kind kind) {
    std::vector<orv::Shown> out;
    for (const orv::Shown& s : all)
      if (s.kind == kind) out.push_back(s);
    return out;
  }
};

#endif  // TESTS_DESIGN_DESIGN_FIXTURE_H_
