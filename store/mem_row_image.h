// Row images: the driver's images of one table row (MemRowBuffer) and of
// one key entry (MemKeyValue), passed between a file and the store.
//
// Table row image (the layout of a table queue entry, see mem_layout.h):
//   +0                       int32 row id
//   +4                       record bytes        (record length)
//   +4+reclen                NULL flags          (field count bytes)
//   +4+reclen+nfields        memo slots          (kMemoSlotSize per memo)
// The memo-slot bytes of a row buffer carry nothing: its memo values
// travel in its holders, one per memo in memo order.
//
// Key entry image:
//   +0 int32 entry number   +4 int32 row id   +8 component values
//
// Images are allocated at creation and not cleared; callers set the parts
// they read. Numbers sit unaligned and are read with memcpy.
//
// Thread-safety: an image object belongs to one file (or one table) and is
// guarded by the lock of its content; its reference count is atomic.
#ifndef STORE_MEM_ROW_IMAGE_H_
#define STORE_MEM_ROW_IMAGE_H_

#include <cstdint>
#include <cstring>

#include "host/objects.h"
#include "host/records.h"

class MemKeyComponents;
class MemMemoHolder;

inline int32_t MemReadInt32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void MemWriteInt32(uint8_t* p, int32_t v) {
  memcpy(p, &v, sizeof v);
}

// Slots 0-7, common to row buffers and key values.
class IMemRowImage {
 public:
  virtual int32_t Link() = 0;                      // 0
  virtual int32_t Release() = 0;                   // 1
  virtual int32_t GetUsage() = 0;                  // 2
  virtual uint8_t* Buffer() = 0;                   // 3
  virtual uint32_t Size() = 0;                     // 4
  virtual int32_t Number() = 0;                    // 5: bytes 0-3
  virtual void SetBuffer(const void* source) = 0;  // 6: copies Size() bytes
  virtual void CopyInto(IMemRowImage* other) = 0;  // 7: other->SetBuffer(Buffer())

 protected:
  ~IMemRowImage() = default;
};

class IMemRowBuffer : public IMemRowImage {
 public:
  // Slot 8: record bytes, NULL flags and memo values of the file into the
  // image and the holders (the number is not changed).
  virtual void LoadFromRecord(const Drv_FCB* fcb) = 0;
  // Slot 9: the image back into the record buffer and the NULL flags, and
  // with_memos set, the memo values into the file's memo descriptors.
  virtual void StoreToRecord(Drv_FCB* fcb, bool with_memos) = 0;

 protected:
  ~IMemRowBuffer() = default;
};

class IMemKeyValue : public IMemRowImage {
 public:
  // Slot 8: row id into bytes 4-7, the key's components from the record
  // buffer of kcb's file from byte 8 (upper-cased on a case-insensitive key).
  virtual void BuildFromRecord(const Drv_KCB* kcb, int32_t row_id) = 0;
  // Slot 9: components of this image against other's: -1, 0 or 1.
  virtual int32_t Compare(IMemKeyValue* other) = 0;
  // Slot 10: bytes 4-7.
  virtual int32_t RowId() = 0;

 protected:
  ~IMemKeyValue() = default;
};

// other->SetBuffer(image) when other is no larger than the image; else the
// image's size bytes only, so a smaller image is never read past its end.
void MemCopyImage(const uint8_t* image, uint32_t size, IMemRowImage* other);

// Common base: the owned image.
class MemRowImage : public ThreadedCInterface {
 public:
  // REQUIRES: ok() is checked after construction.
  explicit MemRowImage(uint32_t size);
  ~MemRowImage() override;
  bool ok() const { return image_ != nullptr; }

 protected:
  uint8_t* image_;
  uint32_t size_;
};

// Slots 0-7 of an image interface (IMemRowBuffer, IMemKeyValue) over the
// owned image: the same for row buffers and key values.
template <class Interface>
class MemImageOf : public MemRowImage, public Interface {
 public:
  int32_t Link() override { return ThreadedCInterface::Link(); }
  int32_t Release() override { return ThreadedCInterface::Release(); }
  int32_t GetUsage() override { return ThreadedCInterface::GetUsage(); }
  uint8_t* Buffer() override { return image_; }
  uint32_t Size() override { return size_; }
  int32_t Number() override { return MemReadInt32(image_); }
  void SetBuffer(const void* source) override { memcpy(image_, source, size_); }
  void CopyInto(IMemRowImage* other) override { MemCopyImage(image_, size_, other); }

 protected:
  explicit MemImageOf(uint32_t size) : MemRowImage(size) {}
  ~MemImageOf() override = default;
};

class MemRowBuffer final : public MemImageOf<IMemRowBuffer> {
 public:
  // A row buffer for fcb's layout; null when memory ran out. The result is
  // held once by the caller.
  static MemRowBuffer* Make(const Drv_FCB* fcb);

  void LoadFromRecord(const Drv_FCB* fcb) override;
  void StoreToRecord(Drv_FCB* fcb, bool with_memos) override;

  uint32_t record_length() const { return record_len_; }
  uint32_t field_count() const { return nfields_; }
  int32_t memo_count() const { return holders_.Count(); }
  MemMemoHolder* holder(int32_t i) const;
  // Offset of the NULL flags and of the memo slots in the image.
  uint32_t flags_offset() const { return 4 + record_len_; }
  uint32_t slots_offset() const { return 4 + record_len_ + nfields_; }

 private:
  MemRowBuffer(uint32_t record_len, uint32_t nfields, uint32_t nmemos);
  ~MemRowBuffer() override = default;  // the holders go with holders_

  uint32_t record_len_;
  uint32_t nfields_;
  exp_array holders_;  // MemMemoHolder, one per memo in memo order
};

class MemKeyValue final : public MemImageOf<IMemKeyValue> {
 public:
  // A key value made for kcb with the key's component list (linked here);
  // null when memory ran out. Held once by the caller.
  static MemKeyValue* Make(const Drv_KCB* kcb, MemKeyComponents* components);

  void BuildFromRecord(const Drv_KCB* kcb, int32_t row_id) override;
  int32_t Compare(IMemKeyValue* other) override;
  int32_t RowId() override { return MemReadInt32(image_ + 4); }

  const Drv_KCB* key() const { return kcb_; }
  MemKeyComponents* components() const { return components_; }

 private:
  MemKeyValue(const Drv_KCB* kcb, MemKeyComponents* components, uint32_t size);
  ~MemKeyValue() override;

  const Drv_KCB* kcb_;
  MemKeyComponents* components_;  // one reference held
};

#endif  // STORE_MEM_ROW_IMAGE_H_
