/*
 * Builds a content from the layout of the file that makes it, and decides which other files may
 * bind to it. Join compares layouts first and then meets Bind in AddBinding, which tests, records
 * and counts in one hold of bind_mu_; Unbind reverses that under the same lock. The binding list
 * and the share counts therefore agree whenever bind_mu_ is free, which Verify tests by
 * recounting. Row and key data fall under the content lock instead.
 */
#include "registry/mem_content.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/dcheck.h"
#include "host/errors.h"
#include "host/result_codes.h"
#include "store/mem_index.h"
#include "store/mem_table.h"

namespace {

bool IsDynamicIndex(const Drv_KCB& kcb) {
  return (kcb.attributes & KEY_DYNAMIC) != 0;
}

}  // namespace

// Access (OPEN_ACCESS) against denials, then denial (OPEN_SHARING)
// against accesses. OPEN_DENY_NONE and any other bits deny nothing.
bool MemShareCounts::Conflicts(uint32_t mode) const {
  // One holder with mode 0x12 makes all four counts 1, so a reader with mode 0x00 is refused on
  // deny_read. Mode 0x43 matches no case in either switch and gets through.
  switch (mode & OPEN_ACCESS) {
    case OPEN_READ:
      if (deny_read > 0) return true;
      break;
    case OPEN_WRITE:
      if (deny_write > 0) return true;
      break;
    case OPEN_READ_WRITE:
      if (deny_read > 0 || deny_write > 0) return true;
      break;
    default:
      break;
  }
  switch (mode & OPEN_SHARING) {
    case OPEN_DENY_READ:
      return readers > 0;
    case OPEN_DENY_WRITE:
      return writers > 0;
    case OPEN_DENY_ALL:
      return readers > 0 || writers > 0;
    default:
      return false;
  }
}

// Takes the same cases for +1 and -1, so counting a mode and uncounting it cancel out. Mode 0x22
// touches deny_write, readers and writers.
void MemShareCounts::Count(uint32_t mode, int32_t delta) {
  switch (mode & OPEN_SHARING) {
    case OPEN_DENY_READ:
      deny_read += delta;
      break;
    case OPEN_DENY_WRITE:
      deny_write += delta;
      break;
    case OPEN_DENY_ALL:
      deny_read += delta;
      deny_write += delta;
      break;
    default:
      break;
  }
  switch (mode & OPEN_ACCESS) {
    case OPEN_READ:
      readers += delta;
      break;
    case OPEN_WRITE:
      writers += delta;
      break;
    case OPEN_READ_WRITE:
      readers += delta;
      writers += delta;
      break;
    default:
      break;
  }
}

MemContent* MemContent::Make(Drv_FCB* fcb, const char* name, int32_t* err) {
  *err = ERR_NO_MEMORY;
  MemContent* c = new (std::nothrow) MemContent();
  if (c == nullptr) return nullptr;
  // From here the content's destructor releases whatever was made.
  c->name_ = strdup(name != nullptr ? name : (fcb->name != nullptr ? fcb->name : ""));
  int32_t rc = c->name_ != nullptr ? NewMemTable(fcb, &c->table_) : ERR_NO_MEMORY;
  if (rc == 0 && fcb->nkeys > 0) {
    // Zeroed, so a slot not made yet, or skipped for a dynamic key, reads as null and the
    // destructor passes over it.
    c->indexes_ = static_cast<IMemIndex**>(calloc(fcb->nkeys, sizeof(IMemIndex*)));
    if (c->indexes_ == nullptr)
      rc = ERR_NO_MEMORY;
    else
      c->key_count_ = fcb->nkeys;
    for (uint32_t i = 0; rc == 0 && i < fcb->nkeys; ++i) {
      if (IsDynamicIndex(fcb->keys[i])) continue;  // built per file from an order
      rc = NewMemIndex(&fcb->keys[i], &c->indexes_[i]);
    }
  }
  if (rc != 0) {
    c->Release();
    *err = rc;
    return nullptr;
  }
  *err = 0;
  return c;
}

MemContent::~MemContent() {
  for (uint32_t i = 0; i < key_count_; ++i)
    if (indexes_[i] != nullptr) indexes_[i]->Release();
  free(indexes_);
  if (table_ != nullptr) table_->Release();
  free(name_);
}

