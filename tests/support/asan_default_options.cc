// Sanitizer defaults for every test program (and memsh in sanitizer
// builds): the runtime's protected run handles SIGSEGV, SIGBUS, SIGFPE and
// SIGILL itself, so the sanitizer must leave those signals to it. A
// process whose resident memory passes MEM_TEST_MEMORY_MB is stopped, so a
// runaway test fails instead of taking the machine's memory (the other
// builds limit the address space instead). Each function is read only by
// the build with its sanitizer (AddressSanitizer, ThreadSanitizer).
#define MEM_STR2(x) #x
#define MEM_STR(x) MEM_STR2(x)

extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=1"
         ":hard_rss_limit_mb=" MEM_STR(MEM_TEST_MEMORY_MB);
}

// A report fails the test program (exit code 66 at its end); the second
// stack of a lock-order inversion shows where the other order was taken.
extern "C" const char* __tsan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:second_deadlock_stack=1"
         ":hard_rss_limit_mb=" MEM_STR(MEM_TEST_MEMORY_MB);
}
