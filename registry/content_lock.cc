// The frame's content lock.
#include "registry/content_lock.h"

#include "host/dcheck.h"
#include "registry/mem_content.h"

// Answers DCHECK_CONTENT_LOCK by asking the bound content; the caller's file lock keeps that
// binding steady.
bool mem_holds_content_lock(const Drv_FCB* fcb) {
  const MemContent* content = mem_content_of(fcb);
  return content == nullptr || content->HeldByThisThread();
}
