// Record writes and key maintenance.
#include "files/write.h"

#include "files/blank.h"
#include "files/cursor.h"
#include "files/write_objects.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "registry/content_lock.h"

namespace {

int32_t NoRecordFor(int32_t rc) {
  return rc == ERR_ENTRY_NOT_FOUND ? ERR_RECORD_NOT_FOUND : rc;
}

// The answers of a key lookup that mean "no such entry"; any other
// non-zero answer is a lookup that could not be made (memory ran out),
// which must not pass for an absent entry.
bool Absent(int32_t rc) {
  return rc == ERR_ENTRY_NOT_FOUND || rc == ERR_END_OF_ROWS;
}

// The entry of the table row id in key, into the key's old value (the
// working value is scratch). REQUIRES: the old row holds the row's stored
// image, whose record bytes (from +4) name the entry's key value.
int32_t FindRowEntry(Drv_FCB* fcb, Drv_KCB* key, int32_t id) {
  if (mem_cursor_reference_paths) return mem_index(key)->FindByRowId(mem_old_value(key), id);
  IMemRowBuffer* old = mem_old_row(fcb);
  uint32_t len = old->Size() > 4 ? old->Size() - 4 : 0;
  if (len > fcb->record_len) len = fcb->record_len;
  return mem_index(key)->FindRowEntry(mem_old_value(key), key, old->Buffer() + 4, len, id,
                                      mem_working_value(key));
}

// ADD leaves a key out for this row: an index key (filled by BUILD), a key
// without an index, or a blank value in a key that leaves blanks out.
bool SkipOnInsert(const Drv_KCB* key) {
  if (!mem_key_maintained(key)) return true;
  return (key->attributes & KEY_OPTIONAL) && mem_key_is_blank(key);
}

// The most keys a file declares (the structure reading refuses more).
constexpr uint32_t kMaxKeys = 256;

// What PUT does to one key's entry of the current row.
enum class KeyChange : uint8_t { kNone, kAdd, kPut, kDelete };

// Reverts the change PUT made to key's entry of row_id; the key's old
// value holds the entry as it was.
void UndoKeyChange(Drv_KCB* key, KeyChange change, int32_t row_id) {
  IMemIndex* index = mem_index(key);
  IMemKeyValue* wv = mem_working_value(key);
  IMemKeyValue* ov = mem_old_value(key);
  switch (change) {
    case KeyChange::kAdd:
      if (index->FindByRowId(wv, row_id) == 0) index->DeleteCurrent();
      break;
    case KeyChange::kPut:
      if (index->FindByRowId(wv, row_id) == 0) index->PutCurrent(ov);
      break;
    case KeyChange::kDelete:
      index->Add(ov);
      break;
    case KeyChange::kNone:
      break;
  }
}

}  // namespace

int32_t mem_is_duplicate(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value_out, bool exclude_current) {
  DCHECK_CONTENT_LOCK(fcb);
  *value_out = 0;
  // Keys that allow duplicates take no part, nor do keys without an index
  // (a dynamic index not built in this open).
  if ((key->attributes & KEY_DUPLICATES) || key->index == nullptr) return 0;
  IMemKeyValue* wv = mem_working_value(key);
  if (int32_t rc = mem_index(key)->FindRecord(wv, key, fcb->current_row); rc != 0) {
    if (!Absent(rc)) return rc;
    Orv$clearerror();  // "not there" is the expected answer
    return 0;
  }
  // Find copied the first equal entry into the working value.
  if (!exclude_current || wv->RowId() != fcb->current_row) *value_out = 1;
  return 0;
}

int32_t mem_any_duplicate(Drv_FCB* fcb, intptr_t* value_out, bool exclude_current) {
  DCHECK_CONTENT_LOCK(fcb);
  *value_out = 0;
  for (uint32_t i = 0; i < fcb->nkeys && *value_out == 0; ++i) {
    Drv_KCB* key = &fcb->keys[i];
    if (key->attributes & KEY_DUPLICATES) continue;
    if (int32_t rc = mem_is_duplicate(fcb, key, value_out, exclude_current); rc != 0) return rc;
  }
  return 0;
}

