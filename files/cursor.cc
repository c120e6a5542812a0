// Cursor operations: positioning protocol, stepping and the GET family.
#include "files/cursor.h"

#include <cstdlib>
#include <cstring>

#include "driver/base/op_codes.h"
#include "files/write_objects.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "registry/content_lock.h"

bool mem_cursor_reference_paths = false;

namespace {

// The operations whose first following step positions the cursor.
bool IsPositioning(int32_t op) {
  return (op >= OP_SETf && op <= OP_SETkkl) || op == OP_RESET || op == OP_KEY_RESET;
}

// A table row whose id an index entry names is gone: entries of a dynamic
// index, private to this file, may name rows that other files deleted
// after it was built.
bool RowGone(int32_t rc) {
  return rc == ERR_ENTRY_NOT_FOUND;
}

// Keeps a copy of a RESET position in the file's reset-position buffer,
// making a new buffer when the length differs. False when it cannot be made.
bool KeepResetPosition(Drv_FCB* fcb, const char* pos, int32_t len) {
  if (len < 0) len = 0;
  if (fcb->reset_pos == nullptr || fcb->reset_pos_len != static_cast<uint32_t>(len)) {
    char* fresh = static_cast<char*>(malloc(len > 0 ? len : 1));
    if (fresh == nullptr) return false;
    free(fcb->reset_pos);
    fcb->reset_pos = fresh;
    fcb->reset_pos_len = static_cast<uint32_t>(len);
  }
  if (len > 0) memcpy(fcb->reset_pos, pos, len);
  return true;
}

// Moves the key cursor on from the entry in the working value, past every
// entry whose row is gone, until a live row is read into the working row.
// Returns 0, or the step's error.
int32_t ReadKeyRow(Drv_FCB* fcb, Drv_KCB* key, bool forward, bool memos, int32_t rc) {
  IMemTable* table = mem_table(fcb);
  IMemIndex* index = mem_index(key);
  IMemKeyValue* wv = mem_working_value(key);
  IMemKeyValue* expected = mem_old_value(key);
  while (rc == 0) {
    rc = table->GetById(mem_working_row(fcb), wv->RowId(), memos);
    if (!RowGone(rc)) break;
    wv->CopyInto(expected);
    rc = index->Step(wv, index->Pointer(), expected, forward);
  }
  return rc;
}

// One step of NEXT or PREVIOUS. positioning is the operation that armed the
// cursor (its branch places the cursor), or 0 to step on from where the
// cursor stands. Only a reading step fills the record buffer and changes
// the current row id and the key's sequence number; every step moves the
// cursor (start position, seek hint, cursor value).
int32_t OneStep(Drv_FCB* fcb, int32_t positioning, bool forward, bool read) {
  const bool memos = read && fcb->omit_memos == 0;
  IMemTable* table = mem_table(fcb);
  IMemRowBuffer* row = mem_working_row(fcb);
  Drv_KCB* key = fcb->current_key;
  int32_t rc;
  if (key != nullptr) {
    IMemIndex* index = mem_index(key);
    if (index == nullptr) {
      // A dynamic index not built in this open: there is nothing to read
      // in its order.
      fcb->omit_memos = 0;
      return ERR_END_OF_ROWS;
    }
    IMemKeyValue* wv = mem_working_value(key);
    IMemKeyValue* cursor = mem_cursor_value(key);
    switch (positioning) {
      case OP_KEY_RESET:
        cursor->CopyInto(wv);
        rc = index->Seek(wv, forward, true);
        break;
      case OP_SETkkl:
        wv->BuildFromRecord(key, fcb->start_position);
        rc = index->Seek(wv, forward, true);
        break;
      case OP_SETkk:
      case OP_SETfk:
        wv->BuildFromRecord(key, fcb->start_position);
        rc = index->Seek(wv, forward, false);
        break;
      case OP_SETk:
        rc = index->FirstLast(wv, forward);
        break;
      case OP_SETkl:
        rc = index->Locate(wv, fcb->start_position, forward);
        break;
      default:
        rc = index->Step(wv, fcb->seek_hint, cursor, forward);
        break;
    }
    rc = ReadKeyRow(fcb, key, forward, memos, rc);
    // A read in key order goes on in it: the rows of the next entries
    // are fetched while this one is copied out.
    if (rc == 0 && read && positioning == 0) mem_index_prefetch_rows(index, table, forward);
    if (rc == 0) {
      // SET file by key uses the key only to find the first row; the
      // sequence goes on in row id order.
      if (positioning == OP_SETfk) fcb->current_key = nullptr;
      if (read) row->StoreToRecord(fcb, memos);
      if (fcb->current_key != nullptr) {
        fcb->start_position = wv->Number();
        wv->CopyInto(cursor);
        fcb->seek_hint = index->Pointer();
        if (read) {
          key->sequence = static_cast<uint32_t>(wv->Number());
          fcb->current_row = wv->RowId();
        }
      } else {
        fcb->start_position = row->Number();
        fcb->seek_hint = table->Pointer();
        if (read) fcb->current_row = fcb->start_position;
      }
    }
  } else {
    switch (positioning) {
      case OP_SETf:
      case OP_RESET:
      case OP_SETfl:
        rc = table->Locate(row, fcb->start_position, forward, memos);
        break;
      default:
        rc = table->Step(row, fcb->seek_hint, fcb->start_position, memos, forward);
        break;
    }
    if (rc == 0) {
      if (read) row->StoreToRecord(fcb, memos);
      fcb->start_position = row->Number();
      fcb->seek_hint = table->Pointer();
      if (read) fcb->current_row = fcb->start_position;
    }
  }
  fcb->omit_memos = 0;
  return rc;
}

// Moves a cursor that stands on the entry at position `from` of a queue
// of `count` entries n steps on, as n single steps would: to from +- n,
// or, when that lies outside the queue, to the end entry and then one
// step past it (which fails as the step-by-step walk's last step did).
// read_at reads a position and moves the cursor there.
template <typename ReadAt>
int32_t JumpSteps(Drv_FCB* fcb, int64_t from, int64_t count, uint32_t n, bool forward,
                  ReadAt read_at) {
  const int64_t target = forward ? from + n : from - static_cast<int64_t>(n);
  const int64_t land = target < 1 ? 1 : (target > count ? count : target);
  if (land != from) {
    if (int32_t rc = read_at(static_cast<int32_t>(land)); rc != 0) return rc;
  }
  fcb->omit_memos = 0;
  return land == target ? 0 : OneStep(fcb, 0, forward, false);
}

// n skip steps after the first one (which placed the cursor). A skip step
// reads nothing a program sees, so in row order and in a key the content
// keeps in step with the table (no entry without its row) the steps are
// one positional jump: O(log n) however far. An index of the file's own
// (built by BUILD, not kept in step) may hold entries whose rows are gone,
// which the steps pass over: there every step is taken.
int32_t SkipSteps(Drv_FCB* fcb, uint32_t n, bool forward) {
  Drv_KCB* key = fcb->current_key;
  const bool jump = !mem_cursor_reference_paths && (key == nullptr || mem_key_maintained(key));
  if (!jump) {
    int32_t rc = 0;
    for (; n > 0 && rc == 0; --n) rc = OneStep(fcb, 0, forward, false);
    return rc;
  }
  // One plain step first: it puts a key's queue in key order and finds the
  // cursor's entry again, so the position it leaves is the entry's own.
  int32_t rc = OneStep(fcb, 0, forward, false);
  if (rc != 0 || --n == 0) return rc;
  if (key != nullptr) {
    IMemIndex* index = mem_index(key);
    IMemKeyValue* wv = mem_working_value(key);
    return JumpSteps(fcb, fcb->seek_hint, index->Records(), n, forward, [&](int32_t p) {
      int32_t r = mem_index_read_at(index, wv, p);
      if (r == 0) {
        fcb->start_position = wv->Number();
        wv->CopyInto(mem_cursor_value(key));
        fcb->seek_hint = index->Pointer();
      }
      return r;
    });
  }
  IMemTable* table = mem_table(fcb);
  IMemRowBuffer* row = mem_working_row(fcb);
  return JumpSteps(fcb, fcb->seek_hint, table->Records(), n, forward, [&](int32_t p) {
    int32_t r = mem_table_read_at(table, row, p, false);
    if (r == 0) {
      fcb->start_position = row->Number();
      fcb->seek_hint = table->Pointer();
    }
    return r;
  });
}

// The entry of the current row in key, into out: the cursor value when it
// names that row, else the entry built from the record buffer, each found
// by its components and row id in O(log n); only when neither is in the
// key (the row changed since, the buffer was edited, a blank value left
// out) the lookup by row id, which needs an index over the whole key.
int32_t FindCurrentEntry(Drv_FCB* fcb, Drv_KCB* key, IMemKeyValue* out) {
  IMemIndex* index = mem_index(key);
  const int32_t row_id = fcb->current_row;
  if (row_id != 0 && !mem_cursor_reference_paths) {
    IMemKeyValue* cursor = mem_cursor_value(key);
    const int32_t hint = key == fcb->current_key ? static_cast<int32_t>(fcb->seek_hint) : 0;
    if (cursor->RowId() == row_id && mem_index_find_entry(index, out, cursor, hint) == 0) return 0;
    IMemKeyValue* wv = mem_working_value(key);
    wv->BuildFromRecord(key, row_id);
    if (mem_index_find_entry(index, out, wv, 0) == 0) return 0;
  }
  return index->FindByRowId(out, row_id);
}

// The key value objects exist only while the key has an index.
bool HasIndex(const Drv_KCB* key) {
  return key != nullptr && key->index != nullptr;
}

// The row that a table read (its code rc) left in the working row, into
// the record: it becomes the current row.
int32_t StoreRow(Drv_FCB* fcb, int32_t row_id, int32_t rc) {
  if (rc == 0) {
    mem_working_row(fcb)->StoreToRecord(fcb, true);
    fcb->current_row = row_id;
    fcb->omit_memos = 0;
  }
  return rc == ERR_ENTRY_NOT_FOUND ? ERR_RECORD_NOT_FOUND : rc;
}

// The key read: the row of the entry in the key's working value.
int32_t KeyRead(Drv_FCB* fcb, Drv_KCB* key, int32_t rc) {
  if (rc == 0) {
    IMemKeyValue* wv = mem_working_value(key);
    rc = mem_read_row(fcb, wv->RowId());
    if (rc == 0) key->sequence = static_cast<uint32_t>(wv->Number());
  }
  return rc == ERR_ENTRY_NOT_FOUND ? ERR_RECORD_NOT_FOUND : rc;
}

uint32_t ReadPosition(const char* pos) {
  uint32_t v;
  memcpy(&v, pos, sizeof v);  // little-endian on every target
  return v;
}

}  // namespace

