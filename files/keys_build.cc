// BUILD of keys and dynamic indexes.
#include "files/keys_build.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "files/write.h"
#include "files/write_objects.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "registry/content_lock.h"
#include "registry/content_ops.h"

namespace {

// Mode of BUILD's temporary open: read and write, denying both to others.

// Binds a closed file to its content for the length of one BUILD and lets
// it go again on every path, putting back what the open changed in the
// file (state bit 0, open mode). The content lock is entered here: the
// dispatcher found no content to lock when the call began.
class TemporaryOpen {
 public:
  explicit TemporaryOpen(Drv_FCB* fcb) : fcb_(fcb) {}
  ~TemporaryOpen() {
    if (!opened_) return;
    UnlockContent(fcb_, entered_);
    CloseContent(fcb_);
    fcb_->state = (fcb_->state & ~STATE_OPEN) | (saved_state_ & STATE_OPEN);
    fcb_->open_mode = saved_mode_;
  }
  TemporaryOpen(const TemporaryOpen&) = delete;
  TemporaryOpen& operator=(const TemporaryOpen&) = delete;

  // 0 when the file is bound (already, or now); else the open's error.
  int32_t Open() {
    if (fcb_->table != nullptr) return 0;
    saved_state_ = fcb_->state;
    saved_mode_ = fcb_->open_mode;
    int32_t rc = OpenContent(fcb_, kMemExclusiveMode);
    if (rc != 0) {
      fcb_->open_mode = saved_mode_;
      return rc;
    }
    opened_ = true;
    fcb_->state |= STATE_OPEN;
    entered_ = LockContent(fcb_);
    return 0;
  }

 private:
  Drv_FCB* fcb_;
  bool opened_ = false;
  MemContent* entered_ = nullptr;
  uint32_t saved_state_ = 0;
  uint32_t saved_mode_ = 0;
};

// BUILD reads every row through the program's record buffer (key values
// are built from it); the caller's record and NULL flags are put back
// afterwards, so that the current row id still names the row the buffer
// holds and a later PUT writes what the program had.
class RecordKeeper {
 public:
  explicit RecordKeeper(Drv_FCB* fcb) : fcb_(fcb) {
    record_len_ = fcb->record != nullptr ? fcb->record_len : 0;
    flags_len_ = fcb->null_flags != nullptr ? fcb->nfields : 0;
    record_ = record_len_ ? static_cast<uint8_t*>(malloc(record_len_)) : nullptr;
    flags_ = flags_len_ ? static_cast<uint8_t*>(malloc(flags_len_)) : nullptr;
    ok_ = (record_len_ == 0 || record_ != nullptr) && (flags_len_ == 0 || flags_ != nullptr);
    if (!ok_) return;
    if (record_len_) memcpy(record_, fcb->record, record_len_);
    if (flags_len_) memcpy(flags_, fcb->null_flags, flags_len_);
  }
  ~RecordKeeper() {
    if (ok_ && record_len_) memcpy(fcb_->record, record_, record_len_);
    if (ok_ && flags_len_) memcpy(fcb_->null_flags, flags_, flags_len_);
    free(record_);
    free(flags_);
  }
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;

  // False when the copies could not be made (nothing is read then).
  bool ok() const { return ok_; }

