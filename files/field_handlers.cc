/*
 * Hands operations of the dispatcher on to the property, NULL flag, BLOB and memo routines, which
 * do the real work. The handlers take numbers from ctx.Item and strings from ctx.first and
 * ctx.second, and leave the outcome in ctx.result, in ctx.value or, through SetString, as a string
 * answer. Property numbers and values are first copied to zero-terminated text, and a failed copy
 * ends the operation before any routine runs. The BLOB slice handlers leave their string to the
 * routine they call and settle the stack afterwards.
 */
#include "files/field_handlers.h"

#include <cstdlib>

#include "blob/memo_blob.h"
#include "driver/base/exports.h"
#include "files/datetime.h"
#include "files/null_flags.h"
#include "files/properties.h"
#include "host/clear.h"
#include "host/properties.h"
#include "host/result_codes.h"
#include "host/strings.h"

namespace {

// A zero-terminated heap copy of a popped string, released at the end of
// the scope. Null when the copy could not be made.
class CString {
 public:
  // A null pointer or a negative length counts as the empty string, so a popped length of -1 gives
  // length() 0.
  explicit CString(const OrvTemp& s)
      : p_(drv_MakeCSTRING(s.ptr ? s.ptr : "", s.ptr ? (s.len > 0 ? s.len : 0) : 0)),
        len_(s.ptr && s.len > 0 ? s.len : 0) {}
  ~CString() { free(p_); }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  const char* get() const { return p_; }
  int32_t length() const { return len_; }
  bool ok() const { return p_ != nullptr; }

 private:
  char* p_;
  // Taken from the popped string and not measured with strlen, so a zero byte inside a value does
  // not shorten the length the setters get.
  int32_t len_;
};

const DrvReg* Registration(const Drv_FCB* fcb) {
  return fcb->registration ? static_cast<const DrvReg*>(fcb->registration) : &MEM_DrvReg;
}

// The sign matters: the file-level property routines read -2 as memo 2, while the key routines
// take the same item as a component number.
int32_t Index(const OpContext& ctx) {
  return static_cast<int32_t>(ctx.Item(0));
}

// True when the copies of the operation's strings were made; otherwise the
// operation fails with 8 instead of going on as if it had been given
// nothing.
bool Copied(OpContext& ctx, const CString& a, const CString* b = nullptr) {
  if (a.ok() && (b == nullptr || b->ok())) return true;
  ctx.result = ERR_NO_MEMORY;
  return false;
}

// The BLOB that the operation's memo number names, or null.
Drv_MCB* BlobAt(const OpContext& ctx) {
  Drv_MCB* m = mem_memo_at(ctx.fcb, ctx.Item(0));
  return m != nullptr && (m->attributes & MEMO_BLOB) ? m : nullptr;
}

// Keeps the same low 16 bits that mem_memo_at looks at, so the routines called next work on the
// memo that BlobAt checked: 0x10002 gives memo 2.
uint16_t MemoNumber(const OpContext& ctx) {
  return static_cast<uint16_t>(static_cast<uint32_t>(ctx.Item(0)) & 0xFFFF);
}

// Item 0 is the address of the value in the record buffer and item 1 its size; together they name
// a field, a group or the whole record.
void SetNull(OpContext& ctx, uint8_t value) {
  ctx.result = mem_set_null(ctx.fcb, static_cast<uintptr_t>(ctx.Item(0)),
                            static_cast<uint32_t>(ctx.Item(1)), value);
}

void PropGet(OpContext& ctx, bool extended) {
  CString property(ctx.first);
  if (!Copied(ctx, property)) return;
  int32_t index = Index(ctx);
  // Only a positive index is a column; 0 (the file) and negative numbers (memos) pass unmapped.
  // With a date-time pair starting at field 2, column 3 becomes field 6, because the pair's group,
  // date and time are skipped.
  if (extended && index > 0 && mem_property_maps_column(mem_property_number(property.get()))) {
    index = mem_column_to_field(ctx.fcb, index);
  }
  const char* text = nullptr;
  int32_t len = 0;
  mem_file_property_get(ctx.fcb, property.get(), index, Registration(ctx.fcb), extended,
                        &ctx.result, &len, &text);
  ctx.SetString(text, len);
}

void KeyPropGet(OpContext& ctx, bool extended) {
  CString property(ctx.first);
  if (!Copied(ctx, property)) return;
  const char* text = nullptr;
  int32_t len = 0;
  // The index goes on unmapped even for an extended read, since it counts key components and not
  // columns.
  mem_key_property_get(ctx.key, property.get(), Index(ctx), &text, extended, &ctx.result, &len);
  ctx.SetString(text, len);
}

}  // namespace

void mem_op_null(OpContext& ctx) {
  ctx.result = mem_is_null(ctx.fcb, static_cast<uintptr_t>(ctx.Item(0)),
                           static_cast<uint32_t>(ctx.Item(1)), &ctx.value);
}

void mem_op_set_null(OpContext& ctx) {
  SetNull(ctx, 1);
}

void mem_op_set_non_null(OpContext& ctx) {
  SetNull(ctx, 0);
}

// The value was popped first, the property number second.
void mem_op_prop_set(OpContext& ctx) {
  CString property(ctx.second);
  CString value(ctx.first);
  if (!Copied(ctx, property, &value)) return;
  // A driver change sets ctx.fcb to null: the frame then leaves the old
  // block alone.
  mem_file_property_set(&ctx.fcb, property.get(), Index(ctx), Registration(ctx.fcb), &ctx.result,
                        value.length(), value.get());
}

void mem_op_prop_get(OpContext& ctx) {
  PropGet(ctx, false);
}