int32_t mem_set_file(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = nullptr;
  fcb->start_position = 0;
  return 0;
}

int32_t mem_set_file_by_key(Drv_FCB* fcb, Drv_KCB* key, FileKey* fk) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->set_key = fk;
  fcb->current_key = key;
  fcb->start_position = 0;
  return 0;
}

int32_t mem_set_file_from_row(Drv_FCB* fcb, int32_t row_id) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = nullptr;
  fcb->set_argument = row_id;
  fcb->start_position = row_id;
  return 0;
}

int32_t mem_set_key(Drv_FCB* fcb, Drv_KCB* key) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = key;
  fcb->start_position = 0;
  return 0;
}

int32_t mem_set_key_by_value(Drv_FCB* fcb, Drv_KCB* key) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = key;
  fcb->start_position = 0;
  return 0;
}

int32_t mem_set_key_from_entry(Drv_FCB* fcb, Drv_KCB* key, int32_t entry) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = key;
  fcb->set_argument = entry;
  fcb->start_position = entry;
  return 0;
}

int32_t mem_set_key_by_value_row(Drv_FCB* fcb, Drv_KCB* key, int32_t row_id) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = key;
  fcb->set_argument = row_id;
  fcb->start_position = row_id;
  return 0;
}

int32_t mem_reset_file(Drv_FCB* fcb, const char* pos, int32_t len) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = nullptr;
  if (!KeepResetPosition(fcb, pos, len)) return ERR_NO_MEMORY;
  if (len < kFilePositionSize) return ERR_RECORD_NOT_FOUND;
  fcb->start_position = static_cast<int32_t>(ReadPosition(pos));
  return 0;
}

