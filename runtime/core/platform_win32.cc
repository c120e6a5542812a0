// Small platform services on Windows.
#include "runtime/core/platform.h"

namespace orv_core {

FILE* OpenForAppend(const char* path) {
  // "b": no line-end translation; "N": the handle is not inherited.
  return std::fopen(path, "abN");
}

bool LocalTime(time_t t, tm* out) {
  return localtime_s(out, &t) == 0;
}

}  // namespace orv_core
