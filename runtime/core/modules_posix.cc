// The end of a thread on POSIX systems: a thread-local sentinel.
#include "runtime/core/modules.h"

namespace orv_core {
namespace {

// Lives in every thread that got an instance; its destructor runs when the
// thread ends (for the main thread: at process exit).
struct ThreadSentinel {
  bool armed = false;
  ~ThreadSentinel() {
    if (armed) EndThisThreadInstances();
  }
};
thread_local ThreadSentinel tls_sentinel;

}  // namespace

void WatchThreadEnd() {
  tls_sentinel.armed = true;
}

}  // namespace orv_core
