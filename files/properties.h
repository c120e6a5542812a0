// Properties of a file, its fields, keys and memos, read and set by
// property number (decimal text).
//
// Every reader leaves a string answer (address, length; both 0 when it
// answers nothing) and returns the handled flag: 1 when it knew the
// property, 0 when not (only the BLOB property operations act on it: they
// run the BLOB's own properties then). Answers stay valid until the next
// number answer on the same thread (numbers are written into a per-thread
// text buffer) or until the file's strings change.
//
// Index rules of the file-level routines: 0 the file itself, n > 0 field n
// (1-based, groups and members counted), n < 0 memo -n. Memo numbers are
// the low 16 bits of the program's number, 1 to the memo count; key
// component numbers 1 to the component count; field numbers 1 to the
// field count. A number outside its range answers nothing and changes
// nothing.
//
// Setters store copies of the value (the caller keeps its own) and release
// the string they replace. Their result code is 0 unless stated:
// ERR_NO_MEMORY when a copy cannot be made, ERR_NOT_SUPPORTED for
// PROP_LOGOUT_NUMBER, ERR_FILE_IS_OPEN for a driver change while the
// content is open, ERR_FAULT for a driver change that is refused,
// ERR_REFUSED when the trace file cannot be opened.
//
// Thread-safety: under the dispatcher's locks (the content lock of the
// file); the number text buffer is per thread.
#ifndef FILES_PROPERTIES_H_
#define FILES_PROPERTIES_H_

#include <cstdint>

#include "host/properties.h"
#include "host/records.h"

// The property number of its decimal text (0 for none).
int32_t mem_property_number(const char* text);

// True for the property numbers whose field index the extended read maps
// from a column first.
bool mem_property_maps_column(int32_t property);

int32_t mem_file_property_get(Drv_FCB* fcb, const char* property, int32_t index, const DrvReg* reg,
                              bool extended, int32_t* rc, int32_t* length, const char** text);

// *fcbp is the dispatcher's Drv_FCB pointer: a driver change
// (PROP_DRIVER_NAME, PROP_DRIVER_NUMBER) lets the file go and sets it to null; the old block is not
// touched again.
int32_t mem_file_property_set(Drv_FCB** fcbp, const char* property, int32_t index,
                              const DrvReg* reg, int32_t* rc, int32_t length, const char* value);

int32_t mem_field_property_get(Drv_FCB* fcb, int32_t field, int32_t property, bool extended,
                               const char** text, int32_t* length);
int32_t mem_field_property_set(Drv_FCB* fcb, int32_t field, int32_t property, int32_t* rc,
                               int32_t length, const char* value);

int32_t mem_key_property_get(Drv_KCB* key, const char* property, int32_t component,
                             const char** text, bool extended, int32_t* rc, int32_t* length);

int32_t mem_memo_property_get(Drv_FCB* fcb, uint32_t memo, const char* property, const char** text,
                              int32_t* rc, int32_t* length);
int32_t mem_memo_property_set(Drv_FCB* fcb, uint32_t memo, const char* property, const char* value,
                              int32_t* rc, int32_t length);

// The memo of a program's memo number (low 16 bits, 1-based), or null.
Drv_MCB* mem_memo_at(Drv_FCB* fcb, intptr_t number);

// Answer helpers shared by the readers: decimal text in the calling
// thread's buffer, flags ("1" or nothing), texts by address.
void mem_answer_signed(int64_t v, const char** text, int32_t* length);
void mem_answer_unsigned(uint64_t v, const char** text, int32_t* length);
void mem_answer_flag(bool v, const char** text, int32_t* length);
void mem_answer_text(const char* s, const char** text, int32_t* length);

// The setters' copy of a value (length bytes; null value: empty), made
// before the old string is released. Null when memory ran out.
char* mem_copy_value(const char* value, int32_t length);

#endif  // FILES_PROPERTIES_H_
