#include "snapshot/mem_cursor_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "files/write_objects.h"
#include "host/result_codes.h"

namespace {

// Index of key among fcb's keys, -1 for none or a key of another block.
int64_t IndexOf(const Drv_FCB* fcb, const Drv_KCB* key) {
  if (key == nullptr || fcb->keys == nullptr) return -1;
  if (key < fcb->keys || key >= fcb->keys + fcb->nkeys) return -1;
  return key - fcb->keys;
}

Drv_KCB* KeyAt(Drv_FCB* fcb, int64_t index) {
  if (index < 0 || fcb->keys == nullptr || index >= static_cast<int64_t>(fcb->nkeys)) {
    return nullptr;
  }
  return &fcb->keys[index];
}

bool SavePosition(const char* p, uint32_t len, MemSavedPosition* out) {
  out->present = p != nullptr;
  return out->text.Assign(p, static_cast<int32_t>(len));
}

// Puts a saved position text back into a Drv_FCB buffer: freed when it did
// not exist, else made anew when the length differs. False when memory ran
// out (the buffer is then left as it was).
bool RestorePosition(const MemSavedPosition& saved, char** buffer, uint32_t* len) {
  if (!saved.present) {
    free(*buffer);
    *buffer = nullptr;
    *len = 0;
    return true;
  }
  const int32_t n = saved.text.size();
  if (*buffer == nullptr || *len != static_cast<uint32_t>(n)) {
    char* fresh = static_cast<char*>(malloc(n > 0 ? n : 1));
    if (fresh == nullptr) return false;
    free(*buffer);
    *buffer = fresh;
    *len = static_cast<uint32_t>(n);
  }
  if (n > 0) memcpy(*buffer, saved.text.data(), n);
  return true;
}

}  // namespace

int32_t MemCursorRecord::Save(const Drv_FCB* fcb) {
  last_op_ = fcb->last_op;
  last_result_ = fcb->last_result;
  last_positioning_op_ = fcb->last_positioning_op;
  current_key_ = IndexOf(fcb, fcb->current_key);
  duplicate_key_ = IndexOf(fcb, fcb->duplicate_key);
  set_key_ = fcb->set_key;
  set_argument_ = fcb->set_argument;
  hold_argument_ = fcb->host_value92;
  start_position_ = fcb->start_position;
  seek_hint_ = fcb->seek_hint;
  current_row_ = fcb->current_row;
  pending_skip_ = fcb->pending_skip;
  omit_memos_ = fcb->omit_memos;
  state_bits_ = fcb->state & kRestoredStateBits;
  bool ok = SavePosition(fcb->reset_pos, fcb->reset_pos_len, &reset_pos_);
  ok = SavePosition(fcb->saved_pos, fcb->saved_pos_len, &saved_pos_) && ok;
  ok = SavePosition(fcb->restored_pos, fcb->restored_pos_len, &restored_pos_) && ok;
  nkeys_ = 0;
  keys_.reset();
  if (fcb->keys != nullptr && fcb->nkeys > 0) {
    keys_.reset(new (std::nothrow) MemKeyCursor[fcb->nkeys]);
    if (!keys_) return ERR_NO_MEMORY;
    nkeys_ = fcb->nkeys;
    for (uint32_t i = 0; i < nkeys_; ++i) {
      const Drv_KCB& k = fcb->keys[i];
      MemKeyCursor& out = keys_[i];
      out.sequence = k.sequence;
      IMemKeyValue* cursor = mem_cursor_value(&k);
      IMemKeyValue* second = mem_cursor_value2(&k);
      out.has_value = cursor != nullptr && second != nullptr;
      if (out.has_value) {
        ok = out.value.Assign(reinterpret_cast<const char*>(cursor->Buffer()),
                              static_cast<int32_t>(cursor->Size())) &&
             ok;
        ok = out.value2.Assign(reinterpret_cast<const char*>(second->Buffer()),
                               static_cast<int32_t>(second->Size())) &&
             ok;
      }
    }
  }
  return ok ? 0 : ERR_NO_MEMORY;
}

// A saved position text back into one of the Drv_FCB's buffers. The
// Drv_FCB is packed: its fields may lie unaligned, so they are copied in
// and out as bytes rather than loaded through the member pointers.
static bool RestorePositionOf(const MemSavedPosition& saved, Drv_FCB* fcb, char* Drv_FCB::*field,
                              uint32_t Drv_FCB::*field_len) {
  void* at = &(fcb->*field);
  void* len_at = &(fcb->*field_len);
  char* buffer;
  uint32_t len;
  memcpy(&buffer, at, sizeof buffer);
  memcpy(&len, len_at, sizeof len);
  const bool done = RestorePosition(saved, &buffer, &len);
  memcpy(at, &buffer, sizeof buffer);
  memcpy(len_at, &len, sizeof len);
  return done;
}

int32_t MemCursorRecord::Restore(Drv_FCB* fcb) const {
  fcb->last_op = last_op_;
  fcb->last_result = last_result_;
  fcb->last_positioning_op = last_positioning_op_;
  fcb->current_key = KeyAt(fcb, current_key_);
  fcb->duplicate_key = KeyAt(fcb, duplicate_key_);
  fcb->set_key = set_key_;
  fcb->set_argument = set_argument_;
  fcb->host_value92 = hold_argument_;
  fcb->start_position = start_position_;
  fcb->seek_hint = seek_hint_;
  fcb->current_row = current_row_;
  fcb->pending_skip = pending_skip_;
  fcb->omit_memos = omit_memos_;
  fcb->state = (fcb->state & ~kRestoredStateBits) | state_bits_;
  bool ok = RestorePositionOf(reset_pos_, fcb, &Drv_FCB::reset_pos, &Drv_FCB::reset_pos_len);
  ok = RestorePositionOf(saved_pos_, fcb, &Drv_FCB::saved_pos, &Drv_FCB::saved_pos_len) && ok;
  ok = RestorePositionOf(restored_pos_, fcb, &Drv_FCB::restored_pos, &Drv_FCB::restored_pos_len) &&
       ok;
  for (uint32_t i = 0; i < nkeys_ && fcb->keys != nullptr && i < fcb->nkeys; ++i) {
    Drv_KCB& k = fcb->keys[i];
    const MemKeyCursor& saved = keys_[i];
    IMemKeyValue* cursor = mem_cursor_value(&k);
    IMemKeyValue* second = mem_cursor_value2(&k);
    // A key whose values were made anew since (a dynamic index built in
    // another order, a structure read again) keeps what it has now.
    const bool has_value = cursor != nullptr && second != nullptr;
    if (saved.has_value != has_value) continue;
    if (has_value) {
      if (cursor->Size() != static_cast<uint32_t>(saved.value.size()) ||
          second->Size() != static_cast<uint32_t>(saved.value2.size())) {
        continue;
      }
      cursor->SetBuffer(saved.value.data());
      second->SetBuffer(saved.value2.data());
    }
    k.sequence = saved.sequence;
  }
  return ok ? 0 : ERR_NO_MEMORY;
}
