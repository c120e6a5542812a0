// Memo holders: carry one MEMO or BLOB value between a table row's memo
// slot, a row buffer and the file's memo descriptor (Drv_MCB).
//
// A memo slot of a table row is one pointer-sized word (4 bytes on the
// i386 build): 0 for no value; for a BLOB a MemBlob reference that the row
// holds one count of; for a MEMO the address of a block of exactly the
// memo's size, owned by the row. Slots sit unaligned inside row images and
// are always read and written with memcpy (MemReadSlot, MemWriteSlot).
//
// Thread-safety: a holder belongs to one row buffer; the row buffer's
// owner (the file, under its content lock) guards it.
#ifndef STORE_MEM_MEMO_SLOT_H_
#define STORE_MEM_MEMO_SLOT_H_

#include <cstdint>
#include <cstring>

#include "host/objects.h"
#include "host/records.h"

class IMemBlob;

// Width of one memo slot in a table row.
constexpr uint32_t kMemoSlotSize = sizeof(void*);

inline uintptr_t MemReadSlot(const uint8_t* slot) {
  uintptr_t v;
  memcpy(&v, slot, sizeof v);
  return v;
}
inline void MemWriteSlot(uint8_t* slot, uintptr_t v) {
  memcpy(slot, &v, sizeof v);
}

// True when the memo's buffer holds no value: no buffer, size 0, or every
// byte equals the fill byte (0 for a binary memo, a space otherwise).
bool MemMemoIsBlank(const Drv_MCB* mcb);

class MemMemoHolder : public selement {
 public:
  // Gives the held value to the memo descriptor.
  virtual void storeToMemo(Drv_MCB* mcb) = 0;
  // Takes the memo descriptor's value.
  virtual void loadFromMemo(const Drv_MCB* mcb) = 0;
  // Makes a slot value for a row from the held value: a new count of the
  // BLOB, or a block copy of the MEMO. reuse, when not 0, is the row's old
  // MEMO block, which is overwritten instead of allocating a new one.
  // Returns 0, or 8 when memory ran out (*out untouched).
  virtual int32_t newSlotValue(uintptr_t reuse, uintptr_t* out) = 0;
  // Spec form of the above: puts the held value into the slot, releasing
  // the old one first when replace is set. Returns 0 or 8 (slot unchanged).
  virtual int32_t storeIntoSlot(uint8_t* slot, bool replace) = 0;
  // Takes the value of a row's memo slot (0: no value).
  virtual void takeFromSlot(uintptr_t value) = 0;
  // Lets go of a row's slot value.
  virtual void releaseSlotValue(uintptr_t value) = 0;
  // True when the holder is a BLOB holder.
  virtual bool isBlob() const = 0;
};

class MemBlobSlot final : public MemMemoHolder {
 public:
  MemBlobSlot() = default;
  ~MemBlobSlot() override;

  void storeToMemo(Drv_MCB* mcb) override;
  void loadFromMemo(const Drv_MCB* mcb) override;
  int32_t newSlotValue(uintptr_t reuse, uintptr_t* out) override;
  int32_t storeIntoSlot(uint8_t* slot, bool replace) override;
  void takeFromSlot(uintptr_t value) override;
  void releaseSlotValue(uintptr_t value) override;
  bool isBlob() const override { return true; }

  IMemBlob* value() const { return value_; }

 private:
  void hold(IMemBlob* b);
  IMemBlob* value_ = nullptr;  // one count held, or null
};

class MemMemoSlot final : public MemMemoHolder {
 public:
  // REQUIRES: Ok() is checked after construction (the block may be missing).
  explicit MemMemoSlot(uint32_t size);
  ~MemMemoSlot() override;
  bool Ok() const { return size_ == 0 || block_ != nullptr; }

  void storeToMemo(Drv_MCB* mcb) override;
  void loadFromMemo(const Drv_MCB* mcb) override;
  int32_t newSlotValue(uintptr_t reuse, uintptr_t* out) override;
  int32_t storeIntoSlot(uint8_t* slot, bool replace) override;
  void takeFromSlot(uintptr_t value) override;
  void releaseSlotValue(uintptr_t value) override;
  bool isBlob() const override { return false; }

  bool has_value() const { return has_value_ != 0; }
  const uint8_t* block() const { return block_; }
  uint32_t size() const { return size_; }

 private:
  uint32_t size_;
  uint8_t* block_;
  uint8_t has_value_ = 0;
};

// Releases a row's slot value of the given kind without a holder (used by
// the table when it deletes or frees rows).
void MemReleaseSlotValue(bool blob, uintptr_t value);
// Duplicates a row's slot value for another row: a BLOB gains a count, a
// MEMO of size bytes gets a new block. Returns 0 or 8.
int32_t MemCopySlotValue(bool blob, uint32_t size, uintptr_t value, uintptr_t* out);

#endif  // STORE_MEM_MEMO_SLOT_H_
