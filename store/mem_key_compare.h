// Key component comparison.
//
// A key is ordered component by component. Every component compares by its
// host type code through Orv$CompareField, the runtime's one comparison of
// field values, so that the order the driver computes and the order the
// host queue keeps never disagree. A key that ignores letter case gets the
// case-insensitive MemKeyCompare; its string components are stored
// upper-cased as well (MemUpcaseComponent), so the stored order and the
// comparison agree.
//
// Thread-safety: the two comparers are immutable singletons; the component
// list is immutable after the key's constructor and may be read from any
// thread that holds a reference.
#ifndef STORE_MEM_KEY_COMPARE_H_
#define STORE_MEM_KEY_COMPARE_H_

#include <cstdint>

#include "host/objects.h"
#include "host/records.h"

// The string operations of one collation. Every result is normalised to
// -1, 0 or 1.
class MemKeyCompare {
 public:
  // Slot 0: n bytes of two fixed strings.
  virtual int32_t compareFixed(const void* a, const void* b, int32_t n) const = 0;
  // Slot 1: two zero-terminated strings, each bounded by n bytes (a value
  // may fill its field without a terminator).
  virtual int32_t compareTerminated(const char* a, const char* b, int32_t n) const = 0;
  // Slot 2: n bytes compared byte by byte.
  virtual int32_t compareBytes(const void* a, const void* b, int32_t n) const = 0;

  // True for the case-insensitive variant.
  virtual bool nocase() const = 0;

  // The two shared comparers.
  static const MemKeyCompare* CaseSensitive();
  static const MemKeyCompare* CaseInsensitive();

 protected:
  ~MemKeyCompare() = default;
};

// One key component: where its value lies in an entry image and how it
// compares.
class MemKeyComponent : public selement {
 public:
  MemKeyComponent(uint32_t length, uint32_t offset, int16_t type, uint32_t field_number,
                  uint32_t descending)
      : length(length),
        offset(offset),
        type(type),
        field_number(field_number),
        descending(descending) {}

  uint32_t length;        // size of the value in bytes
  uint32_t offset;        // from byte 8 of an entry image
  int16_t type;           // host type code the value compares by
  uint32_t field_number;  // Drv_FLD number of the component field
  uint32_t descending;    // non-zero: the order is reversed
};

// The component list of a key, shared by the key and all its key values.
//
// Invariant: components lie one after another from offset 0 without gaps;
// running_length() is the sum of their lengths.
class MemKeyComponents : public ThreadedCInterface {
 public:
  explicit MemKeyComponents(const MemKeyCompare* comparer) : comparer_(comparer) {}

  // Appends a component at the running offset; false when memory ran out.
  bool Append(uint32_t length, int16_t type, uint32_t field_number, uint32_t descending);

  int32_t Count() const { return entries_.Count(); }
  const MemKeyComponent& At(int32_t i) const {
    return *static_cast<const MemKeyComponent*>(entries_.At(i));
  }
  uint32_t running_length() const { return running_length_; }
  const MemKeyCompare* comparer() const { return comparer_; }

  // Compares the components of two entry images (bytes 0-7 not looked at):
  // -1, 0 or 1 as a is below, equal to or above b in key order.
  int32_t CompareImages(const uint8_t* a, const uint8_t* b) const;

  // On a case-insensitive key, upper-cases every component of an entry
  // image that the comparer compares without case. Nothing otherwise.
  void NormaliseImage(uint8_t* image) const;

  // Builds bytes 4 onwards of an entry image: the row id, then each
  // component from the record (record_len bytes) at the offset of kcb's
  // component field, in the stored form (NormaliseImage). A field's bytes
  // outside the record or the component are zero, so the image is always
  // defined; a component kcb does not describe is all zero. Bytes 0-3 are
  // not touched.
  // REQUIRES: image holds 8 + running_length() bytes.
  void BuildImage(const Drv_KCB* kcb, const uint8_t* record, uint32_t record_len, int32_t row_id,
                  uint8_t* image) const;

 private:
  exp_array entries_;
  uint32_t running_length_ = 0;
  const MemKeyCompare* comparer_;
};

// Compares one component's values a and b (addresses of the values):
// -1, 0 or 1, reversed for a descending component.
int32_t MemCompareComponent(const MemKeyComponent& c, const uint8_t* a, const uint8_t* b,
                            bool nocase);

// Upper-cases the value of a component of the given compare type in place:
// types 18 and 19 over the whole length, type 20 its characters (bytes 1
// to length - 1, the length byte kept). Other types are left alone.
void MemUpcaseComponent(int16_t type, uint8_t* value, uint32_t length);

#endif  // STORE_MEM_KEY_COMPARE_H_
