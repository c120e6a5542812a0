/*
 * Answers and changes the NULL state of fields, groups and the whole record. mem_find_field turns
 * an address and size into a field index; mem_is_null and mem_set_null then widen a group to its
 * members, or try the whole record when no field matches. The get and put routines handle the flag
 * array as one block, without a lookup.
 */
#include "files/null_flags.h"

#include "host/result_codes.h"

namespace {

// A file without a flag array has no NULL fields.
bool FlagSet(const Drv_FCB* fcb, uint32_t i) {
  return fcb->null_flags != nullptr && fcb->null_flags[i] != 0;
}

// True when every field of [first, end) that is not a group is NULL.
bool AllValuesNull(const Drv_FCB* fcb, uint32_t first, uint32_t end) {
  for (uint32_t i = first; i < end; ++i) {
    if (fcb->fields[i].type != TYPE_GROUP && !FlagSet(fcb, i)) return false;
  }
  return true;
}

// One past the last member of group i, bounded by the field array.
uint32_t GroupEnd(const Drv_FCB* fcb, uint32_t i) {
  // Added in 64 bits so that a large member count cannot wrap. Group 2 with 3 members ends at 6,
  // or at 5 when the file has only 5 fields.
  const uint64_t end = uint64_t{i} + 1 + fcb->fields[i].members;
  return end < fcb->nfields ? static_cast<uint32_t>(end) : fcb->nfields;
}

bool IsWholeRecord(const Drv_FCB* fcb, uintptr_t address, uint32_t size) {
  return address == reinterpret_cast<uintptr_t>(fcb->record) && size == fcb->record_len;
}

}  // namespace

int32_t mem_find_field(const Drv_FCB* fcb, uintptr_t address, uint32_t size) {
  if (fcb == nullptr || fcb->fields == nullptr) return -1;
  const uintptr_t base = reinterpret_cast<uintptr_t>(fcb->record);
  for (uint32_t i = 0; i < fcb->nfields; ++i) {
    const Drv_FLD& f = fcb->fields[i];
    if (base + f.offset == address && f.size == size) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t mem_is_null(const Drv_FCB* fcb, uintptr_t address, uint32_t size, intptr_t* is_null) {
  *is_null = 0;
  const int32_t found = mem_find_field(fcb, address, size);
  // A field match wins over the whole record, so a group that spans the record is judged by its
  // own members.
  if (found >= 0) {
    const uint32_t i = static_cast<uint32_t>(found);
    if (fcb->fields[i].type == TYPE_GROUP) {
      *is_null = AllValuesNull(fcb, i + 1, GroupEnd(fcb, i)) ? 1 : 0;
    } else {
      *is_null = FlagSet(fcb, i) ? 1 : 0;
    }
  } else if (fcb != nullptr && IsWholeRecord(fcb, address, size)) {
    *is_null = fcb->fields == nullptr || AllValuesNull(fcb, 0, fcb->nfields) ? 1 : 0;
  }
  return 0;
}

int32_t mem_set_null(Drv_FCB* fcb, uintptr_t address, uint32_t size, uint8_t value) {
  if (fcb == nullptr || fcb->null_flags == nullptr) return 0;
  const uint8_t flag = value != 0 ? 1 : 0;
  const int32_t found = mem_find_field(fcb, address, size);
  // Both stay 0 when nothing matches, and the loop below then changes nothing.
  uint32_t first = 0, end = 0;
  if (found >= 0) {
    first = static_cast<uint32_t>(found);
    // Starts at the group itself: group 2 with 3 members sets flags 2 to 5.
    end = fcb->fields[first].type == TYPE_GROUP ? GroupEnd(fcb, first) : first + 1;
  } else if (IsWholeRecord(fcb, address, size)) {
    end = fcb->nfields;
  }
  for (uint32_t i = first; i < end; ++i) fcb->null_flags[i] = flag;
  return 0;
}

int32_t mem_get_null_flags(const Drv_FCB* fcb, const uint8_t** flags, int32_t* length) {
  *flags = fcb->null_flags;
  *length = fcb->null_flags != nullptr ? static_cast<int32_t>(fcb->nfields) : 0;
  return 0;
}

int32_t mem_put_null_flags(Drv_FCB* fcb, const char* src, int32_t length) {
  // The negative test must come first, as the cast would turn -1 into a huge length. A short
  // string fails even when the file has no flags.
  if (length < 0 || static_cast<uint32_t>(length) < fcb->nfields) return ERR_STRUCTURE;
  if (fcb->null_flags == nullptr) return 0;
  for (uint32_t i = 0; i < fcb->nfields; ++i) fcb->null_flags[i] = src[i] != 0 ? 1 : 0;
  return 0;
}
