// The MEMORY driver served by the driver objects linked into the test
// program, rather than by its library loaded by name.
//
// A test that reaches the driver's internals for the files it declares
// (the table's and keys' Verify, the content lock) needs its files served
// by the same copy of the driver that it calls: a content that the library
// made lives in the library's copy of those classes and registries. A
// driver is registered once per process, so the test programs that hold
// such tests register the linked driver before their first test (see
// linked_driver_programs in tests/CMakeLists.txt); UseLinkedDriver states
// the need in the test itself and fails when it cannot be met.
#ifndef TESTS_SUPPORT_LINKED_DRIVER_H_
#define TESTS_SUPPORT_LINKED_DRIVER_H_

#include <cstdint>

namespace memtest {

// Registers the linked MEMORY driver (again: the same number each time).
// Returns its driver number; a non-fatal failure and 0 when "MEMORY" is
// already served by its library in this process.
int32_t UseLinkedDriver();

}  // namespace memtest

#endif  // TESTS_SUPPORT_LINKED_DRIVER_H_