 private:
  Drv_FCB* fcb_;
  uint8_t* record_ = nullptr;
  uint8_t* flags_ = nullptr;
  uint32_t record_len_ = 0;
  uint32_t flags_len_ = 0;
  bool ok_ = false;
};

// Fills target, an empty index made for the key as it is now, with one
// entry per row of the table, building each entry in wv. 40 when two rows
// share a value of a unique key (the key is recorded as the file's
// duplicate key). REQUIRES: the file is bound.
int32_t FillInto(Drv_FCB* fcb, Drv_KCB* key, IMemIndex* target, IMemKeyValue* wv) {
  DCHECK(fcb->table != nullptr);
  DCHECK_CONTENT_LOCK(fcb);
  IMemTable* table = mem_table(fcb);
  IMemRowBuffer* row = mem_working_row(fcb);
  RecordKeeper keep(fcb);
  if (!keep.ok()) return ERR_NO_MEMORY;
  const bool unique = !(key->attributes & KEY_DUPLICATES);
  // The first row; "not found" and "past the end" mean there is none.
  int32_t rc = table->Locate(row, 0, true, false);
  while (rc == 0) {
    const int32_t id = row->Number();
    const int32_t pos = table->Pointer();
    row->StoreToRecord(fcb, false);
    if (unique) {
      const int32_t found = target->FindRecord(wv, key, id);
      if (found == 0) {
        fcb->duplicate_key = key;
        rc = ERR_DUPLICATE_KEY;
        break;
      }
      if (found != ERR_ENTRY_NOT_FOUND && found != ERR_END_OF_ROWS) {
        rc = found;  // the search itself failed (memory)
        break;
      }
    }
    wv->BuildFromRecord(key, id);
    rc = target->Add(wv);
    if (rc != 0) break;
    rc = table->Step(row, pos, id, false, true);
  }
  if (rc == ERR_ENTRY_NOT_FOUND || rc == ERR_END_OF_ROWS) rc = 0;  // every row was read
  return rc;
}

// Rebuilds the key's index: the entries are built in a new index and take
// the old ones' place only when complete, so a BUILD that fails (memory,
// a duplicate) leaves the key as it was and a unique key keeps refusing
// the values it holds. REQUIRES: the file is bound.
int32_t RebuildIndex(Drv_FCB* fcb, Drv_KCB* key) {
  IMemIndex* index = mem_index(key);
  if (index == nullptr) return ERR_NOT_SUPPORTED;  // a dynamic index never built
  IMemIndex* fresh = nullptr;
  int32_t rc = NewMemIndex(key, &fresh);
  if (rc != 0 || fresh == nullptr) return rc != 0 ? rc : ERR_NO_MEMORY;
  rc = FillInto(fcb, key, fresh, mem_working_value(key));
  if (rc == 0) rc = mem_index_swap_entries(index, fresh);
  fresh->Release();  // with the old entries, or the incomplete new ones
  if (rc == 0) Orv$clearerror();
  return rc;
}

// One component of an order string.
struct OrderItem {
  Drv_FLD* field;
  uint32_t descending;
};

// Reads the whole (upper-cased) order string into items. 76 when an item
// names no field, an empty item included.
int32_t ParseOrder(const Drv_FCB* fcb, const char* order, std::vector<OrderItem>* items) try {
  std::string text(order);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  size_t begin = 0;
  for (;;) {
    size_t end = text.find(',', begin);
    std::string item =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    uint32_t descending = 0;
    size_t at = 0;
    if (!item.empty() && (item[0] == '+' || item[0] == '-')) {
      descending = item[0] == '-';
      at = 1;
    }
    const char* label = item.c_str() + at;
    Drv_FLD* found = nullptr;
    for (uint32_t i = 0; i < fcb->nfields && found == nullptr; ++i) {
      const char* l = fcb->fields[i].label;
      if (*label != '\0' && l != nullptr && strcmp(l, label) == 0) found = &fcb->fields[i];
    }
    if (found == nullptr) return ERR_BAD_ORDER;
    items->push_back(OrderItem{found, descending});
    if (end == std::string::npos) return 0;
    begin = end + 1;
  }
} catch (const std::bad_alloc&) {
  return ERR_NO_MEMORY;  // the key's components are as they were
}

// Releases a key's index and its four key values and clears the fields.
void ReleaseKeyObjects(Drv_KCB* key) {
  IMemKeyValue* values[] = {mem_working_value(key), mem_old_value(key), mem_cursor_value(key),
                            mem_cursor_value2(key)};
  for (IMemKeyValue* v : values)
    if (v != nullptr) v->Release();
  key->working_value = key->old_value = key->cursor_value = key->cursor_value2 = nullptr;
  if (key->index != nullptr) mem_index(key)->Release();
  key->index = nullptr;
}

// Makes a new index for the key with the components it has now, and its
// four key values, zeroed. False (nothing made) when memory ran out.
bool MakeKeyObjects(Drv_KCB* key, void** index_out, void* values_out[4]) {
  IMemIndex* index = nullptr;
  if (NewMemIndex(key, &index) != 0 || index == nullptr) return false;
  for (int i = 0; i < 4; ++i) {
    IMemKeyValue* v = index->NewKeyValue(key);
    if (v == nullptr) {
      for (int j = 0; j < i; ++j) static_cast<IMemKeyValue*>(values_out[j])->Release();
      index->Release();
      return false;
    }
    memset(v->Buffer(), 0, v->Size());
    values_out[i] = v;
  }
  *index_out = index;
  return true;
}

}  // namespace

