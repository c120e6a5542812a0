// DCHECK: the preconditions that headers state ("REQUIRES: ..."), checked
// in debug and sanitizer builds (NDEBUG not defined) and compiled out of
// release builds, where the condition is not even evaluated.
//
// A failed check prints the file, line and condition to standard error and
// aborts: it marks a fault in the caller, not a condition a program can
// meet, so it is never turned into a result code.
//
//   DCHECK(fcb->table != nullptr);
//   DCHECK_MSG(lock.HeldByThisThread(), "the content lock is held");
#ifndef HOST_DCHECK_H_
#define HOST_DCHECK_H_

#ifndef NDEBUG
#define MEM_DCHECK_IS_ON 1
#else
#define MEM_DCHECK_IS_ON 0
#endif

#if MEM_DCHECK_IS_ON

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void mem_dcheck_failed(const char* file, int line, const char* condition,
                                           const char* message) {
  fprintf(stderr, "%s:%d: DCHECK failed: %s%s%s\n", file, line, condition,
          message != nullptr ? ": " : "", message != nullptr ? message : "");
  fflush(stderr);
  abort();
}

#define DCHECK_MSG(condition, message)                                        \
  do {                                                                        \
    if (!(condition)) mem_dcheck_failed(__FILE__, __LINE__, #condition, message); \
  } while (false)

#else

#define DCHECK_MSG(condition, message) \
  do {                                 \
    if (false && (condition)) {        \
    }                                  \
  } while (false)

#endif

#define DCHECK(condition) DCHECK_MSG(condition, nullptr)

#endif  // HOST_DCHECK_H_
