#include "store/mem_table.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/errors.h"
#include "host/queue.h"
#include "host/result_codes.h"
#include "store/mem_memo_slot.h"

// What the layout check of a later opener compares, per field and memo.
struct MemTable::FieldCopy {
  uint8_t type;
  uint32_t elements;
  uint32_t size;
  uint32_t over;
  uint8_t places;
  char* picture;  // types 18-20: owned copy, may be null
  // The row's queue field number of a LONG field outside arrays and OVER
  // fields (one a place map may hold), else 0.
  int32_t queue_field;
};

struct MemTable::MemoCopy {
  uint32_t attributes;
  uint32_t size;
};

namespace {

bool HasPicture(uint8_t type) {
  return type == TYPE_STRING || type == TYPE_CSTRING || type == TYPE_PSTRING;
}
bool IsDecimal(uint8_t type) {
  return type == TYPE_DECIMAL || type == TYPE_PDECIMAL;
}

const char* PictureOrNull(const Drv_FLD& f) {
  return (f.picture != nullptr && f.picture[0] != '\0') ? f.picture : nullptr;
}

bool SamePicture(const char* a, const char* b) {
  return strcasecmp(a ? a : "", b ? b : "") == 0;
}

}  // namespace

int32_t NewMemTable(const Drv_FCB* fcb, IMemTable** out) {
  int32_t rc = 0;
  MemTable* t = MemTable::Make(fcb, &rc);
  *out = t;
  return t ? 0 : rc;
}

MemTable* MemTable::Make(const Drv_FCB* fcb, int32_t* rc) {
  auto* t = new (std::nothrow) MemTable();
  if (t == nullptr) {
    *rc = ERR_NO_MEMORY;
    return nullptr;
  }
  t->nfields_ = fcb->nfields;
  t->nkeys_ = fcb->nkeys;
  t->nmemos_ = fcb->nmemos;
  bool ok = true;
  if (t->nfields_) {
    t->fields_ = static_cast<FieldCopy*>(calloc(t->nfields_, sizeof(FieldCopy)));
    ok = t->fields_ != nullptr;
    for (uint32_t i = 0; ok && i < t->nfields_; i++) {
      const Drv_FLD& f = fcb->fields[i];
      FieldCopy& c = t->fields_[i];
      c.type = f.type;
      c.elements = f.elements;
      c.size = f.size;
      c.over = f.over;
      c.places = IsDecimal(f.type) ? f.u.dec.places : 0;
      if (HasPicture(f.type) && f.picture != nullptr) {
        c.picture = strdup(f.picture);
        ok = c.picture != nullptr;
      }
    }
  }
  if (ok && t->nmemos_) {
    t->memos_ = static_cast<MemoCopy*>(calloc(t->nmemos_, sizeof(MemoCopy)));
    ok = t->memos_ != nullptr;
    for (uint32_t i = 0; ok && i < t->nmemos_; i++) {
      t->memos_[i].attributes = fcb->memos[i].attributes;
      t->memos_[i].size = fcb->memos[i].size;
    }
  }
  uint64_t expected = 4ull + fcb->record_len + fcb->nfields + uint64_t{kMemoSlotSize} * fcb->nmemos;
  if (ok && expected > 0x7FFFFFFFull) {
    t->Release();
    *rc = DFSetFileerror(STRUCT_MISMATCH, "SIZE", nullptr);
    return nullptr;
  }
  // The declared fields normally describe exactly the record. When they do
  // not (a gap at the end, a type the description cannot size), the row is
  // described with the record as one fixed string: the table never looks
  // at record fields, only the row length and the hidden fields count.
  if (ok) {
    ok = t->describe(fcb, false);
    if (ok && t->row_length_ != expected) {
      t->restartDescription();
      // One plain string: no record field is a queue field of its own.
      for (uint32_t i = 0; i < t->nfields_; i++) t->fields_[i].queue_field = 0;
      ok = t->describe(fcb, true);
    }
    ok = ok && t->row_length_ == expected;
  }
  if (!ok) {
    t->Release();
    *rc = ERR_NO_MEMORY;
    return nullptr;
  }
  return t;
}