bool MemContent::SetName(const char* name) {
  // Copied before the old name is freed, so passing the content's own name() works too.
  char* copy = strdup(name);
  if (copy == nullptr) return false;
  free(name_);
  name_ = copy;
  return true;
}

int32_t MemContent::CheckLayout(Drv_FCB* fcb) const {
  int32_t err = table_->CheckLayout(fcb);
  if (err != 0) return err;
  // The table check has compared the key counts.
  for (uint32_t i = 0; i < fcb->nkeys && i < key_count_; ++i) {
    Drv_KCB* kcb = &fcb->keys[i];
    IMemIndex* index = indexes_[i];
    if (index == nullptr) {
      // The maker's key here was a dynamic index: it matches only a key
      // that gets its components from an order too (whatever components
      // an earlier BUILD of that order gave it).
      if (!IsDynamicIndex(*kcb)) return DFSetKeyerror(kcb, STRUCT_MISMATCH, "COMPONENTS", nullptr);
      continue;
    }
    if (IsDynamicIndex(*kcb)) return DFSetKeyerror(kcb, STRUCT_MISMATCH, "COMPONENTS", nullptr);
    err = index->CheckLayout(kcb);
    if (err != 0) return err;
  }
  return 0;
}

int32_t MemContent::Join(Drv_FCB* fcb, uint32_t mode) {
  // The layout is compared before bind_mu_ is taken, and a mismatch is reported ahead of any share
  // conflict.
  int32_t err = CheckLayout(fcb);
  return err != 0 ? err : AddBinding(fcb, mode, true);
}

int32_t MemContent::Bind(Drv_FCB* fcb, uint32_t mode) {
  return AddBinding(fcb, mode, false);
}

int32_t MemContent::AddBinding(Drv_FCB* fcb, uint32_t mode, bool check_shares) {
  // Held across the tests and the count, so two openers that exclude each other cannot both pass.
  MutexLock guard(&bind_mu_);
  for (const Binding& b : bindings_)
    if (b.fcb == fcb) return ERR_FILE_IS_OPEN;
  if (check_shares && shares_.Conflicts(mode)) return ERR_REFUSED;
  try {
    // Recorded before it is counted: if push_back throws, the list and the counts are both as they
    // were.
    bindings_.push_back(Binding{fcb, mode});
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  CountMode(mode, +1);
  return 0;
}

bool MemContent::Unbind(Drv_FCB* fcb) {
  MutexLock guard(&bind_mu_);
  for (size_t i = 0; i < bindings_.size(); ++i) {
    if (bindings_[i].fcb != fcb) continue;
    // Uncounted first, because this slot, mode included, is then overwritten with the last
    // binding. Order in the list carries no meaning.
    CountMode(bindings_[i].mode, -1);
    bindings_[i] = bindings_.back();
    bindings_.pop_back();
    return true;
  }
  return false;
}

int32_t MemContent::BoundFiles() const {
  MutexLock guard(&bind_mu_);
  // CloseContent unbinds without the registry's lock, so this number can fall as soon as bind_mu_
  // is released.
  return static_cast<int32_t>(bindings_.size());
}

MemShareCounts MemContent::Shares() const {
  MutexLock guard(&bind_mu_);
  return shares_;
}

int32_t MemContent::CopyInto(MemContent* target) const {
  DCHECK(HeldByThisThread());
  int32_t err = table_->CopyAllTo(target->table_);
  // The first error ends the loop and leaves target partly filled; the registry's Copy then
  // releases it unlisted.
  for (uint32_t i = 0; err == 0 && i < key_count_ && i < target->key_count_; ++i)
    if (indexes_[i] != nullptr && target->indexes_[i] != nullptr)
      err = indexes_[i]->CopyAllTo(target->indexes_[i]);
  return err;
}

bool MemContent::Verify() const {
  MutexLock guard(&bind_mu_);
  MemShareCounts expected;
  for (size_t i = 0; i < bindings_.size(); ++i) {
    expected.Count(bindings_[i].mode, +1);
    for (size_t j = i + 1; j < bindings_.size(); ++j)
      if (bindings_[j].fcb == bindings_[i].fcb) return false;
  }
  return expected.deny_read == shares_.deny_read && expected.deny_write == shares_.deny_write &&
         expected.readers == shares_.readers && expected.writers == shares_.writers &&
         shares_.deny_read >= 0 && shares_.deny_write >= 0 && shares_.readers >= 0 &&
         shares_.writers >= 0;
}
