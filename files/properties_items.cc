// Properties of fields, keys and memos.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blob/memo_blob.h"
#include "files/datetime.h"
#include "files/properties.h"
#include "host/result_codes.h"
#include "host/strings.h"

namespace {

// Fields are numbered from 1 and stored from 0. Any number outside the array gives null; n is
// tested against 1 first, so the cast cannot turn a negative number into a large valid one.
Drv_FLD* FieldAt(Drv_FCB* fcb, int32_t n) {
  if (fcb == nullptr || fcb->fields == nullptr || n < 1 ||
      static_cast<uint32_t>(n) > fcb->nfields) {
    return nullptr;
  }
  return &fcb->fields[n - 1];
}

bool Empty(const char* s) {
  return s == nullptr || *s == '\0';
}

// PROP_KEY_OBJECT: the FileKey of key n. A file whose program gave no key
// list gets one made for every key; a list the program gave is never
// replaced.
void KeyObject(Drv_FCB* fcb, int32_t n, const char** text, int32_t* length) {
  // Out of range numbers leave the answer empty, while the property itself still counts as known
  // to the caller.
  if (fcb->keys == nullptr || n < 1 || static_cast<uint32_t>(n) > fcb->nkeys) return;
  Drv_KCB* k = &fcb->keys[n - 1];
  FileObject* file = fcb->file;
  // All three conditions matter: the key has no object yet, there is a file object to hang the
  // list on, and that file has no list of its own.
  if (k->file_key == nullptr && file != nullptr && file->keys == nullptr) {
    // Allocation is finished for the whole list before anything is linked. A shortage of memory
    // can then be undone by freeing the first i objects, and neither the file nor its keys ever
    // see half a list.
    FileKey** list = static_cast<FileKey**>(calloc(fcb->nkeys, sizeof(FileKey*)));
    if (list == nullptr) return;
    for (uint32_t i = 0; i < fcb->nkeys; ++i) {
      list[i] = static_cast<FileKey*>(calloc(1, sizeof(FileKey)));
      if (list[i] == nullptr) {
        for (uint32_t j = 0; j < i; ++j) free(list[j]);
        free(list);
        return;
      }
    }
    for (uint32_t i = 0; i < fcb->nkeys; ++i) {
      // The links run both ways: the object finds its block and file, and the block finds its
      // object. calloc has left the other members zero.
      list[i]->kcb = &fcb->keys[i];
      list[i]->file = file;
      fcb->keys[i].file_key = list[i];
    }
    // Once the list is stored here, a later request finds the objects in place and does not build
    // them again.
    file->keys = list;
  }
  if (k->file_key != nullptr)
    mem_answer_signed(reinterpret_cast<intptr_t>(k->file_key), text, length);
}

}  // namespace

int32_t mem_field_property_get(Drv_FCB* fcb, int32_t n, int32_t property, bool extended,
                               const char** text, int32_t* length) {
  // This comes before the field lookup because n is a key number here and may be larger than the
  // number of fields.
  if (property == PROP_KEY_OBJECT) {
    KeyObject(fcb, n, text, length);
    return 1;
  }
  const Drv_FLD* f = FieldAt(fcb, n);
  if (f == nullptr) return 0;
  // A stored count of 0 is taken as 1, which also keeps the division for PROP_SIZE from dividing
  // by zero.
  const uint32_t elements = f->elements ? f->elements : 1;
  switch (property) {
    case PROP_FIELD_COUNT:
      // A group answers with its member count, and any other field counts as 1.
      mem_answer_signed(f->type == TYPE_GROUP ? int64_t{f->members} : 1, text, length);
      return 1;
    case PROP_NAME:
      // Without a label the name is the answer. With a label, the external name is told only if it
      // exists and differs from the label; when both are the same the answer stays empty.
      if (Empty(f->label)) {
        mem_answer_text(f->name, text, length);
      } else if (!Empty(f->external_name) && strcmp(f->external_name, f->label) != 0) {
        mem_answer_text(f->external_name, text, length);
      }
      return 1;
    case PROP_LABEL:
      mem_answer_text(f->label, text, length);
      return 1;
    case PROP_PLACES:
      if (f->type == TYPE_DECIMAL || f->type == TYPE_PDECIMAL) {
        mem_answer_signed(f->u.dec.places, text, length);
      }
      return 1;
    case PROP_ELEMENTS:
      // A field that is not an array answers 0, not 1. An array of 12 answers 12.
      mem_answer_signed(elements > 1 ? int64_t{elements} : 0, text, length);
      return 1;
    case PROP_OVER:
      mem_answer_signed(f->over_target, text, length);
      return 1;
    case PROP_PICTURE:
      if (f->type == TYPE_STRING || f->type == TYPE_CSTRING || f->type == TYPE_PSTRING) {
        mem_answer_text(f->picture, text, length);
      }
      return 1;
    case PROP_TYPE:
      // In extended mode a field at which a date and time pair begins is given the combined type
      // name; other fields keep their own.
      if (extended && mem_datetime_starts_at(fcb, n)) {
        mem_answer_text("System.DateTime", text, length);
      } else {
        mem_answer_text(drv_GetTypeName(f->type), text, length);
      }
      return 1;
    case PROP_SIZE: {
      // The stored size covers the whole array, so the size of one element is the quotient: 40
      // bytes in 10 elements give 4.
      const uint32_t element = f->size / elements;
      if (f->type == TYPE_DECIMAL || f->type == TYPE_PDECIMAL) {
        // Decimals are measured in digits. Each byte holds two, less one half byte for the sign,
        // so 5 bytes give 9 digits; the test for 0 keeps the subtraction from wrapping.
        mem_answer_unsigned(element > 0 ? 2 * uint64_t{element} - 1 : 0, text, length);
      } else {
        mem_answer_signed(element, text, length);
      }
      return 1;
    }
    default:
      return 0;
  }
}

