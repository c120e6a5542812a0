/*
 * Serves the file's current BLOB values to the record layer: each function finds the memo's slot,
 * lets ValueOf create the value if the slot is empty, and forwards to that value. A write can hand
 * back a different value, so its result goes straight back into mcb->blob, which is the one piece
 * of state these functions share. String stack traffic stays balanced on failures too: a failed
 * push still leaves a string and a failed slice write still takes one off.
 */
#include "blob/memo_blob.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blob/mem_blob.h"
#include "host/properties.h"
#include "host/result_codes.h"
#include "host/strings.h"

namespace {

// The memo's current value, made on first use; null when memory ran out.
IMemBlob* ValueOf(Drv_MCB* mcb) {
  // When allocation fails the slot stays null, so a later call tries again.
  if (mcb->blob == nullptr) mcb->blob = NewMemBlob();
  return static_cast<IMemBlob*>(mcb->blob);
}

Drv_MCB* MemoOf(Drv_FCB* fcb, uint16_t memo) {
  // Memo numbers start at 1: memo 1 is memos[0], and 0 is refused before the subtraction could
  // index in front of the array.
  if (fcb == nullptr || memo == 0 || memo > fcb->nmemos || fcb->memos == nullptr) return nullptr;
  return &fcb->memos[memo - 1];
}

void DropString() {
  OrvTemp t;
  Orv$PopTemp(&t);
  Orv$freestr(&t);
}

int32_t PropertyNumber(const char* text) {
  return text ? atoi(text) : 0;
}

}  // namespace

uint32_t MemoBlobSize(Drv_MCB* mcb) {
  IMemBlob* b = ValueOf(mcb);
  // A size of 0 stands for an empty value and for one that could not be made; callers here cannot
  // tell them apart.
  return b ? b->GetSize() : 0;
}

uint8_t* MemoBlobData(Drv_MCB* mcb) {
  IMemBlob* b = ValueOf(mcb);
  return b ? b->GetData() : nullptr;
}

int32_t MemoBlobAssign(Drv_MCB* mcb, const void* bytes, uint32_t count) {
  IMemBlob* b = ValueOf(mcb);
  if (b == nullptr) return ERR_NO_MEMORY;
  int32_t rc = 0;
  mcb->blob = b->SetData(bytes, count, &rc);
  return rc;
}

int32_t MemoBlobPushSlice(Drv_FCB* fcb, uint16_t memo, int64_t a, int64_t b) {
  Drv_MCB* mcb = MemoOf(fcb, memo);
  IMemBlob* v = mcb ? ValueOf(mcb) : nullptr;
  if (v == nullptr) {
    Orv$PushNull();  // the caller still gets its string
    // mcb tells the two failures apart: null means no such memo, otherwise the value could not be
    // allocated.
    return mcb ? ERR_NO_MEMORY : ERR_STRUCTURE;
  }
  return v->PushSlice(a, b);
}

int32_t MemoBlobSetSlice(Drv_FCB* fcb, uint16_t memo, int64_t a, int64_t b) {
  Drv_MCB* mcb = MemoOf(fcb, memo);
  IMemBlob* v = mcb ? ValueOf(mcb) : nullptr;
  if (v == nullptr) {
    // The caller has already pushed its string, so it must come off here or the next pop would
    // take the wrong one.
    DropString();
    return mcb ? ERR_NO_MEMORY : ERR_STRUCTURE;
  }
  int32_t rc = 0;
  mcb->blob = v->SetSlice(a, b, &rc);
  return rc;
}

int32_t MemoBlobGetSize(Drv_FCB* fcb, uint16_t memo, uint32_t* size) {
  Drv_MCB* mcb = MemoOf(fcb, memo);
  if (mcb == nullptr) return ERR_STRUCTURE;
  IMemBlob* v = ValueOf(mcb);
  if (v == nullptr) return ERR_NO_MEMORY;
  *size = v->GetSize();
  return 0;
}

int32_t MemoBlobWriteProperty(Drv_FCB* fcb, uint16_t memo, const char* property, const char* value,
                              int32_t count) {
  Drv_MCB* mcb = MemoOf(fcb, memo);
  if (mcb == nullptr) return ERR_STRUCTURE;
  IMemBlob* v = ValueOf(mcb);
  if (v == nullptr) return ERR_NO_MEMORY;
  // Leading decimal digits; a value that does not fit 32 bits is refused
  // rather than wrapped to some other size.
  uint64_t number = 0;
  // Scanning stops at the first non-digit, so "12ab" gives 12, while null, "" or "-5" give 0,
  // which empties the value for both writable properties. Checking the limit after each digit
  // keeps the 64-bit sum from wrapping: "4294967296" is refused at its tenth digit.
  for (int32_t i = 0; value != nullptr && i < count && value[i] >= '0' && value[i] <= '9'; i++) {
    number = number * 10 + static_cast<uint64_t>(value[i] - '0');
    if (number > 0xFFFFFFFFull) return ERR_STRUCTURE;
  }
  int32_t rc = 0;
  switch (PropertyNumber(property)) {
    case PROP_SIZE:
      mcb->blob = v->SetSize(static_cast<uint32_t>(number), &rc);
      break;
    case PROP_BLOB_HANDLE:
      mcb->blob = v->SetFromHandle(static_cast<OrvGlobal>(number), &rc);
      break;
    default:
      break;
  }
  return rc;
}

int32_t MemoBlobReadProperty(Drv_FCB* fcb, uint16_t memo, const char* property, const char** text,
                             int32_t* length) {
  Drv_MCB* mcb = MemoOf(fcb, memo);
  if (mcb == nullptr) return ERR_STRUCTURE;
  IMemBlob* v = ValueOf(mcb);
  if (v == nullptr) return ERR_NO_MEMORY;
  unsigned long value = 0;
  switch (PropertyNumber(property)) {
    case PROP_BLOB_CHANGED:
      value = v->GetChanged();
      break;
    case PROP_SIZE:
      value = v->GetSize();
      break;
    case PROP_BLOB_HANDLE:
      value = static_cast<uint32_t>(v->GetHandle());
      break;
    default:
      break;
  }
  // n leaves out the terminating zero. An unknown property arrives here with value 0 and reads as
  // "0".
  int n = snprintf(fcb->number_text, sizeof fcb->number_text, "%lu", value);
  *text = fcb->number_text;
  *length = n;
  return 0;
}