bool MemTable::describe(const Drv_FCB* fcb, bool plain) {
  if (plain) {
    builder_->AddField(TYPE_STRING, fcb->record_len, nullptr, 0, nullptr, 0);
  } else {
    uint32_t i = 0;
    described_ = 1;  // the row id
    while (i < fcb->nfields) i += describeEntry(fcb->fields, i, fcb->nfields, false);
  }
  builder_->AddField(TYPE_STRING, fcb->nfields, nullptr, 0, nullptr, 0);
  builder_->AddField(TYPE_STRING, kMemoSlotSize * fcb->nmemos, nullptr, 0, nullptr, 0);
  return finishDescription();
}

// Describes entry i (and, for a group, its members); returns the number of
// entries consumed. end bounds the walk so a bad member count cannot run
// past the array.
uint32_t MemTable::describeEntry(const Drv_FLD* fields, uint32_t i, uint32_t end,
                                 bool repeated) {
  const Drv_FLD& f = fields[i];
  // A field in an array or over another one shares its bytes' meaning
  // with others: no place map for it.
  repeated = repeated || f.elements > 1 || f.over != 0;
  if (f.elements > 1) builder_->AddArray(f.elements);
  if (f.type == TYPE_GROUP) {
    if (f.over) builder_->OverField(f.over);
    builder_->StartGroup(f.name, nullptr);
    uint32_t members = f.members;
    if (members > end - i - 1) members = end - i - 1;
    uint32_t j = i + 1;
    while (j < i + 1 + members) j += describeEntry(fields, j, i + 1 + members, repeated);
    builder_->EndGroup();
    return members + 1;
  }
  if (f.over) builder_->OverField(f.over);
  if (HasPicture(f.type)) {
    builder_->AddField(f.type, f.u.element_size, f.name, 0, PictureOrNull(f), 0);
  } else if (IsDecimal(f.type)) {
    builder_->AddField(f.type, f.u.dec.element_bytes, f.name, 0, nullptr, f.u.dec.places);
  } else {
    builder_->AddSimple(f.type, f.name, nullptr);
  }
  // Every field but a group is a number field of the queue, counted from
  // the row id's 1.
  ++described_;
  if (!repeated && f.type == TYPE_LONG && f.size == 4)
    fields_[i].queue_field = static_cast<int32_t>(described_);
  return 1;
}

MemTable::~MemTable() {
  if (queue_ != nullptr) Free();
  if (fields_ != nullptr)
    for (uint32_t i = 0; i < nfields_; i++) free(fields_[i].picture);
  free(fields_);
  free(memos_);
}

bool MemTable::isBlob(uint32_t i) const {
  return (memos_[i].attributes & MEMO_BLOB) != 0;
}

void MemTable::releaseSlots() {
  uint8_t* slots = queue_buffer_ + slots_offset();
  for (uint32_t i = 0; i < nmemos_; i++) {
    MemReleaseSlotValue(isBlob(i), MemReadSlot(slots + i * kMemoSlotSize));
    MemWriteSlot(slots + i * kMemoSlotSize, 0);
  }
}

int32_t MemTable::compareCurrent(const uint8_t* image) {
  int32_t a = MemReadInt32(queue_buffer_), b = MemReadInt32(image);
  return (a > b) - (a < b);
}

int32_t MemTable::copyFromQueue(MemQueue* other) {
  if (int32_t rc = MemQueue::copyFromQueue(other); rc != 0) return rc;
  uint8_t* slots = queue_buffer_ + slots_offset();
  for (uint32_t i = 0; i < nmemos_; i++) {
    uintptr_t v = 0;
    int32_t rc =
        MemCopySlotValue(isBlob(i), memos_[i].size, MemReadSlot(slots + i * kMemoSlotSize), &v);
    if (rc != 0) {
      // Undo the copies made so far; the slots left are the other row's.
      for (uint32_t j = 0; j < nmemos_; j++) {
        if (j < i) MemReleaseSlotValue(isBlob(j), MemReadSlot(slots + j * kMemoSlotSize));
        MemWriteSlot(slots + j * kMemoSlotSize, 0);
      }
      return rc;
    }
    MemWriteSlot(slots + i * kMemoSlotSize, v);
  }
  return 0;
}

