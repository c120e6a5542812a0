// File-level properties and the answer helpers.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/datetime.h"
#include "files/properties.h"
#include "host/file_status.h"
#include "host/result_codes.h"
#include "host/statements.h"
#include "host/strings.h"
#include "host/threads.h"
#include "host/trace.h"

namespace {

// The longest number answer is PROP_RECORD_ADDRESS: two addresses and a
// length.
thread_local char t_number_text[64];

// The value as a number: leading blanks, an optional sign, digits; what
// follows is ignored and a missing number is 0 (the host's atol), bounded
// to 32 bits instead of wrapping.
int32_t ValueNumber(const char* value) {
  // A missing value counts as 0, just like text without digits, so the flag and option writes
  // below treat both as switching off.
  if (value == nullptr) return 0;
  errno = 0;
  long long v = strtoll(value, nullptr, 10);
  // strtoll itself stops at the ends of long long, so even a number of thirty digits arrives here
  // as a large value and becomes INT32_MAX. 3000000000 ends the same way, where a plain cast would
  // make it negative.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The value as a driver number: only a number from 1 to INT32_MAX and
// nothing else (blanks around it allowed), so that no other text, and no
// number that a narrower type would wrap, is ever taken for one.
bool StrictNumber(const char* value, intptr_t* out) {
  if (value == nullptr) return false;
  // strtoll reports a number beyond long long through errno and leaves errno alone on success.
  // Without the reset, an error left by an earlier call would make a good number fail the test
  // below.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(value, &end, 10);
  // When no digits were read, end still points at the start of the text. That case must be told
  // apart from a real number, because strtoll returns 0 for it without a reliable errno.
  if (end == value || errno != 0) return false;
  while (*end == ' ') ++end;
  // Nothing but blanks may follow the digits: "12 " gives 12, while "12a", "0" and "-3" are
  // refused and leave *out as it was.
  if (*end != '\0' || v < 1 || v > INT32_MAX) return false;
  *out = static_cast<intptr_t>(v);
  return true;
}

// The result may be null, so FileRead and FileWrite test it before they touch the trace.
TraceFile* TraceOf(Drv_FCB* fcb) {
  return static_cast<TraceFile*>(fcb->trace);
}

// Joins the four capability bytes lowest first, independent of the machine's byte order: bit 24 is
// the lowest bit of c[3], and bit 22 is bit 6 of c[2]. Without a registration record the word is
// 0, so both capability properties answer as not set.
uint32_t CapabilityWord(const DrvReg* reg) {
  if (reg == nullptr) return 0;
  const uint8_t* c = reg->capabilities;
  return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
}

// True when code is in list 0 (operations) or 1 (field types) of the
// registration record: each list is a count byte and that many codes.
bool InCodeList(const DrvReg* reg, int list, int32_t code) {
  if (reg == nullptr || reg->code_lists == nullptr) return false;
  const uint8_t* p = reg->code_lists;
  // List 1 begins right behind list 0, so its start is found by stepping over the first count byte
  // and its codes. With the bytes 2, 5, 7, 1, 9 the step is 3; it lands on the count 1, and the
  // single code of list 1 is 9.
  if (list == 1) p += 1 + p[0];
  for (uint32_t i = 1; i <= p[0]; ++i) {
    // The codes are single bytes, so a code below 0 or above 255 matches nothing.
    if (p[i] == code) return true;
  }
  return false;
}

// The key the host keeps at 0x5A while STATE_HOST_ORDER is set: a number
// of the host's, accepted only when it names an entry of this file's key
// array (it is never read through as it stands).
Drv_KCB* HostOrderKey(const Drv_FCB* fcb) {
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* k = &fcb->keys[i];
    // The kept value has 32 bits, so the entry's address is cut to its low 32 bits for the
    // comparison. The pointer returned is the full address of the array entry, not one rebuilt
    // from the host's number.
    if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k)) == fcb->host_value5a) return k;
  }
  return nullptr;
}