int32_t mem_append(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  IMemRowBuffer* row = mem_working_row(fcb);
  row->LoadFromRecord(fcb);
  return mem_table(fcb)->Add(row);
}

int32_t mem_insert_keys(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->nkeys > kMaxKeys) return ERR_NOT_SUPPORTED;
  uint32_t sequences[kMaxKeys];
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* key = &fcb->keys[i];
    sequences[i] = key->sequence;
    if (SkipOnInsert(key)) continue;
    IMemKeyValue* wv = mem_working_value(key);
    wv->BuildFromRecord(key, fcb->current_row);
    int32_t rc = mem_index(key)->Add(wv);
    if (rc != 0) {
      // Every index before this one still has the entry just added as its
      // current entry.
      for (uint32_t j = 0; j < i; ++j) {
        Drv_KCB* earlier = &fcb->keys[j];
        if (!SkipOnInsert(earlier)) mem_index(earlier)->DeleteCurrent();
        earlier->sequence = sequences[j];
      }
      return rc;
    }
    key->sequence = static_cast<uint32_t>(wv->Number());
  }
  return 0;
}

int32_t mem_add(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  intptr_t dup = 0;
  if (int32_t rc = mem_any_duplicate(fcb, &dup, false); rc != 0) return rc;
  if (dup) return ERR_DUPLICATE_KEY;
  const int32_t old_row = fcb->current_row;
  const int32_t old_start = fcb->start_position;
  int32_t rc = mem_append(fcb);
  if (rc != 0) return rc;
  fcb->current_row = mem_working_row(fcb)->Number();
  if (fcb->current_key == nullptr) fcb->start_position = fcb->current_row;
  rc = mem_insert_keys(fcb);
  if (rc != 0) {
    // The new row is still the table's current row.
    mem_table(fcb)->DeleteCurrent();
    fcb->current_row = old_row;
    fcb->start_position = old_start;
  }
  return rc;
}

