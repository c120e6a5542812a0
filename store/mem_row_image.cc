/*
 * Moves a table row or key entry between a file's control blocks and a flat byte image that the
 * store can copy whole. A row buffer pairs its image with one holder per memo, and loading and
 * storing walk both in the same order. A key value leaves building and comparing to its shared
 * component list, which also fixes the image size. Both come from Make, which hands back either a
 * complete object or null.
 */
#include "store/mem_row_image.h"

#include <cstdlib>
#include <new>

#include "store/mem_key_compare.h"
#include "store/mem_memo_slot.h"

// When other is the larger one, its bytes past size keep their earlier contents.
void MemCopyImage(const uint8_t* image, uint32_t size, IMemRowImage* other) {
  if (other->Size() <= size)
    other->SetBuffer(image);
  else
    memcpy(other->Buffer(), image, size);
}

// At least one byte is requested because malloc(0) may return null, which ok() would take for
// exhausted memory.
MemRowImage::MemRowImage(uint32_t size)
    : image_(static_cast<uint8_t*>(malloc(size ? size : 1))), size_(size) {}

MemRowImage::~MemRowImage() {
  free(image_);
}

// --- MemRowBuffer ------------------------------------------------------

MemRowBuffer::MemRowBuffer(uint32_t record_len, uint32_t nfields, uint32_t nmemos)
    : MemImageOf(4 + record_len + nfields + kMemoSlotSize * nmemos),
      record_len_(record_len),
      nfields_(nfields) {}

MemRowBuffer* MemRowBuffer::Make(const Drv_FCB* fcb) {
  // Summed in 64 bits before the constructor repeats it in 32: a record_len of 4294967295 alone
  // gives 4294967299, which would wrap to 3 there.
  uint64_t size = 4ull + fcb->record_len + fcb->nfields + uint64_t{kMemoSlotSize} * fcb->nmemos;
  if (size > 0x7FFFFFFFull) return nullptr;
  auto* rb = new (std::nothrow) MemRowBuffer(fcb->record_len, fcb->nfields, fcb->nmemos);
  if (rb == nullptr) return nullptr;
  bool ok = rb->ok();
  for (uint32_t i = 0; ok && i < fcb->nmemos; i++) {
    const Drv_MCB& mcb = fcb->memos[i];
    MemMemoHolder* h;
    if (mcb.attributes & MEMO_BLOB) {
      h = new (std::nothrow) MemBlobSlot();
    } else {
      auto* m = new (std::nothrow) MemMemoSlot(mcb.size);
      // A slot whose own setup failed becomes null, so it shares the exit for a failed allocation
      // below.
      if (m != nullptr && !m->Ok()) {
        delete m;
        m = nullptr;
      }
      h = m;
    }
    // Until Add succeeds h belongs to this loop; holders already added go with the row buffer.
    if (h == nullptr || !rb->holders_.Add(h)) {
      delete h;
      ok = false;
    }
  }
  if (!ok) {
    rb->ThreadedCInterface::Release();
    return nullptr;
  }
  return rb;
}

MemMemoHolder* MemRowBuffer::holder(int32_t i) const {
  return static_cast<MemMemoHolder*>(holders_.At(i));
}

void MemRowBuffer::LoadFromRecord(const Drv_FCB* fcb) {
  // The buffer was made for a file of this layout; copy no more than both
  // sides hold, so a stale or foreign control block cannot overrun.
  uint32_t n = fcb->record_len < record_len_ ? fcb->record_len : record_len_;
  if (n && fcb->record) memcpy(image_ + 4, fcb->record, n);
  uint32_t f = fcb->nfields < nfields_ ? fcb->nfields : nfields_;
  // The offset uses this buffer's record length, not fcb's: with 20 here and 16 there, flags still
  // start at 24 and bytes 20-23 stay as they were.
  if (f && fcb->null_flags) memcpy(image_ + flags_offset(), fcb->null_flags, f);
  int32_t m = static_cast<int32_t>(fcb->nmemos) < memo_count() ? static_cast<int32_t>(fcb->nmemos)
                                                               : memo_count();
  for (int32_t i = 0; i < m; i++) holder(i)->loadFromMemo(&fcb->memos[i]);
}

void MemRowBuffer::StoreToRecord(Drv_FCB* fcb, bool with_memos) {
  uint32_t n = fcb->record_len < record_len_ ? fcb->record_len : record_len_;
  if (n && fcb->record) memcpy(fcb->record, image_ + 4, n);
  uint32_t f = fcb->nfields < nfields_ ? fcb->nfields : nfields_;
  if (f && fcb->null_flags) memcpy(fcb->null_flags, image_ + flags_offset(), f);
  if (!with_memos) return;
  int32_t m = static_cast<int32_t>(fcb->nmemos) < memo_count() ? static_cast<int32_t>(fcb->nmemos)
                                                               : memo_count();
  for (int32_t i = 0; i < m; i++) holder(i)->storeToMemo(&fcb->memos[i]);
}

// --- MemKeyValue -------------------------------------------------------

MemKeyValue::MemKeyValue(const Drv_KCB* kcb, MemKeyComponents* components, uint32_t size)
    : MemImageOf(size), kcb_(kcb), components_(components) {
  // The destructor releases this reference even when the image allocation failed, so it is taken
  // unconditionally.
  components_->Link();
}

MemKeyValue::~MemKeyValue() {
  components_->Release();
}

MemKeyValue* MemKeyValue::Make(const Drv_KCB* kcb, MemKeyComponents* components) {
  // The image is the key's entry length: the component list decides it, so
  // a key value always matches the entries it is compared with.
  auto* kv = new (std::nothrow) MemKeyValue(kcb, components, 8 + components->running_length());
  if (kv != nullptr && !kv->ok()) {
    kv->ThreadedCInterface::Release();
    kv = nullptr;
  }
  return kv;
}

void MemKeyValue::BuildFromRecord(const Drv_KCB* kcb, int32_t row_id) {
  const Drv_FCB* fcb = kcb->file;
  const uint8_t* record = fcb != nullptr ? fcb->record : nullptr;
  components_->BuildImage(kcb, record, record != nullptr ? fcb->record_len : 0, row_id, image_);
}

int32_t MemKeyValue::Compare(IMemKeyValue* other) {
  // Size decides before content: 12 bytes against 16 gives -1 whatever they hold.
  if (other->Size() != size_) return other->Size() < size_ ? 1 : -1;
  return components_->CompareImages(image_, other->Buffer());
}
