// Linked into the test programs whose MEMORY files are served by the
// driver objects linked into them (linked_driver_programs in
// tests/CMakeLists.txt): registers that driver before the first test, so
// that no test of the program loads the library by name first.
#include <gtest/gtest.h>

#include "tests/support/linked_driver.h"

namespace {

class LinkedDriverEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(memtest::UseLinkedDriver(), 0); }
};

::testing::Environment* const kLinkedDriver =
    ::testing::AddGlobalTestEnvironment(new LinkedDriverEnvironment);

}  // namespace
