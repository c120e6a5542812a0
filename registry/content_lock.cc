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
