/*
 * Keeps one process-wide switch, on at start, as a relaxed atomic that orders no other memory.
 */
#include "runtime/core/file_access.h"

#include <atomic>

namespace orv {
namespace {
std::atomic<bool> g_file_access{true};
}  // namespace

void AllowFileAccess(bool allowed) {
  g_file_access.store(allowed, std::memory_order_relaxed);
}

bool FileAccessAllowed() {
  return g_file_access.load(std::memory_order_relaxed);
}

}  // namespace orv
