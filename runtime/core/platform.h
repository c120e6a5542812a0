// Small services that the platforms offer in their own ways: POSIX systems
// in platform_posix.cc, Windows in platform_win32.cc.
//
// Thread-safety: every call may come from any thread.
#ifndef RUNTIME_CORE_PLATFORM_H_
#define RUNTIME_CORE_PLATFORM_H_

#include <cstdio>
#include <ctime>

namespace orv_core {

// Opens the file for appending (made when missing), bytes as written (no
// line-end translation), not inherited by programs the process starts;
// null when it cannot be opened.
FILE* OpenForAppend(const char* path);

// The local time of t into *out; false when it cannot be told.
bool LocalTime(time_t t, tm* out);

}  // namespace orv_core

#endif  // RUNTIME_CORE_PLATFORM_H_