void mem_op_prop_get_ex(OpContext& ctx) {
  PropGet(ctx, true);
}

void mem_op_blob_read(OpContext& ctx) {
  if (BlobAt(ctx) == nullptr) {
    ctx.result = ERR_STRUCTURE;  // the frame leaves the empty string owed
    return;
  }
  // Item 1 and item 2 describe the slice. The memo is checked first because a refusal here must
  // leave the stack to the frame.
  ctx.result = MemoBlobPushSlice(ctx.fcb, MemoNumber(ctx), static_cast<int32_t>(ctx.Item(1)),
                                 static_cast<int32_t>(ctx.Item(2)));
  // The slice routine has dealt with the string itself, so the frame must not supply one as well.
  // This runs whatever the result was.
  ctx.SettleStack();
}

void mem_op_blob_write(OpContext& ctx) {
  if (BlobAt(ctx) == nullptr) {
    ctx.result = ERR_STRUCTURE;  // the frame drops the string owed
    return;
  }
  // No string is passed along: the routine takes it from the stack, which is why the stack is
  // settled below.
  ctx.result = MemoBlobSetSlice(ctx.fcb, MemoNumber(ctx), static_cast<int32_t>(ctx.Item(1)),
                                static_cast<int32_t>(ctx.Item(2)));
  ctx.SettleStack();
}

void mem_op_blob_size(OpContext& ctx) {
  if (BlobAt(ctx) == nullptr) {
    ctx.result = ERR_STRUCTURE;
    return;
  }
  uint32_t size = 0;
  ctx.result = MemoBlobGetSize(ctx.fcb, MemoNumber(ctx), &size);
  // On an error ctx.value is left alone, so the zero in size is not given out as an answer.
  if (ctx.result == 0) ctx.value = static_cast<intptr_t>(size);
}

void mem_op_blob_prop_set(OpContext& ctx) {
  CString property(ctx.second);
  CString value(ctx.first);
  if (!Copied(ctx, property, &value)) return;
  const uint32_t memo = MemoNumber(ctx);
  const int32_t handled = mem_memo_property_set(ctx.fcb, memo, property.get(), value.get(),
                                                &ctx.result, value.length());
  // The memo's own properties come first. Only a number they do not know reaches the BLOB, whose
  // result then replaces ctx.result; for a memo that is no BLOB nothing more happens.
  if (handled == 0 && BlobAt(ctx) != nullptr) {
    ctx.result = MemoBlobWriteProperty(ctx.fcb, MemoNumber(ctx), property.get(), value.get(),
                                       value.length());
  }
}

void mem_op_blob_prop_get(OpContext& ctx) {
  CString property(ctx.first);
  if (!Copied(ctx, property)) return;
  const char* text = nullptr;
  int32_t len = 0;
  const int32_t handled =
      mem_memo_property_get(ctx.fcb, MemoNumber(ctx), property.get(), &text, &ctx.result, &len);
  if (handled == 0 && BlobAt(ctx) != nullptr) {
    ctx.result = MemoBlobReadProperty(ctx.fcb, MemoNumber(ctx), property.get(), &text, &len);
  }
  // When neither reader answered, text is still null and len 0, which gives an empty answer.
  ctx.SetString(text, len);
}

void mem_op_clear(OpContext& ctx) {
  Drv_FCB* fcb = ctx.fcb;
  const int32_t v = static_cast<int32_t>(ctx.Item(0));
  ctx.result = Orv$CLEAR(fcb->record, ctx.file->type_desc, v);
  if (ctx.result != 0) return;  // the record and its memos are as they were
  for (uint32_t i = 0; fcb->memos != nullptr && i < fcb->nmemos; ++i) {
    Drv_MCB* m = &fcb->memos[i];
    // A size above INT32_MAX does not fit the signed length and is passed as 0.
    const int32_t size = m->size <= INT32_MAX ? static_cast<int32_t>(m->size) : 0;
    // BLOB and binary memos are treated apart only when v is 0; for any other v they take the last
    // branch like text memos.
    if ((m->attributes & MEMO_BLOB) && v == 0) {
      // The first BLOB that cannot be emptied is the answer; a later one
      // that can does not hide it.
      const int32_t rc =
          MemoBlobWriteProperty(fcb, static_cast<uint16_t>(i + 1), PropText<PROP_SIZE>(), "0", 1);
      if (ctx.result == 0) ctx.result = rc;
    } else if ((m->attributes & MEMO_BINARY) && v == 0) {
      Orv$storestr(m->buffer, size, nullptr, -1);
    } else {
      Orv$storestr(m->buffer, size, nullptr, v);
    }
  }
}

// Does nothing and leaves the context as it came, so setting a key property changes no key.
void mem_op_key_prop_set(OpContext& /*ctx*/) {}

void mem_op_key_prop_get(OpContext& ctx) {
  KeyPropGet(ctx, false);
}

void mem_op_key_prop_get_ex(OpContext& ctx) {
  KeyPropGet(ctx, true);
}

void mem_op_nulls_get(OpContext& ctx) {
  const uint8_t* flags = nullptr;
  int32_t len = 0;
  ctx.result = mem_get_null_flags(ctx.fcb, &flags, &len);
  // The flags are raw bytes, mostly 0 or 1, so the length and not a terminator marks their end.
  ctx.SetString(reinterpret_cast<const char*>(flags), len);
}

void mem_op_nulls_set(OpContext& ctx) {
  // Passed without a CString copy: the bytes are flags, zeros included, and the callee checks the
  // length before it reads them.
  ctx.result = mem_put_null_flags(ctx.fcb, ctx.first.ptr, ctx.first.len);
}
