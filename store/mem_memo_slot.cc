/*
 * Moves one memo value between a row's slot, a holder and the memo descriptor. A BLOB travels by
 * reference, with one count for each place that keeps it, while a MEMO travels as a copy of its
 * bytes. On the way to a row, loadFromMemo fills the holder and storeIntoSlot or newSlotValue
 * makes the row's own value; on the way back, takeFromSlot is followed by storeToMemo.
 */
#include "store/mem_memo_slot.h"

#include <cstdlib>
#include <new>

#include "blob/mem_blob.h"
#include "host/result_codes.h"

namespace {

IMemBlob* AsBlob(uintptr_t v) {
  return reinterpret_cast<IMemBlob*>(v);
}
uintptr_t FromBlob(IMemBlob* b) {
  return reinterpret_cast<uintptr_t>(b);
}
uint8_t* AsBlock(uintptr_t v) {
  return reinterpret_cast<uint8_t*>(v);
}
uintptr_t FromBlock(uint8_t* p) {
  return reinterpret_cast<uintptr_t>(p);
}

uint8_t FillByte(const Drv_MCB* mcb) {
  return (mcb->attributes & MEMO_BINARY) ? 0 : ' ';
}

}  // namespace

bool MemMemoIsBlank(const Drv_MCB* mcb) {
  if (mcb->buffer == nullptr || mcb->size == 0) return true;
  const uint8_t fill = FillByte(mcb);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(mcb->buffer);
  for (uint32_t i = 0; i < mcb->size; i++)
    if (p[i] != fill) return false;
  return true;
}

void MemReleaseSlotValue(bool blob, uintptr_t value) {
  if (value == 0) return;
  if (blob)
    AsBlob(value)->Release();
  else
    free(AsBlock(value));
}

int32_t MemCopySlotValue(bool blob, uint32_t size, uintptr_t value, uintptr_t* out) {
  if (value == 0) {
    *out = 0;
    return 0;
  }
  if (blob) {
    AsBlob(value)->Link();
    *out = value;
    return 0;
  }
  // malloc(0) may return null, which would look like running out of memory, so at least one byte
  // is requested.
  uint8_t* block = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (block == nullptr) return ERR_NO_MEMORY;
  memcpy(block, AsBlock(value), size);
  *out = FromBlock(block);
  return 0;
}

// --- MemBlobSlot -------------------------------------------------------

MemBlobSlot::~MemBlobSlot() {
  hold(nullptr);
}

void MemBlobSlot::hold(IMemBlob* b) {
  // Link the new value before releasing the old, so that holding the same
  // value again never drops it to zero in between.
  if (b != nullptr) b->Link();
  if (value_ != nullptr) value_->Release();
  value_ = b;
}

void MemBlobSlot::storeToMemo(Drv_MCB* mcb) {
  IMemBlob* old = static_cast<IMemBlob*>(mcb->blob);
  // The descriptor gets a count of its own. Taking it before the old one is released keeps the
  // blob alive when the descriptor already refers to the same one.
  if (value_ != nullptr) value_->Link();
  mcb->blob = value_;
  if (old != nullptr) old->Release();
}

void MemBlobSlot::loadFromMemo(const Drv_MCB* mcb) {
  hold(static_cast<IMemBlob*>(mcb->blob));
}

int32_t MemBlobSlot::newSlotValue(uintptr_t /*reuse*/, uintptr_t* out) {
  if (value_ != nullptr) value_->Link();
  *out = FromBlob(value_);
  return 0;
}

int32_t MemBlobSlot::storeIntoSlot(uint8_t* slot, bool replace) {
  uintptr_t v;
  newSlotValue(0, &v);
  uintptr_t old = MemReadSlot(slot);
  MemWriteSlot(slot, v);
  // The new count was taken first, so putting the same blob back never drops it to zero. Without
  // replace the old word is simply overwritten, so it must not own a count.
  if (replace) MemReleaseSlotValue(true, old);
  return 0;
}

void MemBlobSlot::takeFromSlot(uintptr_t value) {
  hold(AsBlob(value));
  if (value_ != nullptr) value_->ClearChanged();
}

void MemBlobSlot::releaseSlotValue(uintptr_t value) {
  MemReleaseSlotValue(true, value);
}

// --- MemMemoSlot -------------------------------------------------------

MemMemoSlot::MemMemoSlot(uint32_t size)
    : size_(size), block_(size ? static_cast<uint8_t*>(malloc(size)) : nullptr) {}

MemMemoSlot::~MemMemoSlot() {
  free(block_);
}

void MemMemoSlot::storeToMemo(Drv_MCB* mcb) {
  if (mcb->buffer == nullptr || mcb->size == 0) return;
  uint8_t* dst = reinterpret_cast<uint8_t*>(mcb->buffer);
  uint32_t n = 0;
  if (has_value_ && block_ != nullptr) {
    n = mcb->size < size_ ? mcb->size : size_;
    memcpy(dst, block_, n);
  }
  // Without a value n is still 0 and the whole buffer is filled. With a 6-byte block and a 10-byte
  // buffer, 6 bytes are copied and 4 filled.
  memset(dst + n, FillByte(mcb), mcb->size - n);
}

void MemMemoSlot::loadFromMemo(const Drv_MCB* mcb) {
  // A text memo of only spaces counts as no value, so the row's slot becomes 0 and no block is
  // allocated.
  if (MemMemoIsBlank(mcb)) {
    has_value_ = 0;
    return;
  }
  if (block_ == nullptr) {
    has_value_ = 0;
    return;
  }
  uint32_t n = mcb->size < size_ ? mcb->size : size_;
  memcpy(block_, mcb->buffer, n);
  // Padding to size_ matters because newSlotValue and takeFromSlot copy size_ bytes whatever the
  // memo's length was.
  memset(block_ + n, FillByte(mcb), size_ - n);
  has_value_ = 1;
}

int32_t MemMemoSlot::newSlotValue(uintptr_t reuse, uintptr_t* out) {
  if (!has_value_ || block_ == nullptr) {
    *out = 0;
    return 0;
  }
  // A reused block is overwritten for size_ bytes, so it must be at least that long.
  uint8_t* block = AsBlock(reuse);
  if (block == nullptr) {
    block = static_cast<uint8_t*>(malloc(size_));
    if (block == nullptr) return ERR_NO_MEMORY;
  }
  memcpy(block, block_, size_);
  *out = FromBlock(block);
  return 0;
}

int32_t MemMemoSlot::storeIntoSlot(uint8_t* slot, bool replace) {
  uintptr_t old = replace ? MemReadSlot(slot) : 0;
  uintptr_t v;
  int32_t rc = newSlotValue(old, &v);
  if (rc != 0) return rc;
  MemWriteSlot(slot, v);
  // When the old block was reused, v equals old and the row still needs it. It is freed only when
  // the holder had no value and the slot became 0.
  if (old != 0 && old != v) free(AsBlock(old));
  return 0;
}

void MemMemoSlot::takeFromSlot(uintptr_t value) {
  if (value == 0 || block_ == nullptr) {
    has_value_ = 0;
    return;
  }
  memcpy(block_, AsBlock(value), size_);
  has_value_ = 1;
}

void MemMemoSlot::releaseSlotValue(uintptr_t value) {
  MemReleaseSlotValue(false, value);
}