int32_t MemTable::copyIn(IMemRowImage* image) {
  if (int32_t rc = MemQueue::copyIn(image); rc != 0) return rc;
  if (nmemos_ == 0) return 0;
  auto* row = static_cast<MemRowBuffer*>(static_cast<IMemRowBuffer*>(image));
  uint8_t* slots = queue_buffer_ + slots_offset();
  // The row buffer's own slot bytes carry nothing: never store them.
  for (uint32_t i = 0; i < nmemos_; i++) MemWriteSlot(slots + i * kMemoSlotSize, 0);
  int32_t n = row->memo_count() < static_cast<int32_t>(nmemos_) ? row->memo_count()
                                                                : static_cast<int32_t>(nmemos_);
  for (int32_t i = 0; i < n; i++) {
    uintptr_t v = 0;
    if (row->holder(i)->newSlotValue(0, &v) != 0) {
      releaseSlots();
      return ERR_NO_MEMORY;
    }
    MemWriteSlot(slots + i * kMemoSlotSize, v);
  }
  return 0;
}

void MemTable::copyOut(IMemRowImage* image) {
  MemQueue::copyOut(image);
  if (!transferMemos_ || nmemos_ == 0) return;
  auto* row = static_cast<MemRowBuffer*>(static_cast<IMemRowBuffer*>(image));
  const uint8_t* slots = queue_buffer_ + slots_offset();
  int32_t n = row->memo_count() < static_cast<int32_t>(nmemos_) ? row->memo_count()
                                                                : static_cast<int32_t>(nmemos_);
  for (int32_t i = 0; i < n; i++)
    row->holder(i)->takeFromSlot(MemReadSlot(slots + i * kMemoSlotSize));
}

void MemTable::addCurrent() {
  MemQueue::addCurrent();
  // A row the queue did not take leaves the memo values in its slots to
  // nobody: let go of them (a failed queue call leaves the buffer as it was).
  if (Orv$ERRORCODE() != 0) releaseSlots();
}

int32_t MemTable::Add(IMemRowBuffer* row) {
  return addFromImage(row);
}

int32_t MemTable::Put(IMemRowBuffer* image) {
  auto* row = static_cast<MemRowBuffer*>(image);
  // Re-read the current row, so the old memo values are the stored ones.
  if (getCurrent() != 0) return putCurrent();  // no current row: the host's code
  int32_t rc = checkFits(row->Size());
  if (rc != 0) return rc;
  const int32_t id = MemReadInt32(queue_buffer_);
  if (nmemos_ == 0) {
    MemQueue::copyIn(row);
    MemWriteInt32(queue_buffer_, id);
    return putCurrent();
  }
  uint8_t* slots = queue_buffer_ + slots_offset();
  uintptr_t small_old[8], small_new[8];
  uintptr_t* old_v = nmemos_ <= 8 ? small_old : new (std::nothrow) uintptr_t[nmemos_];
  uintptr_t* new_v = nmemos_ <= 8 ? small_new : new (std::nothrow) uintptr_t[nmemos_];
  auto done = [&](int32_t code) {
    if (old_v != small_old) delete[] old_v;
    if (new_v != small_new) delete[] new_v;
    return code;
  };
  if (old_v == nullptr || new_v == nullptr) return done(ERR_NO_MEMORY);
  for (uint32_t i = 0; i < nmemos_; i++) old_v[i] = MemReadSlot(slots + i * kMemoSlotSize);
  // Make every new value first; nothing stored changes until all exist.
  for (uint32_t i = 0; i < nmemos_; i++) {
    new_v[i] = 0;
    if (static_cast<int32_t>(i) >= row->memo_count()) continue;
    uintptr_t reuse = isBlob(i) ? 0 : old_v[i];
    if (row->holder(i)->newSlotValue(reuse, &new_v[i]) != 0) {
      for (uint32_t j = 0; j < i; j++)
        if (new_v[j] != old_v[j] || isBlob(j)) MemReleaseSlotValue(isBlob(j), new_v[j]);
      return done(ERR_NO_MEMORY);
    }
  }
  // Record and NULL flags; never more than the row buffer holds.
  memcpy(queue_buffer_, row->Buffer(), row->Size() < slots_offset() ? row->Size() : slots_offset());
  MemWriteInt32(queue_buffer_, id);  // row ids never change
  for (uint32_t i = 0; i < nmemos_; i++) MemWriteSlot(slots + i * kMemoSlotSize, new_v[i]);
  rc = putCurrent();
  for (uint32_t i = 0; i < nmemos_; i++) {
    // A MEMO block written in place stays the row's. A BLOB value always
    // came with a count of its own, also when it is the value the row
    // already held: one of the two counts goes.
    if (new_v[i] == old_v[i] && !isBlob(i)) continue;
    // After the put the row holds the new values; else it still holds the old.
    MemReleaseSlotValue(isBlob(i), rc == 0 ? old_v[i] : new_v[i]);
  }
  return done(rc);
}