int32_t mem_put(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  if (fcb->nkeys > kMaxKeys) return ERR_NOT_SUPPORTED;
  IMemTable* table = mem_table(fcb);
  IMemRowBuffer* row = mem_working_row(fcb);
  IMemRowBuffer* old = mem_old_row(fcb);
  const int32_t id = fcb->current_row;

  // The duplicate test, excluding the current row (40, nothing changed). A
  // unique key whose lookup finds the current row's own entry keeps its
  // value: that key needs no change.
  KeyChange changes[kMaxKeys];
  bool unchanged[kMaxKeys];
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* key = &fcb->keys[i];
    unchanged[i] = false;
    if ((key->attributes & KEY_DUPLICATES) || key->index == nullptr) continue;
    IMemKeyValue* wv = mem_working_value(key);
    if (int32_t rc = mem_index(key)->FindRecord(wv, key, id); rc != 0) {
      if (!Absent(rc)) return rc;  // nothing changed yet
      Orv$clearerror();
      continue;
    }
    if (wv->RowId() != id) return ERR_DUPLICATE_KEY;
    unchanged[i] = true;
  }

  // The stored image of the row (memos included) into the old row; the row
  // becomes the table's current row.
  int32_t rc = table->GetById(old, id, true);
  if (rc != 0) return NoRecordFor(rc);

  // Work out every key's change before anything is written, so that a
  // failure can put everything back. Each index keeps the entry found (by
  // the stored row's key value and row id) as its current entry until the
  // change is made.
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* key = &fcb->keys[i];
    changes[i] = KeyChange::kNone;
    if (unchanged[i] || !mem_key_maintained(key)) continue;
    IMemKeyValue* wv = mem_working_value(key);
    IMemKeyValue* ov = mem_old_value(key);
    const bool blank_left_out = (key->attributes & KEY_OPTIONAL) && mem_key_is_blank(key);
    if (int32_t found = FindRowEntry(fcb, key, id); found != 0) {
      if (!Absent(found)) return found;  // nothing changed yet
      Orv$clearerror();
      // No entry: a blank value left out, or a row that never got one (an
      // APPENDed row). A value the key keeps gets its entry now.
      if (!blank_left_out) {
        wv->BuildFromRecord(key, id);
        changes[i] = KeyChange::kAdd;
      }
      continue;
    }
    ov->CopyInto(wv);  // keeps the entry's number
    wv->BuildFromRecord(key, id);
    if (wv->Compare(ov) != 0) changes[i] = blank_left_out ? KeyChange::kDelete : KeyChange::kPut;
  }

  row->LoadFromRecord(fcb);
  // The working row may carry the number of another row (an APPEND stamps
  // its new id into it): write the current row under its own id.
  mem_set_number(row, id);
  rc = table->Put(row);
  if (rc != 0) return rc;

  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* key = &fcb->keys[i];
    IMemIndex* index = mem_index(key);
    switch (changes[i]) {
      case KeyChange::kAdd:
        rc = index->Add(mem_working_value(key));
        if (rc == 0) key->sequence = static_cast<uint32_t>(mem_working_value(key)->Number());
        break;
      case KeyChange::kPut:
        rc = index->PutCurrent(mem_working_value(key));
        break;
      case KeyChange::kDelete:
        rc = index->DeleteCurrent();
        break;
      case KeyChange::kNone:
        break;
    }
    if (rc != 0) {
      for (uint32_t j = 0; j < i; ++j) UndoKeyChange(&fcb->keys[j], changes[j], id);
      // The row is still the table's current row: write its old image back.
      if (table->GetById(row, id, false) == 0) table->Put(old);
      return rc;
    }
  }
  return 0;
}

int32_t mem_put_at(Drv_FCB* fcb, int32_t row_id) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  // Make the named row current without touching the record buffer, which
  // holds what is to be written.
  int32_t rc = mem_table(fcb)->GetById(mem_old_row(fcb), row_id, false);
  if (rc != 0) return NoRecordFor(rc);
  fcb->current_row = row_id;
  fcb->omit_memos = 0;
  return mem_put(fcb);
}

int32_t mem_delete(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  IMemTable* table = mem_table(fcb);
  const int32_t id = fcb->current_row;
  if (fcb->nkeys > kMaxKeys) return ERR_NOT_SUPPORTED;
  int32_t rc = table->GetById(mem_old_row(fcb), id, true);
  if (rc != 0) return NoRecordFor(rc);
  // Every entry the row has goes, in every key that has an index; a key
  // without one (a blank value left out, an APPENDed row, an index not
  // built since) is no error. The entries are found first, each index
  // keeping its own as its current entry: a lookup that cannot be made
  // ends the DELETE before anything is gone.
  bool has_entry[kMaxKeys];
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* key = &fcb->keys[i];
    IMemIndex* index = mem_index(key);
    has_entry[i] = false;
    if (index == nullptr) continue;
    const int32_t found = FindRowEntry(fcb, key, id);
    if (found != 0 && !Absent(found)) return found;
    has_entry[i] = found == 0;
  }
  Orv$clearerror();
  // The lookups left the table's current row alone: it is still the row.
  rc = table->DeleteCurrent();
  if (rc != 0) return NoRecordFor(rc);
  int32_t first_error = 0;
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    if (!has_entry[i]) continue;
    rc = mem_index(&fcb->keys[i])->DeleteCurrent();
    if (rc != 0 && first_error == 0) first_error = rc;
  }
  return first_error;
}

int32_t mem_empty(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    IMemIndex* index = mem_index(&fcb->keys[i]);
    if (index != nullptr) index->Free();
  }
  mem_table(fcb)->Free();
  fcb->start_position = 0;
  fcb->current_row = 0;
  return 0;
}