// Answers a property of the file as a whole. A result of 1 means the property is known, even if
// *text stays null because there is nothing to tell; 0 means it is not handled here. The caller
// must have cleared *text and *length, since several cases leave them untouched.
int32_t FileRead(Drv_FCB* fcb, int32_t property, const DrvReg* reg, bool extended,
                 const char** text, int32_t* length) {
  const FileObject* file = fcb->file;
  TraceFile* trace = TraceOf(fcb);
  switch (property) {
    case PROP_ORDER_KEY: {
      // While the host holds the order, its own key number decides; otherwise the driver's current
      // key does. Either may come out null, which gives an empty answer.
      Drv_KCB* k = (fcb->state & STATE_HOST_ORDER) ? HostOrderKey(fcb) : fcb->current_key;
      if (k != nullptr && k->file_key != nullptr) {
        // The answer is the address of the program's key object as a decimal number, not the
        // address of the driver's key block.
        mem_answer_signed(reinterpret_cast<intptr_t>(k->file_key), text, length);
      }
      return 1;
    }
    case PROP_LOGOUT_NUMBER:
      mem_answer_signed(Orv$getLogoutNumber(fcb->file), text, length);
      return 1;
    case PROP_TRACE_FILE:
      // A trace that exists but is not logging has no file name to report, so the answer stays
      // empty.
      if (trace != nullptr && trace->Logging())
        mem_answer_text(trace->FileNameText(), text, length);
      return 1;
    case PROP_WATCHED:
      mem_answer_flag(fcb->state & STATE_WATCHED, text, length);
      return 1;
    case PROP_HELD:
      mem_answer_flag(fcb->state & STATE_HELD, text, length);
      return 1;
    case PROP_HOST_ORDER:
      mem_answer_flag(fcb->state & STATE_HOST_ORDER, text, length);
      return 1;
    case PROP_HOST_ORDER_VALUE:
      if (fcb->state & STATE_HOST_ORDER) {
        // The stored word is read as a signed 16-bit number, so 0xFFFF is answered as -1.
        mem_answer_signed(static_cast<int16_t>(fcb->host_value68), text, length);
      } else {
        // Here "0" is given as text. mem_answer_flag would leave the answer empty instead, which
        // is a different result for the caller.
        mem_answer_text("0", text, length);
      }
      return 1;
    case PROP_DRIVER_NAME:
      if (reg != nullptr) mem_answer_text(reg->name, text, length);
      return 1;
    case PROP_CAPABILITY_BIT24:
      mem_answer_flag(CapabilityWord(reg) & (1u << 24), text, length);
      return 1;
    case PROP_KEY_COUNT:
      mem_answer_signed(fcb->nkeys, text, length);
      return 1;
    case PROP_BLOB_COUNT:
    case PROP_MEMO_COUNT: {
      int64_t n = 0;
      // BLOBs and plain memos share one array and differ by an attribute bit, so both counts come
      // from the same loop. With three entries of which one is a BLOB, the BLOB count is 1 and the
      // memo count 2.
      for (uint32_t i = 0; i < fcb->nmemos; ++i) {
        const bool blob = (fcb->memos[i].attributes & MEMO_BLOB) != 0;
        if (blob == (property == PROP_BLOB_COUNT)) ++n;
      }
      mem_answer_signed(n, text, length);
      return 1;
    }
    case PROP_FIELD_COUNT: {
      const int64_t n = fcb->nfields;
      // With extended set, the number of the last field is turned into its column number, which
      // then serves as the count of columns.
      mem_answer_unsigned(extended ? mem_field_to_column(fcb, static_cast<int32_t>(n)) : n, text,
                          length);
      return 1;
    }
    case PROP_ATTR_FLAG1:
      mem_answer_flag(fcb->attribute_bits & FCB_ATTR_FLAG1, text, length);
      return 1;
    case PROP_DRIVER_STRING:
      mem_answer_text(fcb->driver_string, text, length);
      return 1;
    case PROP_ATTRIBUTE_STRING:
      mem_answer_text(fcb->attribute_string, text, length);
      return 1;
    case PROP_NAME:
      mem_answer_text(fcb->name, text, length);
      return 1;
    case PROP_LABEL:
      mem_answer_text(fcb->second_name, text, length);
      return 1;
    case PROP_ATTR_FLAG5:
      mem_answer_flag(fcb->attribute_bits & FCB_ATTR_FLAG5, text, length);
      return 1;
    case PROP_ATTR_FLAG3:
      mem_answer_flag(fcb->attribute_bits & FCB_ATTR_FLAG3, text, length);
      return 1;
    case PROP_TRACE_OPTION1:
      mem_answer_flag(trace != nullptr && trace->Option1() != 0, text, length);
      return 1;
    case PROP_CAPABILITY_BIT22:
      mem_answer_flag(CapabilityWord(reg) & (1u << 22), text, length);
      return 1;
    case PROP_HOST_STRING:
      mem_answer_text(fcb->host_string, text, length);
      return 1;
    case PROP_RECORD_ADDRESS: {
      // The three parts are joined by colons: record address, record length, type description
      // address, the last being 0 without a file object. Two signed 64-bit numbers of up to 20
      // characters, a length of up to 10 and two colons make 52, which fits the buffer, so the
      // returned count is the true length.
      const int n =
          snprintf(t_number_text, sizeof t_number_text, "%" PRIdPTR ":%" PRIu32 ":%" PRIdPTR,
                   reinterpret_cast<intptr_t>(fcb->record), fcb->record_len,
                   reinterpret_cast<intptr_t>(file ? file->type_desc : nullptr));
      *text = t_number_text;
      *length = n;
      return 1;
    }
    case PROP_TRACE_OPTION2:
      mem_answer_flag(trace != nullptr && trace->Option2() != 0, text, length);
      return 1;
    case PROP_HOST_WORD76:
      // The runtime's FileObject ends at +76: it holds no word there, and
      // reading past it would read memory that is not the file's.
      return 1;
    case PROP_DUPLICATE_KEY:
      if (fcb->duplicate_key != nullptr && fcb->duplicate_key->file_key != nullptr) {
        mem_answer_signed(reinterpret_cast<intptr_t>(fcb->duplicate_key->file_key), text, length);
      }
      return 1;
    case PROP_ATTR_THREAD:
      mem_answer_flag(fcb->attribute_bits & FCB_ATTR_THREAD, text, length);
      return 1;
    case PROP_ATTR_CREATE:
      mem_answer_flag(fcb->attribute_bits & FCB_ATTR_CREATE, text, length);
      return 1;
    default:
      return 0;
  }
}

