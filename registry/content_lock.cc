// The frame's content lock.
#include "registry/content_lock.h"

#include "driver/base/file_lock.h"
#include "host/dcheck.h"
#include "registry/mem_content.h"

MemContent* LockContent(Drv_FCB* fcb) {
  // The binding changes only by statements on this file, which the file
  // lock holds off: the content read here is held by the file's link, and
  // a statement that lets it go puts the release off until the lock is
  // left (MemContent::ReleaseLink).
  DCHECK_MSG(mem_file_lock(fcb->file).HeldByThisThread(), "the file's lock is held");
  MemContent* content = mem_content_of(fcb);
  if (!content) return nullptr;
  content->Enter();
  return content;
}

void UnlockContent(Drv_FCB* /*fcb*/, MemContent* entered) {
  if (entered) entered->Leave();
}

bool mem_holds_content_lock(const Drv_FCB* fcb) {
  const MemContent* content = mem_content_of(fcb);
  return content == nullptr || content->HeldByThisThread();
}
