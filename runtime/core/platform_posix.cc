// Small platform services on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include "runtime/core/platform.h"

namespace orv_core {

FILE* OpenForAppend(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "a");
  // fdopen takes over fd only on success, so a failure must close it here.
  if (f == nullptr) close(fd);
  return f;
}

bool LocalTime(time_t t, tm* out) {
  // localtime_r fills the caller's buffer, so concurrent calls share no static result.
  return localtime_r(&t, out) != nullptr;
}

}  // namespace orv_core
