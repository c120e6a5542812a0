#include "snapshot/mem_record_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "blob/mem_blob.h"
#include "blob/memo_blob.h"
#include "host/dcheck.h"
#include "host/result_codes.h"

namespace {

// A heap copy of n bytes at p; *out is null for n = 0. False when the block
// cannot be allocated.
bool CopyBytes(const void* p, uint32_t n, uint8_t** out) {
  *out = nullptr;
  if (n == 0) return true;
  *out = static_cast<uint8_t*>(malloc(n));
  if (*out == nullptr) return false;
  if (p != nullptr) {
    memcpy(*out, p, n);
  } else {
    memset(*out, 0, n);
  }
  return true;
}

// The smaller of two sizes, taken by value: the host records are packed,
// and std::min would bind references to their unaligned fields.
uint32_t Smaller(uint32_t a, uint32_t b) {
  return a < b ? a : b;
}

bool IsBlob(uint32_t attributes) {
  return (attributes & MEMO_BLOB) != 0;
}

// One memo's value into *m. False when memory ran out.
bool SaveMemo(Drv_MCB* mcb, bool with_blobs, MemMemoCopy* m) {
  m->attributes = mcb->attributes;
  if (!IsBlob(mcb->attributes)) {
    m->saved = 1;
    m->size = mcb->buffer != nullptr ? mcb->size : 0;
    return CopyBytes(mcb->buffer, m->size, &m->bytes);
  }
  if (!with_blobs) return true;
  // A BLOB that was never touched has no value yet: it is empty, and
  // saving it must not make one. An empty value is saved as none.
  m->saved = 1;
  IMemBlob* value = static_cast<IMemBlob*>(mcb->blob);
  if (value == nullptr || value->GetSize() == 0) return true;
  value->Link();
  m->blob = value;
  m->size = value->GetSize();
  return true;
}

// Makes the saved value the BLOB's current one; the old value loses the
// buffer's count.
void RestoreBlob(Drv_MCB* mcb, IMemBlob* value) {
  IMemBlob* old = static_cast<IMemBlob*>(mcb->blob);
  value->Link();  // before the release: the two may be the same value
  mcb->blob = value;
  if (old != nullptr) old->Release();
}

}  // namespace

int32_t SaveRecordCopy(MemRecordCopy* copy, FileObject* file, bool with_blobs) {
  DCHECK(copy->record == nullptr && copy->null_flags == nullptr && copy->memos == nullptr);
  *copy = MemRecordCopy();
  copy->file = file;
  copy->with_blobs = with_blobs ? 1 : 0;
  if (file == nullptr) return 0;
  copy->record_len = file->record != nullptr ? file->record_len : 0;
  if (!CopyBytes(file->record, copy->record_len, &copy->record)) {
    FreeRecordCopy(copy);
    return ERR_NO_MEMORY;
  }
  Drv_FCB* fcb = file->fcb;
  if (fcb == nullptr) return 0;
  if (fcb->null_flags != nullptr) {
    copy->nnull_flags = fcb->nfields;
    if (!CopyBytes(fcb->null_flags, copy->nnull_flags, &copy->null_flags)) {
      FreeRecordCopy(copy);
      return ERR_NO_MEMORY;
    }
  }
  if (fcb->memos == nullptr || fcb->nmemos == 0) return 0;
  copy->memos = static_cast<MemMemoCopy*>(calloc(fcb->nmemos, sizeof(MemMemoCopy)));
  if (copy->memos == nullptr) {
    FreeRecordCopy(copy);
    return ERR_NO_MEMORY;
  }
  copy->nmemos = fcb->nmemos;
  for (uint32_t i = 0; i < fcb->nmemos; ++i) {
    if (!SaveMemo(&fcb->memos[i], with_blobs, &copy->memos[i])) {
      FreeRecordCopy(copy);
      return ERR_NO_MEMORY;
    }
  }
  return 0;
}

int32_t RestoreRecordCopy(const MemRecordCopy& copy) {
  FileObject* file = copy.file;
  if (file == nullptr) return 0;
  if (file->record != nullptr && copy.record != nullptr) {
    memcpy(file->record, copy.record, Smaller(copy.record_len, file->record_len));
  }
  Drv_FCB* fcb = file->fcb;
  if (fcb == nullptr) return 0;
  if (fcb->null_flags != nullptr && copy.null_flags != nullptr) {
    memcpy(fcb->null_flags, copy.null_flags, Smaller(copy.nnull_flags, fcb->nfields));
  }
  int32_t result = 0;
  const uint32_t n = fcb->memos != nullptr ? Smaller(copy.nmemos, fcb->nmemos) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const MemMemoCopy& m = copy.memos[i];
    Drv_MCB* mcb = &fcb->memos[i];
    // A memo that changed its kind since the save is not ours to fill.
    if (!m.saved || IsBlob(m.attributes) != IsBlob(mcb->attributes)) continue;
    if (!IsBlob(mcb->attributes)) {
      if (mcb->buffer != nullptr && m.bytes != nullptr) {
        memcpy(mcb->buffer, m.bytes, Smaller(m.size, mcb->size));
      }
      continue;
    }
    if (m.blob != nullptr) {
      RestoreBlob(mcb, static_cast<IMemBlob*>(m.blob));
      continue;
    }
    // An empty saved value on a BLOB that has none yet stays without one.
    if (mcb->blob == nullptr) continue;
    const int32_t rc = MemoBlobAssign(mcb, nullptr, 0);
    if (rc != 0 && result == 0) result = rc;
  }
  return result;
}

void FreeRecordCopy(MemRecordCopy* copy) {
  free(copy->record);
  free(copy->null_flags);
  if (copy->memos != nullptr) {
    for (uint32_t i = 0; i < copy->nmemos; ++i) {
      free(copy->memos[i].bytes);
      if (copy->memos[i].blob != nullptr) static_cast<IMemBlob*>(copy->memos[i].blob)->Release();
    }
    free(copy->memos);
  }
  *copy = MemRecordCopy();
}
