// Sanitizer defaults for every test program: the runtime's protected run
// handles SIGSEGV, SIGBUS, SIGFPE and SIGILL itself, so AddressSanitizer must
// leave those signals to it. Ignored by builds without the sanitizer.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=1";
}
