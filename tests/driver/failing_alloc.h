// Allocation failure on demand for a whole test program, as SQLite's malloc
// test loop does it: every allocation of the process is counted while the
// failure is armed, and the N-th one (or every one from the N-th on) fails.
//
// What is failed: in a plain build malloc, calloc, realloc and the aligned
// forms (glibc lets a program replace them; operator new, strdup and the
// host's allocations all come through them). Under AddressSanitizer or
// ThreadSanitizer, which own malloc, only operator new in all its forms
// (throwing and nothrow, array, aligned) is failed; C allocations are
// counted by neither.
//
// Thread-safety: the counters are atomic; a loop is meant to run on one
// thread, since another thread's allocations would count too.
#ifndef TESTS_DRIVER_FAILING_ALLOC_H_
#define TESTS_DRIVER_FAILING_ALLOC_H_

#include <cstddef>
#include <cstdint>

namespace failing_alloc {

enum class Mode {
  kCount,   // count only
  kOnce,    // the N-th allocation fails, the others succeed
  kFromOn,  // the N-th and every later allocation fails
};

// Starts counting from 0; with kOnce or kFromOn the allocation numbered n
// (1-based) fails as the mode says.
void Arm(Mode mode, int64_t n = 0);
// Stops counting and failing; returns the allocations counted since Arm.
int64_t Disarm();
// Counts one allocation; true when it is to fail (the allocation functions).
bool ShouldFail();
// Allocations counted and failed since Arm.
int64_t Counted();
int64_t Failed();
// True when the build fails C allocations too (not under a sanitizer).
bool FailsMalloc();
// Bytes the program holds now (the allocator's own account).
size_t LiveBytes();

// Arms for a scope.
class Armed {
 public:
  Armed(Mode mode, int64_t n) { Arm(mode, n); }
  ~Armed() { Disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace failing_alloc

#endif  // TESTS_DRIVER_FAILING_ALLOC_H_
