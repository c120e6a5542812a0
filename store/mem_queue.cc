/*
 * Keeps table rows as entries of a host queue, each starting with its row number. The constructor
 * opens the entry's declaration and finishDescription closes it and creates the queue, which must
 * happen before entries are used. Rows pass through the one queue buffer: adds copy an image into
 * it, and reads position the queue, then copy the buffer out, so each read replaces what the
 * buffer held. Host failures are picked up from Orv$ERRORCODE right after the call.
 */
#include "store/mem_queue.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "host/dcheck.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "store/mem_row_image.h"

MemQueue::MemQueue() {
  builder_.emplace(1, 1);
  // Every queue entry starts with the unnamed number field.
  builder_->StartGroup(nullptr, nullptr);
  builder_->AddSimple(TYPE_LONG, nullptr, nullptr);
}

// The pointers are cleared after release, so that a later restart or the destructor does not
// release them twice.
void MemQueue::restartDescription() {
  if (queue_ != nullptr) Orv$DISPOSEqueue(queue_);
  queue_ = nullptr;
  queue_buffer_ = nullptr;
  free(description_);
  description_ = nullptr;
  builder_.emplace(1, 1);
  builder_->StartGroup(nullptr, nullptr);
  builder_->AddSimple(TYPE_LONG, nullptr, nullptr);
}

MemQueue::~MemQueue() {
  if (queue_ != nullptr) Orv$DISPOSEqueue(queue_);
  free(description_);
}

bool MemQueue::finishDescription() {
  builder_->EndGroup();
  row_length_ = builder_->EndDeclaration();
  if (builder_->OutOfMemory()) return false;
  uint32_t n = builder_->Size();
  description_ = static_cast<uint8_t*>(malloc(n ? n : 1));
  if (description_ == nullptr) return false;
  // The queue is created from this private copy, which is kept until the queue has been disposed
  // of.
  memcpy(description_, builder_->Data(), n);
  queue_ = Orv$NEWqueue(description_);
  // A description left by this failure is freed by restartDescription or the destructor.
  if (queue_ == nullptr) return false;
  queue_buffer_ = queue_->buffer;
  return true;
}

void MemQueue::swapEntries(MemQueue* other) {
  std::swap(queue_, other->queue_);
  std::swap(queue_buffer_, other->queue_buffer_);
  std::swap(description_, other->description_);
  // The counter goes with its entries, so later adds continue from the right number. row_length_
  // is not exchanged, so both queues need entries of the same length.
  std::swap(rowNumber_, other->rowNumber_);
}

void MemQueue::addCurrent() {
  Orv$ADDqueuekey(queue_, 1, 0);
}

int32_t MemQueue::checkFits(uint32_t n) const {
  DCHECK_MSG(n <= row_length_, "copy longer than the queue's entry");
  // A shorter source is accepted; the bytes of the queue buffer beyond it keep their old content.
  return n <= row_length_ ? 0 : ERR_STRUCTURE;
}

int32_t MemQueue::copyFromQueue(MemQueue* other) {
  int32_t rc = checkFits(other->row_length_);
  if (rc == 0) memcpy(queue_buffer_, other->queue_buffer_, other->row_length_);
  return rc;
}

int32_t MemQueue::copyIn(IMemRowImage* image) {
  int32_t rc = checkFits(image->Size());
  if (rc == 0) memcpy(queue_buffer_, image->Buffer(), image->Size());
  return rc;
}

void MemQueue::copyOut(IMemRowImage* image) {
  if (image->Size() == row_length_) {
    image->SetBuffer(queue_buffer_);
  } else {
    // An image of 40 bytes and a row of 32 copy 32 bytes; the image's last 8 stay as they were.
    uint32_t n = image->Size() < row_length_ ? image->Size() : row_length_;
    memcpy(image->Buffer(), queue_buffer_, n);
  }
}

int32_t MemQueue::putCurrent() {
  Orv$PUTqueuekey(queue_, 1, 0);
  return Orv$ERRORCODE();
}

int32_t MemQueue::deleteCurrent() {
  Orv$DELETEqueue(queue_);
  return Orv$ERRORCODE();
}

int32_t MemQueue::freeAll() {
  // The next row added gets number 1 again.
  rowNumber_ = 0;
  Orv$FREEqueue(queue_);
  return Orv$ERRORCODE();
}

int32_t MemQueue::records() {
  return Orv$RECORDSqueue(queue_);
}
int32_t MemQueue::pointer() {
  return Orv$POINTERqueue(queue_);
}

int32_t MemQueue::getAt(int32_t p) {
  Orv$GETqueueptr(queue_, p);
  return Orv$ERRORCODE();
}

int32_t MemQueue::getCurrent() {
  Orv$GETqueuecurrent(queue_);
  return Orv$ERRORCODE();
}