int32_t mem_field_property_set(Drv_FCB* fcb, int32_t n, int32_t property, int32_t* rc,
                               int32_t length, const char* value) {
  Drv_FLD* f = FieldAt(fcb, n);
  // The name is the one field property that can be changed; for the rest 0 tells the caller that
  // it was not handled.
  if (f == nullptr || property != PROP_NAME) return 0;
  char* fresh = mem_copy_value(value, length);
  if (fresh == nullptr) {
    *rc = ERR_NO_MEMORY;
  } else {
    // The old name is released only once its copy exists, so a failure leaves the field with a
    // usable name.
    free(f->name);
    f->name = fresh;
  }
  return 1;
}

int32_t mem_key_property_get(Drv_KCB* key, const char* property, int32_t c, const char** text,
                             bool extended, int32_t* /*rc*/, int32_t* length) {
  *text = nullptr;
  *length = 0;
  if (key == nullptr) return 0;
  // Component numbers start at 1. One outside the key leaves comp null, and the component
  // properties then give an empty answer instead of an error.
  const bool has_component =
      key->components != nullptr && c >= 1 && static_cast<uint32_t>(c) <= key->ncomponents;
  const Drv_KCOMP* comp = has_component ? &key->components[c - 1] : nullptr;
  switch (mem_property_number(property)) {
    case PROP_NAME:
      mem_answer_text(key->name, text, length);
      return 1;
    case PROP_LABEL:
      mem_answer_text(key->second_name, text, length);
      return 1;
    case PROP_COMPONENT_COUNT:
      mem_answer_signed(key->ncomponents, text, length);
      return 1;
    case PROP_KEY_DUPLICATES:
      // An index is reported as allowing duplicates even if its own duplicates bit is not set.
      mem_answer_flag(key->attributes & (KEY_DUPLICATES | KEY_INDEX), text, length);
      return 1;
    case PROP_KEY_OPTIONAL:
      mem_answer_flag(key->attributes & KEY_OPTIONAL, text, length);
      return 1;
    case PROP_KEY_NOCASE:
      mem_answer_flag(key->attributes & KEY_NOCASE, text, length);
      return 1;
    case PROP_KEY_CARRIED10:
      mem_answer_flag(key->attributes & KEY_CARRIED10, text, length);
      return 1;
    case PROP_COMPONENT_FIELD:
      if (comp != nullptr && comp->field != nullptr) {
        // The field's stored number starts at 0 while answers count from 1, so stored number 4 is
        // answered as 5 before any mapping to columns.
        const int32_t field = static_cast<int32_t>(comp->field->number) + 1;
        const bool map = extended && key->file != nullptr;
        mem_answer_unsigned(
            static_cast<uint32_t>(map ? mem_field_to_column(key->file, field) : field), text,
            length);
      }
      return 1;
    case PROP_COMPONENT_ASCENDING:
      if (comp != nullptr) mem_answer_flag(comp->descending == 0, text, length);
      return 1;
    case PROP_KEY_FILE:
      // The file is reached through the program's key object, so a key without one gives an empty
      // answer.
      if (key->file_key != nullptr) {
        mem_answer_signed(reinterpret_cast<intptr_t>(key->file_key->file), text, length);
      }
      return 1;
    case PROP_TYPE:
      mem_answer_text(key->attributes & KEY_INDEX ? "INDEX" : "KEY", text, length);
      return 1;
    default:
      return 0;
  }
}