int32_t MemTable::DeleteCurrent() {
  // Without memos there is nothing to release: the queue deletes its
  // current row (or answers that there is none) without the position.
  if (nmemos_ == 0) return MemQueue::deleteCurrent();
  if (getCurrent() != 0) return MemQueue::deleteCurrent();  // the host's code
  uintptr_t small[8];
  uintptr_t* v = nmemos_ <= 8 ? small : new (std::nothrow) uintptr_t[nmemos_];
  if (v == nullptr) return ERR_NO_MEMORY;
  const uint8_t* slots = queue_buffer_ + slots_offset();
  for (uint32_t i = 0; i < nmemos_; i++) v[i] = MemReadSlot(slots + i * kMemoSlotSize);
  const int32_t rc = MemQueue::deleteCurrent();
  // The values go only with the row: a failed delete keeps both.
  if (rc == 0)
    for (uint32_t i = 0; i < nmemos_; i++) MemReleaseSlotValue(isBlob(i), v[i]);
  if (v != small) delete[] v;
  return rc;
}

int32_t MemTable::Free() {
  int32_t first_error = 0;
  if (nmemos_ != 0) {
    // One pass over the rows releases their memo values; the queue then
    // drops all rows at once.
    const int32_t n = records();
    for (int32_t p = 1; p <= n; p++) {
      int32_t rc = getAt(p);
      if (rc != 0) {
        if (first_error == 0) first_error = rc;
        continue;
      }
      releaseSlots();
    }
  }
  int32_t rc = MemQueue::freeAll();
  return first_error ? first_error : rc;
}

int32_t MemTable::Step(IMemRowBuffer* row, int32_t position, int32_t row_id, bool transfer,
                       bool forward) {
  transferMemos_ = transfer;
  uint8_t expected[4];
  MemWriteInt32(expected, row_id);
  // Row ids are unique: a row at position with this id is the one.
  int32_t rc;
  if (stepExact(row, position, expected, sizeof expected, forward, &rc)) return rc;
  return stepFrom(row, position, expected, forward);
}

int32_t MemTable::Locate(IMemRowBuffer* row, int32_t row_id, bool forward, bool transfer) {
  transferMemos_ = transfer;
  return locateNumber(row, row_id, forward);
}

int32_t MemTable::GetById(IMemRowBuffer* row, int32_t row_id, bool transfer) {
  transferMemos_ = transfer;
  return readByNumber(row, row_id);
}

int32_t MemTable::queue_field(uint32_t i) const {
  return fields_[i].queue_field;
}

int32_t MemTable::MappedField(const Drv_FCB* fcb, const Drv_FLD* field) const {
  const auto at = reinterpret_cast<uintptr_t>(field);
  const auto first = reinterpret_cast<uintptr_t>(fcb->fields);
  if (at < first || fcb->nfields != nfields_) return -1;
  const uintptr_t i = (at - first) / sizeof(Drv_FLD);
  if (i >= nfields_ || fcb->fields + i != field || fields_[i].queue_field == 0) return -1;
  if (uint64_t{field->offset} + 4 > fcb->record_len) return -1;
  return static_cast<int32_t>(i);
}

bool MemTable::PrefetchField(int32_t i, int32_t value, int32_t stage) {
  const int32_t qf = fields_[i].queue_field;
  if (Orv$PREFETCHqueuekey(queue_, qf, value, stage)) return true;
  // The first read by this field makes its map (O(n) once; where the
  // values do not allow one, the queue remembers that and when to try
  // again, so this costs O(1) afterwards).
  if (stage == 1) Orv$MAPqueuekey(queue_, qf);
  return false;
}

int32_t MemTable::GetByField(IMemRowBuffer* row, int32_t i, uint32_t offset, int32_t value,
                             int32_t row_id, bool transfer) {
  MemWriteInt32(queue_buffer_ + 4 + offset, value);
  Orv$GETqueuekey(queue_, fields_[i].queue_field, 0);
  if (Orv$ERRORCODE() != 0 || MemReadInt32(queue_buffer_) != row_id) {
    // Not the row the key names (a table the keys do not match yet):
    // the row by its id, as always.
    Orv$clearerror();
    return GetById(row, row_id, transfer);
  }
  transferMemos_ = transfer;
  copyOut(row);
  return 0;
}