int32_t MemQueue::getByNumber(int32_t n) {
  // The keyed get takes its search value from the queue buffer, so the number has to be written
  // there first.
  MemWriteInt32(queue_buffer_, n);
  setOrderState(1);
  Orv$GETqueuekey(queue_, 1, 0);
  return Orv$ERRORCODE();
}

int32_t MemQueue::readByNumber(IMemRowImage* image, int32_t n) {
  int32_t rc = getByNumber(n);
  if (rc == 0) copyOut(image);
  return rc;
}

int32_t MemQueue::addFromImage(IMemRowImage* image) {
  // Numbers must stay unique and below the "last row" marker: refuse the
  // add rather than wrap to negative numbers or collide.
  if (rowNumber_ >= kMaxNumber) return ERR_NO_MEMORY;
  const int32_t number = rowNumber_ + 1;
  MemWriteInt32(image->Buffer(), number);
  int32_t rc = copyIn(image);
  if (rc != 0) return rc;  // nothing stored, the number still free
  // The number is used up before the host add, so a failed add leaves a gap: after 7, a refused
  // row 8 is followed by 9.
  rowNumber_ = number;
  addCurrent();
  return Orv$ERRORCODE();
}

int32_t MemQueue::stepFrom(IMemRowImage* image, int32_t p, const uint8_t* expected, bool forward) {
  if (int32_t rc = ensureKeyOrder(); rc != 0) return rc;
  // If the entry at p is gone or no longer matches expected, p cannot be used for stepping and the
  // search finds the place again.
  if (p >= 1 && getAt(p) == 0 && compareCurrent(expected) == 0) {
    // The entry is still at p: its neighbour is one step away (O(1)).
    int32_t rc = getAt(forward ? p + 1 : p - 1);
    if (rc == 0) copyOut(image);
    return rc;
  }
  return search(image, p, expected, SearchMode::kByNumber, forward);
}

bool MemQueue::stepExact(IMemRowImage* image, int32_t p, const uint8_t* expected, uint32_t len,
                         bool forward, int32_t* rc) {
  // False means that the step was not made and rc is untouched. True means that the entry matched,
  // though rc may still report that its neighbour could not be read.
  if (p < 1) return false;
  // One queue call compares the entry at p and reads its neighbour.
  if (Orv$STEPqueue(queue_, p, expected, static_cast<int32_t>(len), forward ? 1 : 0) == 0)
    return false;
  *rc = Orv$ERRORCODE();
  if (*rc == 0) copyOut(image);
  return true;
}

int32_t MemQueue::locateNumber(IMemRowImage* image, int32_t n, bool forward) {
  if (n < 0) n = 0;
  // Zero, or a negative number turned into zero, means the starting end for the direction: number
  // 1 forward, the last row backward.
  if (n == 0) n = forward ? 1 : kLastMarker;
  if (n == kLastMarker) {
    int32_t rc = getAt(records());
    if (rc == 0) copyOut(image);
    return rc;
  }
  if (readByNumber(image, n) == 0) return 0;
  return search(image, n, nullptr, SearchMode::kByNumber, forward);
}

int32_t MemQueue::search(IMemRowImage* image, int32_t t, const uint8_t* expected, SearchMode mode,
                         bool forward) {
  const int32_t n = records();
  if (mode == SearchMode::kByNumber && forward && expected == nullptr && n > 0 && getAt(n) == 0 &&
      t > MemReadInt32(queue_buffer_)) {
    // Reading forward from beyond the last number: the last entry.
    copyOut(image);
    // The binary search would report the end of rows here: with a last number of 9 and t = 12, no
    // entry lies after the target.
    return 0;
  }
  if (int32_t rc = ensureKeyOrder(); rc != 0) return rc;
  if (n <= 0) return getAt(1);  // the host's code for a missing entry
  auto after = [&]() {
    if (expected != nullptr) {
      // An equal entry counts as after the target only when reading backward. Both directions thus
      // skip entries equal to expected.
      int32_t r = compareCurrent(expected);
      return r > 0 || (r == 0 && !forward);
    }
    // With numbers 2, 5, 9 and t = 6, the first entry after is the third: forward returns 9, and
    // backward returns the one before it, 5.
    return MemReadInt32(queue_buffer_) > t;
  };
  // The entries are in order, so "after the target" is false and then true
  // along the queue: a binary search finds the boundary.
  int32_t rc = 0;
  int32_t first_after = lowerBound(1, n, after, &rc);
  if (rc != 0) return rc;
  int32_t answer = forward ? first_after : first_after - 1;
  if (answer < 1 || answer > n) return ERR_END_OF_ROWS;
  // The binary search leaves the buffer on whichever entry it tested last, so the answer must be
  // read again.
  rc = getAt(answer);
  if (rc == 0) copyOut(image);
  return rc;
}
