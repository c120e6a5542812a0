// What the file statements do to a file's binding to its shared content.
#include "registry/content_ops.h"

#include <cstdlib>
#include <cstring>

#include "blob/mem_blob.h"
#include "host/result_codes.h"
#include "registry/content_lock.h"
#include "registry/mem_content.h"
#include "registry/mem_content_registry.h"
#include "registry/threaded_content_switch.h"
#include "store/mem_index.h"
#include "store/mem_row_image.h"
#include "store/mem_table.h"

namespace {

// Drops one reference of an interface kept in a (packed) record field;
// the caller stores the null it returns back into the field.
template <typename T>
void* ReleaseRef(void* ref) {
  if (ref != nullptr) static_cast<T*>(ref)->Release();
  return nullptr;
}

bool IsDynamicIndex(const Drv_KCB& kcb) {
  return (kcb.attributes & KEY_DYNAMIC) != 0;
}

IMemKeyValue* NewZeroedValue(IMemIndex* index, Drv_KCB* kcb) {
  IMemKeyValue* v = index->NewKeyValue(kcb);
  if (v != nullptr) memset(v->Buffer(), 0, v->Size());
  return v;
}

// After a successful attach: the file starts with a clean cursor and its
// own key values on the content's indexes.
int32_t SetUpFile(Drv_FCB* fcb) {
  MemContent* c = mem_content_of(fcb);
  fcb->current_row = 0;
  fcb->start_position = 0;
  if (fcb->null_flags != nullptr) memset(fcb->null_flags, 0, fcb->nfields);
  fcb->current_key = nullptr;
  fcb->pending_skip = 0;
  fcb->omit_memos = 0;
  free(fcb->restored_pos);
  fcb->restored_pos = nullptr;
  fcb->restored_pos_len = 0;
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    Drv_KCB* kcb = &fcb->keys[i];
    IMemIndex* index = c->index(i);
    if (index != nullptr) index->Link();
    kcb->index = index;
    kcb->sequence = 0;
    if (IsDynamicIndex(*kcb) || index == nullptr) continue;
    kcb->working_value = NewZeroedValue(index, kcb);
    kcb->old_value = NewZeroedValue(index, kcb);
    kcb->cursor_value = NewZeroedValue(index, kcb);
    kcb->cursor_value2 = NewZeroedValue(index, kcb);
    if (kcb->working_value == nullptr || kcb->old_value == nullptr ||
        kcb->cursor_value == nullptr || kcb->cursor_value2 == nullptr)
      return ERR_NO_MEMORY;
  }
  return 0;
}

// CREATE of an existing content: every row and key entry goes.
// REQUIRES: the content's lock is held.
int32_t EmptyContent(Drv_FCB* fcb) {
  DCHECK_CONTENT_LOCK(fcb);
  int32_t err = 0;
  for (uint32_t i = 0; i < fcb->nkeys; ++i) {
    IMemIndex* index = static_cast<IMemIndex*>(fcb->keys[i].index);
    if (index != nullptr) {
      int32_t e = index->Free();
      if (err == 0) err = e;
    }
  }
  int32_t e = static_cast<IMemTable*>(fcb->table)->Free();
  if (err == 0) err = e;
  fcb->current_row = 0;
  fcb->start_position = 0;
  return err;
}

}  // namespace

int32_t OpenContent(Drv_FCB* fcb, uint32_t mode) {
  if (fcb->content != nullptr) return ERR_FILE_IS_OPEN;
  MemContentRegistry* registry = nullptr;
  int32_t err = SelectRegistry(fcb, &registry);
  if (err != 0) return err;
  err = registry->Attach(fcb, false, mode, nullptr);
  if (err != 0) return err;
  // Stored once the binding exists: the binding itself keeps the mode it
  // counted, so a refused open never changes what a close uncounts.
  fcb->open_mode = mode;
  err = SetUpFile(fcb);
  if (err != 0) CloseContent(fcb);
  return err;
}

int32_t CreateContent(Drv_FCB* fcb) {
  if (fcb->content != nullptr) return ERR_FILE_IS_OPEN;
  MemContentRegistry* registry = nullptr;
  int32_t err = SelectRegistry(fcb, &registry);
  if (err != 0) return err;
  bool created = false;
  err = registry->Attach(fcb, true, kMemExclusiveMode, &created);
  if (err != 0) return err;
  fcb->open_mode = kMemExclusiveMode;
  MemContent* c = mem_content_of(fcb);
  c->Link();  // stays valid for the undo below, after the close
  err = SetUpFile(fcb);
  if (err == 0) {
    // Bound with a mode that denies others reading and writing, yet an
    // opener that asks for neither may join: empty under the content lock.
    MemContentLock lock(c);
    err = EmptyContent(fcb);
  }
  CloseContent(fcb);
  if (err != 0 && created) registry->Discard(c);
  c->Release();
  return err;
}

int32_t CloseContent(Drv_FCB* fcb) {
  fcb->table = ReleaseRef<IMemTable>(fcb->table);
  fcb->working_row = ReleaseRef<IMemRowBuffer>(fcb->working_row);
  fcb->old_row = ReleaseRef<IMemRowBuffer>(fcb->old_row);
  for (uint32_t i = 0; fcb->keys != nullptr && i < fcb->nkeys; ++i) {
    Drv_KCB* kcb = &fcb->keys[i];
    kcb->index = ReleaseRef<IMemIndex>(kcb->index);
    kcb->working_value = ReleaseRef<IMemKeyValue>(kcb->working_value);
    kcb->old_value = ReleaseRef<IMemKeyValue>(kcb->old_value);
    kcb->cursor_value = ReleaseRef<IMemKeyValue>(kcb->cursor_value);
    kcb->cursor_value2 = ReleaseRef<IMemKeyValue>(kcb->cursor_value2);
  }
  for (uint32_t i = 0; fcb->memos != nullptr && i < fcb->nmemos; ++i)
    fcb->memos[i].blob = ReleaseRef<IMemBlob>(fcb->memos[i].blob);
  MemContent* c = mem_content_of(fcb);
  if (c != nullptr) {
    c->Unbind(fcb);
    fcb->content = nullptr;
    // Inside a statement on this file the frame still holds the content's
    // lock and leaves it at its exit: the content must live until then.
    c->ReleaseLink();
  }
  return 0;
}

int32_t CopyContent(Drv_FCB* fcb, const char* new_name) {
  MemContentRegistry* registry = nullptr;
  int32_t err = SelectRegistry(fcb, &registry);
  if (err != 0) return err;
  return registry->Copy(fcb, new_name);
}

int32_t RenameContent(Drv_FCB* fcb, const char* new_name) {
  MemContentRegistry* registry = nullptr;
  int32_t err = SelectRegistry(fcb, &registry);
  if (err != 0) return err;
  return registry->Rename(fcb, new_name);
}

int32_t RemoveContent(Drv_FCB* fcb) {
  MemContentRegistry* registry = nullptr;
  int32_t err = SelectRegistry(fcb, &registry);
  if (err != 0) return err;
  return registry->Remove(fcb);
}

int32_t DropUnusedContent(Drv_FCB* fcb) {
  if ((fcb->attribute_bits & FCB_ATTR_THREAD) != 0) return 0;
  MemContentRegistry* registry = nullptr;
  if (SelectRegistry(fcb, &registry) == 0) registry->Remove(fcb);
  return 0;
}
