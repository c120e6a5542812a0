// Sanitizer defaults of the fuzz targets and their replays. The runtime's
// protected run handles SIGSEGV, SIGBUS, SIGFPE and SIGILL itself (a fault
// inside a statement becomes error 90, which the entry target reports as a
// finding), so AddressSanitizer leaves those signals to it. malloc, calloc
// and realloc return null above the allocation cap (alloc_cap.h) instead of
// ending the run. A replay under ctest is stopped past MEM_TEST_MEMORY_MB
// of resident memory; libFuzzer's runs have -rss_limit_mb and
// -malloc_limit_mb (scripts/fuzz).
#include "fuzz/alloc_cap.h"

#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)

extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=1"
         ":allocator_may_return_null=1:max_allocation_size_mb=" FUZZ_STR(FUZZ_ALLOCATION_CAP_MB)
#ifdef MEM_TEST_MEMORY_MB
         ":hard_rss_limit_mb=" FUZZ_STR(MEM_TEST_MEMORY_MB)
#endif
      ;
}

extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
