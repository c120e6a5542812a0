// MemQueue: the common base of a table (MemTable) and a key (MemIndex): one
// host queue of fixed-length entries, the number counter, and the
// positioning algorithms Step, Locate and search.
//
// Entries start with a 32-bit number (row id of a table row, entry number
// of a key entry). The queue's record buffer (queue_buffer_) is fixed for
// the queue's life; every queue call reads or writes through it.
//
// Counters: numbers run 1 .. kMaxNumber. 2147483647 is the "last row"
// marker of Locate and is never given out; an add that would need it is
// refused with 8 and changes nothing.
//
// Thread-safety: none inside; the content lock of the owning MemContent
// guards every call (reference counts are atomic).
#ifndef STORE_MEM_QUEUE_H_
#define STORE_MEM_QUEUE_H_

#include <cstdint>
#include <optional>

#include "host/objects.h"
#include "host/queue.h"
#include "host/result_codes.h"
#include "host/typedesc.h"

class IMemRowImage;

class MemQueue : public ThreadedCInterface {
 public:
  static constexpr int32_t kLastMarker = 2147483647;
  static constexpr int32_t kMaxNumber = kLastMarker - 1;

  // Virtual operations, in the class table's order.
  // Puts the queue in the order its searches rely on; 0, or the host's
  // code when it could not (8: memory ran out; the queue is as it was).
  virtual int32_t ensureKeyOrder() { return 0; }
  virtual void setOrderState(int32_t /*n*/) {}
  // -1, 0 or 1 as the entry in the queue buffer lies before, at or after
  // the given image in the queue's order.
  virtual int32_t compareCurrent(const uint8_t* image) = 0;
  virtual void addCurrent();
  virtual bool finishDescription();
  // The other queue's current entry into this queue's buffer. 0, 8, or 75
  // when the other's entries are longer than this queue's.
  virtual int32_t copyFromQueue(MemQueue* other);
  // The image into the queue buffer. 0, 8, or 75 when the image is longer
  // than an entry.
  virtual int32_t copyIn(IMemRowImage* image);
  // The queue buffer into the image.
  virtual void copyOut(IMemRowImage* image);
  virtual int32_t putCurrent();
  virtual int32_t deleteCurrent();
  virtual int32_t freeAll();
  virtual int32_t records();
  virtual int32_t pointer();

  int32_t rowNumber() const { return rowNumber_; }
  uint32_t row_length() const { return row_length_; }
  uint8_t* queue_buffer() const { return queue_buffer_; }
  OrvQueue* queue() const { return queue_; }
  // Test support: sets the number counter (to reach its limits).
  void SetCounterForTest(int32_t n) { rowNumber_ = n; }
  // True once the constructor's description made a queue.
  bool ok() const { return queue_ != nullptr; }

 protected:
  MemQueue();
  ~MemQueue() override;

  // Reads position p into the queue buffer. 0 or the host's code.
  int32_t getAt(int32_t p);
  // Reads the current entry into the queue buffer again (O(1), where
  // getAt(pointer()) works out the position first). 0 or the host's code
  // (30: no current entry).
  int32_t getCurrent();
  // Reads the entry whose number is n. 0 or the host's code.
  int32_t getByNumber(int32_t n);
  // Read by number followed by copyOut on success.
  int32_t readByNumber(IMemRowImage* image, int32_t n);
  // Gives the image the next number and adds it. Refuses (8) when the
  // counter is exhausted and (75) an image longer than an entry, using no
  // number; a failed queue add still consumes the number.
  int32_t addFromImage(IMemRowImage* image);
  // After copying entries in: keeps the counter at or above the highest
  // number this queue now holds.
  void noteNumber(int32_t n) {
    if (n > rowNumber_) rowNumber_ = n;
  }
  void resetCounter() { rowNumber_ = 0; }
  // Exchanges the entries (queue, its buffer and description, number
  // counter) with other, a queue of the same description. Allocates
  // nothing.
  void swapEntries(MemQueue* other);

  // Step: the entry next to the one that was at position p and equals the
  // expected image, in the direction of reading; when it moved or is gone,
  // search finds its neighbour.
  int32_t stepFrom(IMemRowImage* image, int32_t p, const uint8_t* expected, bool forward);
  // The common step: when the entry at p still begins with the len bytes
  // of expected, the image gets its neighbour in the direction (*rc: 0, or
  // the host's code past either end) and the answer is true; false, with
  // nothing copied out, when p holds another entry or none.
  bool stepExact(IMemRowImage* image, int32_t p, const uint8_t* expected, uint32_t len,
                 bool forward, int32_t* rc);
  // Locate by number n (<= 0: first or last, kLastMarker: last).
  int32_t locateNumber(IMemRowImage* image, int32_t n, bool forward);

  enum class SearchMode { kByNumber, kByKey };
  // Forward: the first entry after the target; backward: the last entry
  // not after it (33 past either end). With an expected image an entry is
  // after the target when compareCurrent(expected) > 0, or == 0 reading
  // backward; without one, when its number is above t.
  int32_t search(IMemRowImage* image, int32_t t, const uint8_t* expected, SearchMode mode,
                 bool forward);

  // Smallest position in [lo, hi] whose entry satisfies pred (a predicate
  // that is false then true along the queue); hi + 1 when none. Leaves
  // unspecified entries in the queue buffer. *rc gets a read failure.
  template <typename Pred>
  int32_t lowerBound(int32_t lo, int32_t hi, Pred pred, int32_t* rc);

  // 0 when n bytes fit an entry. A longer copy into the queue buffer would
  // overrun it or cut the image: it is a caller's layout error, which
  // stops at a DCHECK in debug and sanitizer builds and is refused with 75
  // in release builds.
  int32_t checkFits(uint32_t n) const;

  // Drops the description and queue made so far and begins a new one.
  void restartDescription();

  // Description (the constructor's steps). The host's builder throws
  // nothing: memory running out makes it refuse the description, which
  // finishDescription reports.
  std::optional<TypeDescBuilder> builder_;
  uint8_t* description_ = nullptr;
  uint32_t row_length_ = 0;
  OrvQueue* queue_ = nullptr;
  uint8_t* queue_buffer_ = nullptr;

 private:
  int32_t rowNumber_ = 0;
};

template <typename Pred>
int32_t MemQueue::lowerBound(int32_t lo, int32_t hi, Pred pred, int32_t* rc) {
  int32_t first = lo, last = hi + 1;  // answer lies in [first, last]
  while (first < last) {
    int32_t mid = first + (last - first) / 2;
    int32_t r = getAt(mid);
    if (r != 0) {
      *rc = r;
      return last;
    }
    if (pred())
      last = mid;
    else
      first = mid + 1;
  }
  return first;
}

#endif  // STORE_MEM_QUEUE_H_