// Hands the file to another driver. The target is checked before the file
// is let go: letting it go ends its binding (and may drop an unheld
// content), so a change that would be refused must not start.
void ChangeDriver(Drv_FCB** fcbp, int32_t property, int32_t* rc, const char* value) {
  // On success or a late failure *fcbp is null afterwards, and callers must not use a pointer they
  // took from it before. An early refusal sets *rc and leaves the file with its present driver.
  Drv_FCB* fcb = *fcbp;
  if (fcb->state & STATE_OPEN) {
    *rc = ERR_FILE_IS_OPEN;
    return;
  }
  // The file object is fetched now because it is needed after the block that points to it has been
  // destroyed.
  FileObject* file = fcb->file;
  intptr_t number = 0;
  if (property == PROP_DRIVER_NAME) {
    // A name is checked by looking up its driver number, where 0 means that no driver answers to
    // it. The value itself is kept, as the change below is made by name.
    if (value == nullptr || Orv$DriverNumber(value) == 0) {
      *rc = ERR_FAULT;
      return;
    }
  } else if (!StrictNumber(value, &number) || !Orv$IsDriverNumber(number)) {
    *rc = ERR_FAULT;
    return;
  }
  // From here on the old Drv_FCB is gone.
  ORV$FILE_DESTROY(file, Orv$THREAD());
  *fcbp = nullptr;
  // The same property test that chose the check above chooses the call, so number is used just
  // where StrictNumber has filled it.
  const bool changed =
      property == PROP_DRIVER_NAME ? Orv$CHANGE_FILE(file, value) : Orv$CHANGE_DRIVER(file, number);
  // A failure at this point cannot bring the old binding back: *rc reports it while *fcbp stays
  // null.
  if (!changed) *rc = ERR_FAULT;
}