int32_t mem_reset_key(Drv_FCB* fcb, Drv_KCB* key, const char* pos, int32_t len) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->current_key = key;
  if (!KeepResetPosition(fcb, pos, len)) return ERR_NO_MEMORY;
  if (!HasIndex(key)) return ERR_NOT_SUPPORTED;
  IMemKeyValue* cursor = mem_cursor_value(key);
  if (len < 0 || static_cast<uint32_t>(len) < cursor->Size()) return ERR_RECORD_NOT_FOUND;
  cursor->SetBuffer(pos);
  return 0;
}

int32_t mem_skip(Drv_FCB* fcb, int32_t count) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->pending_skip = count;
  // A SKIP between a SET or RESET and the NEXT that positions must not
  // take the SET's place as the operation that armed the cursor: leave the
  // record of the last operation as it is for this call.
  if (IsPositioning(fcb->last_op)) fcb->behaviour &= ~BEHAVE_RECORD_LAST;
  return 0;
}

int32_t mem_omit_memos(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  fcb->omit_memos = 1;
  return 0;
}

int32_t mem_read_next(Drv_FCB* fcb, bool forward) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  const int32_t skip = fcb->pending_skip;
  // The skip steps go with the reading direction for a positive count and
  // against it for a negative one.
  const bool skip_forward = forward ? skip >= 0 : skip <= 0;
  uint32_t n = skip < 0 ? 0u - static_cast<uint32_t>(skip) : static_cast<uint32_t>(skip);
  // Only the first step positions; the others step on from where it left
  // the cursor.
  int32_t positioning = IsPositioning(fcb->last_op) ? fcb->last_op : 0;
  int32_t rc = 0;
  if (n > 0) {
    rc = OneStep(fcb, positioning, skip_forward, false);
    positioning = 0;
    if (rc == 0 && n > 1) rc = SkipSteps(fcb, n - 1, skip_forward);
  }
  if (rc == 0) rc = OneStep(fcb, positioning, forward, true);
  fcb->pending_skip = 0;
  return rc == ERR_ENTRY_NOT_FOUND ? ERR_END_OF_ROWS : rc;
}

