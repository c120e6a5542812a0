/*
 * Moves byte strings between the string stack and a malloc'd copy, which each text frees before
 * taking another.
 */
#include "snapshot/mem_snapshot_text.h"

#include <cstdlib>
#include <cstring>

#include "host/strings.h"

bool MemSnapshotText::Assign(const char* p, int32_t len) {
  // The old bytes go first, so p must not point into this text.
  Clear();
  if (len <= 0 || p == nullptr) return true;
  data_ = static_cast<char*>(malloc(len));
  if (data_ == nullptr) return false;
  memcpy(data_, p, len);
  size_ = len;
  return true;
}

bool MemSnapshotText::Pop() {
  OrvTemp t;
  Orv$PopTemp(&t);
  const bool ok = Assign(t.ptr, t.len);
  Orv$freestr(&t);
  return ok;
}

void MemSnapshotText::Push() const {
  Orv$PushString(data_, size_);
}

void MemSnapshotText::Clear() {
  free(data_);
  data_ = nullptr;
  size_ = 0;
}

bool MemSnapshotText::Equals(const char* p, int32_t len) const {
  // Two empty texts match without memcmp touching the null data_.
  return len == size_ && (len == 0 || memcmp(p, data_, len) == 0);
}
