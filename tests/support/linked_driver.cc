/*
 * Registers the linked driver's own record and turns a refusal into a test failure carrying the
 * registry's reason.
 */
#include "tests/support/linked_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/registration.h"
#include "runtime/core/driver_registry.h"

namespace memtest {

int32_t UseLinkedDriver() {
  std::string why;
  const int32_t number = orv::RegisterDriver(&MEM_DrvReg, &why);
  // ASSERT_NE cannot be used in a function returning a value, so 0 still reaches the caller.
  EXPECT_NE(number, 0) << why
                       << " (a test before this one had MEMORY loaded from its library: "
                          "the program must register the linked driver first, "
                          "see linked_driver_programs in tests/CMakeLists.txt)";
  return number;
}

}  // namespace memtest