int32_t mem_read_row(Drv_FCB* fcb, int32_t row_id) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  return StoreRow(fcb, row_id, mem_table(fcb)->GetById(mem_working_row(fcb), row_id, true));
}

int32_t mem_get_by_row(Drv_FCB* fcb, int32_t row_id) {
  DCHECK_CONTENT_LOCK(fcb);
  return mem_read_row(fcb, row_id);
}

int32_t mem_get_by_position(Drv_FCB* fcb, const char* pos, int32_t len) {
  DCHECK_CONTENT_LOCK(fcb);
  if (len < kFilePositionSize) return ERR_RECORD_NOT_FOUND;
  return mem_read_row(fcb, static_cast<int32_t>(ReadPosition(pos)));
}

int32_t mem_get_by_key(Drv_FCB* fcb, Drv_KCB* key) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  if (!HasIndex(key)) return ERR_RECORD_NOT_FOUND;
  IMemIndex* index = mem_index(key);
  IMemKeyValue* wv = mem_working_value(key);
  // A unique key of one LONG field: the table maps that field's values to
  // its rows, so the row's lookup runs beside the key's instead of after
  // it (the two map slots, then the two leaves, each pair fetched at once:
  // two waits for memory where one after the other takes four).
  IMemTable* table = mem_table(fcb);
  const int32_t field = key->ncomponents == 1 && !(key->attributes & KEY_DUPLICATES)
                            ? mem_table_mapped_field(table, fcb, key->components[0].field)
                            : -1;
  if (field < 0) return KeyRead(fcb, key, index->FindRecord(wv, key, 0));
  const int32_t value = MemReadInt32(fcb->record + fcb->fields[field].offset);
  mem_table_prefetch_field(table, field, value, 0);
  mem_index_prefetch_value(index, value, 0);
  const bool mapped = mem_table_prefetch_field(table, field, value, 1);
  int32_t rc = index->FindRecord(wv, key, 0);
  if (rc != 0 || !mapped) return KeyRead(fcb, key, rc);
  const int32_t row_id = wv->RowId();
  rc = StoreRow(fcb, row_id,
                mem_table_get_by_field(table, mem_working_row(fcb), fcb, field, value, row_id, true));
  if (rc == 0) key->sequence = static_cast<uint32_t>(wv->Number());
  return rc;
}

int32_t mem_get_by_key_entry(Drv_FCB* fcb, Drv_KCB* key, int32_t entry) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  if (!HasIndex(key)) return ERR_RECORD_NOT_FOUND;
  return KeyRead(fcb, key, mem_index(key)->GetByNumber(mem_working_value(key), entry));
}