int32_t mem_build_key(Drv_FCB* fcb, Drv_KCB* key) {
  DCHECK_CONTENT_LOCK(fcb);
  TemporaryOpen open(fcb);
  int32_t rc = open.Open();
  if (rc != 0) return rc;
  return RebuildIndex(fcb, key);
}

int32_t mem_build_keys(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  TemporaryOpen open(fcb);
  int32_t rc = open.Open();
  for (uint32_t i = 0; i < fcb->nkeys && rc == 0; ++i) {
    Drv_KCB* key = &fcb->keys[i];
    if (key->attributes & KEY_DYNAMIC) continue;
    rc = RebuildIndex(fcb, key);
  }
  return rc;
}

int32_t mem_build_index(Drv_FCB* fcb, Drv_KCB* key, const char* order) {
  DCHECK_CONTENT_LOCK(fcb);
  // Only a dynamic index takes a private index: replacing a shared one
  // would hide this file's writes from every other file.
  if (!(key->attributes & KEY_DYNAMIC)) return ERR_NOT_SUPPORTED;
  if (order == nullptr || *order == '\0') return ERR_BAD_ORDER;
  std::vector<OrderItem> items;
  int32_t rc = ParseOrder(fcb, order, &items);
  if (rc != 0) return rc;
  Drv_KCOMP* comps = static_cast<Drv_KCOMP*>(calloc(items.size(), sizeof(Drv_KCOMP)));
  if (comps == nullptr) return ERR_NO_MEMORY;
  for (size_t i = 0; i < items.size(); ++i) {
    comps[i].field = items[i].field;
    comps[i].descending = items[i].descending;
  }

  // A closed file is bound first: the open gives every key its objects,
  // and the new index must not be overwritten by it.
  TemporaryOpen open(fcb);
  rc = open.Open();
  if (rc != 0) {
    free(comps);
    return rc;
  }
  Drv_KCOMP* old_comps = key->components;
  const uint32_t old_count = key->ncomponents;
  key->components = comps;
  key->ncomponents = static_cast<uint32_t>(items.size());
  void* index = nullptr;
  void* values[4] = {};
  if (!MakeKeyObjects(key, &index, values)) {
    key->components = old_comps;
    key->ncomponents = old_count;
    free(comps);
    return ERR_NO_MEMORY;
  }
  // The new index is filled before it replaces the old one: a BUILD that
  // fails leaves the index, its values and components as they were.
  rc = FillInto(fcb, key, static_cast<IMemIndex*>(index), static_cast<IMemKeyValue*>(values[0]));
  if (rc != 0) {
    for (void* v : values) static_cast<IMemKeyValue*>(v)->Release();
    static_cast<IMemIndex*>(index)->Release();
    key->components = old_comps;
    key->ncomponents = old_count;
    free(comps);
    return rc;
  }
  ReleaseKeyObjects(key);
  free(old_comps);
  key->index = index;
  key->working_value = values[0];
  key->old_value = values[1];
  key->cursor_value = values[2];
  key->cursor_value2 = values[3];
  key->sequence = 0;
  Orv$clearerror();
  return 0;
}