int32_t mem_memo_property_get(Drv_FCB* fcb, uint32_t memo, const char* property, const char** text,
                              int32_t* /*rc*/, int32_t* length) {
  *text = nullptr;
  *length = 0;
  // memo is cut to its low 16 bits by mem_memo_at, and a number that names no memo ends here with
  // 0.
  Drv_MCB* m = mem_memo_at(fcb, memo);
  if (m == nullptr) return 0;
  const bool blob = (m->attributes & MEMO_BLOB) != 0;
  switch (mem_property_number(property)) {
    case PROP_NAME:
      mem_answer_text(m->name, text, length);
      return 1;
    case PROP_LABEL:
      mem_answer_text(m->second_name, text, length);
      return 1;
    case PROP_MEMO_BINARY:
      mem_answer_flag(m->attributes & MEMO_BINARY, text, length);
      return 1;
    case PROP_VALUE_ALT:
    case PROP_VALUE:
      // The answer points straight at the contents and is not copied. Its length is the full size,
      // as the bytes may hold zeros and need not end in one. Contents longer than INT32_MAX cannot
      // be expressed in *length and are left out.
      if (blob) {
        const uint8_t* data = MemoBlobData(m);
        const uint32_t size = MemoBlobSize(m);
        if (data != nullptr && size <= INT32_MAX) {
          *text = reinterpret_cast<const char*>(data);
          *length = static_cast<int32_t>(size);
        }
      } else if (m->buffer != nullptr && m->size <= INT32_MAX) {
        *text = m->buffer;
        *length = static_cast<int32_t>(m->size);
      }
      return 1;
    case PROP_TYPE:
      mem_answer_text(blob ? "BLOB" : "MEMO", text, length);
      return 1;
    case PROP_SIZE:
      if (blob) return 0;  // the BLOB's own property: its length
      mem_answer_signed(m->size, text, length);
      return 1;
    case PROP_BLOB_ID:
      if (blob) {
        // The text has a buffer of its own, so a number answer on the same thread does not
        // overwrite it; the next BLOB answer does. A file object at address 4096 and memo 2 give
        // "4096:2".
        static thread_local char id[48];
        const int n = snprintf(id, sizeof id, "%jd:%u",
                               static_cast<intmax_t>(reinterpret_cast<intptr_t>(fcb->file)),
                               static_cast<unsigned>(memo & 0xFFFF));
        *text = id;
        *length = n;
      }
      return 1;
    default:
      return 0;
  }
}

int32_t mem_memo_property_set(Drv_FCB* fcb, uint32_t memo, const char* property, const char* value,
                              int32_t* rc, int32_t length) {
  Drv_MCB* m = mem_memo_at(fcb, memo);
  if (m == nullptr) return 0;
  switch (mem_property_number(property)) {
    case PROP_NAME:
      // The same order as for a field name: copy first, then free, so that a failed copy keeps the
      // old name.
      if (char* fresh = mem_copy_value(value, length)) {
        free(m->name);
        m->name = fresh;
      } else {
        *rc = ERR_NO_MEMORY;
      }
      return 1;
    case PROP_VALUE_ALT:
    case PROP_VALUE:
      if (m->attributes & MEMO_BLOB) {
        *rc = MemoBlobAssign(m, value, length > 0 ? static_cast<uint32_t>(length) : 0);
      } else if (m->buffer != nullptr && m->size > 0 && m->size <= INT32_MAX) {
        // The host's string assignment pads or cuts to the declared size.
        Orv$PushString(value ? value : "", value ? length : 0);
        // Takes the string pushed just above, so the two calls belong together and in this order.
        // The buffer keeps its declared size whatever the length of the value.
        Orv$PopString(m->buffer, static_cast<int32_t>(m->size));
      }
      return 1;
    default:
      return 0;
  }
}