int32_t mem_get_by_key_position(Drv_FCB* fcb, Drv_KCB* key, const char* pos, int32_t len) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  if (!HasIndex(key)) return ERR_RECORD_NOT_FOUND;
  IMemKeyValue* cursor = mem_cursor_value(key);
  if (len < 0 || static_cast<uint32_t>(len) < cursor->Size()) return ERR_RECORD_NOT_FOUND;
  cursor->SetBuffer(pos);
  // A key position names its entry whole (number, row id, components):
  // while that entry is in the key it is found by its key value, O(log n);
  // the lookup by entry number (an index of the numbers, made O(n) the
  // first time) is left for a position whose entry changed or went.
  IMemKeyValue* wv = mem_working_value(key);
  const int32_t hint = key == fcb->current_key ? static_cast<int32_t>(fcb->seek_hint) : 0;
  if (!mem_cursor_reference_paths && mem_index_find_entry(mem_index(key), wv, cursor, hint) == 0 &&
      wv->Number() == cursor->Number())
    return KeyRead(fcb, key, 0);
  return mem_get_by_key_entry(fcb, key, cursor->Number());
}

int32_t mem_records(Drv_FCB* fcb, intptr_t* value) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  *value = mem_table(fcb)->Records();
  return 0;
}

int32_t mem_key_records(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  if (!HasIndex(key)) return ERR_NOT_SUPPORTED;
  *value = mem_index(key)->Records();
  return 0;
}

int32_t mem_pointer(Drv_FCB* fcb, intptr_t* value) {
  DCHECK_CONTENT_LOCK(fcb);
  *value = fcb->current_row;
  return 0;
}

int32_t mem_key_pointer(Drv_FCB* fcb, Drv_KCB* key, intptr_t* value) {
  DCHECK_CONTENT_LOCK(fcb);
  *value = static_cast<intptr_t>(key->sequence);
  return 0;
}

int32_t mem_key_number(Drv_FCB* fcb, intptr_t* value) {
  DCHECK_CONTENT_LOCK(fcb);
  Drv_KCB* key = fcb->current_key;
  if (key != nullptr && fcb->keys != nullptr && key >= fcb->keys && key < fcb->keys + fcb->nkeys) {
    *value = (key - fcb->keys) + 1;
  }
  return 0;
}

int32_t mem_records_exceed(Drv_FCB* fcb, uint32_t n, intptr_t* value) {
  DCHECK_CONTENT_LOCK(fcb);
  uint32_t records = 0;
  if (fcb->table != nullptr) records = static_cast<uint32_t>(mem_table(fcb)->Records());
  *value = records > n ? 1 : 0;
  return 0;
}

int32_t mem_position(Drv_FCB* fcb, char out[kFilePositionSize]) {
  DCHECK_CONTENT_LOCK(fcb);
  uint32_t id = static_cast<uint32_t>(fcb->current_row);
  memcpy(out, &id, sizeof id);
  return 0;
}

int32_t mem_key_position_of_read(Drv_FCB* fcb, Drv_KCB* key, const char** text, int32_t* len) {
  DCHECK_CONTENT_LOCK(fcb);
  if (fcb->table == nullptr || key != fcb->current_key || !HasIndex(key))
    return mem_key_position(fcb, key, text, len);
  IMemKeyValue* cursor = mem_cursor_value(key);
  *text = reinterpret_cast<const char*>(cursor->Buffer());
  *len = static_cast<int32_t>(cursor->Size());
  return 0;
}

int32_t mem_key_position(Drv_FCB* fcb, Drv_KCB* key, const char** text, int32_t* len) {
  DCHECK_CONTENT_LOCK(fcb);
  *text = "";
  *len = 0;
  if (fcb->table == nullptr) return ERR_NOT_OPEN;
  if (!HasIndex(key)) return ERR_NOT_SUPPORTED;
  IMemKeyValue* second = mem_cursor_value2(key);
  int32_t rc = FindCurrentEntry(fcb, key, second);
  *text = reinterpret_cast<const char*>(second->Buffer());
  *len = static_cast<int32_t>(second->Size());
  return rc == ERR_ENTRY_NOT_FOUND ? ERR_RECORD_NOT_FOUND : rc;
}