int32_t mem_table_mapped_field(IMemTable* table, const Drv_FCB* fcb, const Drv_FLD* field) {
  return static_cast<MemTable*>(table)->MappedField(fcb, field);
}

bool mem_table_prefetch_field(IMemTable* table, int32_t field, int32_t value, int32_t stage) {
  return static_cast<MemTable*>(table)->PrefetchField(field, value, stage);
}

int32_t mem_table_get_by_field(IMemTable* table, IMemRowBuffer* row, const Drv_FCB* fcb,
                               int32_t field, int32_t value, int32_t row_id, bool transfer) {
  return static_cast<MemTable*>(table)->GetByField(row, field, fcb->fields[field].offset, value,
                                                   row_id, transfer);
}

int32_t MemTable::ReadAt(IMemRowBuffer* row, int32_t position, bool transfer) {
  transferMemos_ = transfer;
  int32_t rc = getAt(position);
  if (rc == 0) copyOut(row);
  return rc;
}

int32_t mem_table_read_at(IMemTable* table, IMemRowBuffer* row, int32_t position, bool transfer) {
  return static_cast<MemTable*>(table)->ReadAt(row, position, transfer);
}

int32_t MemTable::CheckLayout(const Drv_FCB* fcb) {
  if (fcb->nfields != nfields_) return DFSetFileerror(STRUCT_MISMATCH, "FIELDS", nullptr);
  if (fcb->nmemos != nmemos_) return DFSetFileerror(STRUCT_MISMATCH, "MEMOS", nullptr);
  if (fcb->nkeys != nkeys_) return DFSetFileerror(STRUCT_MISMATCH, "KEYS", nullptr);
  for (uint32_t i = 0; i < nfields_; i++) {
    const Drv_FLD& f = fcb->fields[i];
    const FieldCopy& c = fields_[i];
    const char* word = nullptr;
    if (f.type != c.type)
      word = "TYPE";
    else if (f.elements != c.elements)
      word = "DIM";
    else if (f.size != c.size)
      word = "SIZE";
    else if (f.over != c.over)
      word = "OVER";
    else if (IsDecimal(f.type) && f.u.dec.places != c.places)
      word = "PLACES";
    else if (HasPicture(f.type) && !SamePicture(f.picture, c.picture))
      word = "PICTURE";
    if (word != nullptr) return DFSetFielderror(&f, STRUCT_MISMATCH, word, nullptr);
  }
  for (uint32_t i = 0; i < nmemos_; i++) {
    const Drv_MCB& m = fcb->memos[i];
    if (m.attributes != memos_[i].attributes)
      return DFSetMemoerror(&m, STRUCT_MISMATCH, (m.attributes & MEMO_BLOB) ? "TYPE" : "BINARY",
                            nullptr);
    if (m.size != memos_[i].size) return DFSetMemoerror(&m, STRUCT_MISMATCH, "SIZE", nullptr);
  }
  return 0;
}

int32_t MemTable::CopyAllTo(IMemTable* other_if) {
  auto* other = static_cast<MemTable*>(other_if);
  if (other == this || other->row_length_ != row_length_ || other->nmemos_ != nmemos_)
    return ERR_STRUCTURE;
  // A row that cannot be read or added ends the copy with its error: a
  // copy missing rows must not pass for a whole one.
  const int32_t n = records();
  for (int32_t p = 1; p <= n; p++) {
    int32_t rc = getAt(p);
    if (rc != 0) return rc;
    rc = other->copyFromQueue(this);
    if (rc != 0) return rc;
    other->addCurrent();
    rc = Orv$ERRORCODE();
    if (rc != 0) return rc;
    // Ids stay unique in the target: its counter moves past every id copied.
    other->noteNumber(MemReadInt32(other->queue_buffer_));
  }
  return 0;
}

IMemRowBuffer* MemTable::NewRowBuffer(const Drv_FCB* fcb) {
  return MemRowBuffer::Make(fcb);
}

bool MemTable::Verify() {
  if (!Orv$VERIFYqueue(queue_)) return false;
  const int32_t n = records();
  int32_t last = 0;
  for (int32_t p = 1; p <= n; p++) {
    if (getAt(p) != 0) return false;
    int32_t id = MemReadInt32(queue_buffer_);
    if (id <= last || id > rowNumber()) return false;
    last = id;
  }
  return true;
}
