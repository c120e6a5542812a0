// The frame's content lock.
#include "registry/content_lock.h"

#include "driver/base/attach_lock.h"
#include "registry/mem_content.h"

MemContent* LockContent(Drv_FCB* fcb) {
  MemContent* content;
  {
    AttachGuard guard(fcb->file);
    content = mem_content_of(fcb);
    if (!content) return nullptr;
    content->Link();
  }
  content->Enter();
  return content;
}

void UnlockContent(Drv_FCB* /*fcb*/, MemContent* entered) {
  if (!entered) return;
  entered->Leave();
  entered->Release();
}

bool mem_holds_content_lock(const Drv_FCB* fcb) {
  const MemContent* content = mem_content_of(fcb);
  return content == nullptr || content->HeldByThisThread();
}