// Changes a property of the file as a whole. The result tells whether the property is known, and
// *rc whether the change worked, so a refused change still returns 1. *rc is written on failure
// alone; the caller has to set its starting value.
int32_t FileWrite(Drv_FCB** fcbp, int32_t property, int32_t* rc, int32_t length,
                  const char* value) {
  Drv_FCB* fcb = *fcbp;
  TraceFile* trace = TraceOf(fcb);
  switch (property) {
    case PROP_LOGOUT_NUMBER:
      *rc = ERR_NOT_SUPPORTED;
      return 1;
    case PROP_TRACE_MESSAGE:
      if (trace != nullptr && trace->Logging()) trace->Message(value ? value : "", 1);
      return 1;
    case PROP_TRACE_FILE:
      if (trace == nullptr) return 1;
      // An empty or missing name ends logging, and any other text is taken as the file to log to.
      if (value == nullptr || *value == '\0') {
        trace->StopLogging();
      } else if (!trace->StartLogging(value)) {
        *rc = ERR_REFUSED;
      }
      return 1;
    case PROP_HOST_ORDER: {
      const int32_t v = ValueNumber(value);
      if (v == 0) {
        fcb->state &= ~STATE_BUILD_REFUSE;
      } else {
        // The value is held to 1 through 100 before it is turned round. A negative number
        // therefore counts as 1 and 250 counts as 100.
        const int32_t limited = v < 1 ? 1 : (v > 100 ? 100 : v);
        fcb->state |= STATE_BUILD_REFUSE;
        // The scale is stored reversed: 1 becomes 100, 30 becomes 71 and 100 becomes 1. The limits
        // above keep the result from reaching 0 or going below it.
        fcb->host_value66 = static_cast<uint16_t>(101 - limited);
      }
      return 1;
    }
    case PROP_DRIVER_NAME:
    case PROP_DRIVER_NUMBER:
      // This may destroy the block that fcb and trace refer to, so neither may be used after the
      // call.
      ChangeDriver(fcbp, property, rc, value);
      return 1;
    case PROP_ATTR_FLAG1:
    case PROP_ATTR_FLAG5: {
      const uint8_t bit = property == PROP_ATTR_FLAG1 ? FCB_ATTR_FLAG1 : FCB_ATTR_FLAG5;
      if (ValueNumber(value) != 0) {
        fcb->attribute_bits |= bit;
      } else {
        // The complement is computed as an int, and the cast brings it back to the width of the
        // attribute byte.
        fcb->attribute_bits &= static_cast<uint8_t>(~bit);
      }
      return 1;
    }
    case PROP_DRIVER_STRING:
    case PROP_ATTRIBUTE_STRING:
    case PROP_NAME: {
      // The copy is made before the old string is freed. If memory runs out the old string stays
      // in place, and a value that points into the old string is still readable while it is
      // copied.
      char* fresh = mem_copy_value(value, length);
      if (fresh == nullptr) {
        *rc = ERR_NO_MEMORY;
        return 1;
      }
      if (property == PROP_DRIVER_STRING) {
        free(fcb->driver_string);
        fcb->driver_string = fresh;
        // The bit records that this string was set through a property. The other two branches mark
        // their strings in the same way.
        fcb->fixed_strings |= FIXED_DRIVER_STRING;
      } else if (property == PROP_ATTRIBUTE_STRING) {
        free(fcb->attribute_string);
        fcb->attribute_string = fresh;
        fcb->fixed_strings |= FIXED_ATTRIBUTE_STRING;
      } else {
        free(fcb->name);
        fcb->name = fresh;
        fcb->fixed_strings |= FIXED_NAME;
      }
      return 1;
    }
    case PROP_TRACE_OPTION1:
    case PROP_TRACE_OPTION2:
      if (trace != nullptr) {
        // The option is taken by reference, so the assignment below changes the trace object
        // itself.
        uint8_t& option = property == PROP_TRACE_OPTION1 ? trace->Option1() : trace->Option2();
        // Just the low byte is kept: 256 is stored as 0 and -1 as 255.
        option = static_cast<uint8_t>(ValueNumber(value) & 0xFF);
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// Turns the property text into its number. Text without digits and numbers outside 32 bits both
// give 0; they are not held to the nearest limit as ValueNumber does, since that could name some
// other property.
int32_t mem_property_number(const char* text) {
  if (text == nullptr) return 0;
  long long v = strtoll(text, nullptr, 10);
  return v > INT32_MAX || v < INT32_MIN ? 0 : static_cast<int32_t>(v);
}

// Tells whether a property belongs to the set for which column numbers matter. It looks at the
// property number alone and needs no file.
bool mem_property_maps_column(int32_t property) {
  switch (property) {
    case PROP_FIELD_COUNT:
    case PROP_NAME:
    case PROP_LABEL:
    case PROP_COMPONENT_FIELD:
    case PROP_PLACES:
    case PROP_ELEMENTS:
    case PROP_OVER:
    case PROP_PICTURE:
    case PROP_TYPE:
    case PROP_SIZE:
      return true;
    default:
      return false;
  }
}

Drv_MCB* mem_memo_at(Drv_FCB* fcb, intptr_t number) {
  // Just the low 16 bits name the memo, counted from 1. 0x10002 means memo 2, and 0x10000 leaves
  // 0, which is refused below.
  const uint32_t m = static_cast<uint32_t>(number) & 0xFFFF;
  if (fcb == nullptr || fcb->memos == nullptr || m == 0 || m > fcb->nmemos) return nullptr;
  return &fcb->memos[m - 1];
}

// The sign of index selects the target: below 0 a memo, above 0 a field or, for PROP_KEY_OBJECT, a
// key, and 0 the file itself. The answer is cleared first because the readers write it only when
// they have something to tell.
int32_t mem_file_property_get(Drv_FCB* fcb, const char* property, int32_t index, const DrvReg* reg,
                              bool extended, int32_t* rc, int32_t* length, const char** text) {
  *text = nullptr;
  *length = 0;
  const int32_t p = mem_property_number(property);
  if (index < 0 || p == PROP_BLOB_ID) {
    // The negation is done in 64 bits because INT32_MIN has no positive counterpart in 32. Index
    // -3 gives memo 3. PROP_BLOB_ID without a negative index gives memo 0, which mem_memo_at
    // refuses, so the result is 0.
    const uint32_t memo = index < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(index)) : 0;
    return mem_memo_property_get(fcb, memo, property, text, rc, length);
  }
  // For these two properties index is an operation or type code, not a field number, so they must
  // be handled before the test for a positive index.
  if (p == PROP_OFFERS_OPERATION || p == PROP_OFFERS_TYPE) {
    mem_answer_flag(InCodeList(reg, p == PROP_OFFERS_OPERATION ? 0 : 1, index), text, length);
    return 1;
  }
  // PROP_VALUE with index 0 also goes to the fields, where number 0 is refused and the result is
  // 0.
  if (index > 0 || p == PROP_VALUE)
    return mem_field_property_get(fcb, index, p, extended, text, length);
  return FileRead(fcb, p, reg, extended, text, length);
}

int32_t mem_file_property_set(Drv_FCB** fcbp, const char* property, int32_t index,
                              const DrvReg* /*reg*/, int32_t* rc, int32_t length,
                              const char* value) {
  Drv_FCB* fcb = *fcbp;
  const int32_t p = mem_property_number(property);
  if (index < 0) {
    const uint32_t memo = static_cast<uint32_t>(-static_cast<int64_t>(index));
    return mem_memo_property_set(fcb, memo, property, value, rc, length);
  }
  if (index > 0) return mem_field_property_set(fcb, index, p, rc, length, value);
  // The pointer to the caller's pointer is passed on because a change of driver sets it to null.
  // Field and memo changes keep the block and get the plain pointer.
  return FileWrite(fcbp, p, rc, length, value);
}

char* mem_copy_value(const char* value, int32_t length) {
  // A null value becomes an empty string whatever length says, so a null result means that memory
  // ran out. The caller owns the copy and releases it with free.
  return drv_MakeCSTRING(value ? value : "", value ? length : 0);
}

// The text lives in a buffer of the calling thread that the next number answer on that thread
// overwrites, so a caller who needs it longer must copy it.
void mem_answer_signed(int64_t v, const char** text, int32_t* length) {
  *length = snprintf(t_number_text, sizeof t_number_text, "%" PRId64, v);
  *text = t_number_text;
}

void mem_answer_unsigned(uint64_t v, const char** text, int32_t* length) {
  *length = snprintf(t_number_text, sizeof t_number_text, "%" PRIu64, v);
  *text = t_number_text;
}

// A false flag writes nothing. It reads as "no" because the entry points have already set *text to
// null and *length to 0.
void mem_answer_flag(bool v, const char** text, int32_t* length) {
  if (v) mem_answer_text("1", text, length);
}

// Hands out the string itself without copying it. An answer taken from a file, field or key block
// is therefore valid until that string is replaced or freed.
void mem_answer_text(const char* s, const char** text, int32_t* length) {
  if (s == nullptr) return;
  *text = s;
  *length = static_cast<int32_t>(strlen(s));
}
