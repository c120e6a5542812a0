#include "registry/mem_content_registry.h"

#include <strings.h>

#include <new>

#include "driver/base/module.h"
#include "host/dcheck.h"
#include "host/result_codes.h"
#include "registry/content_name.h"
#include "registry/mem_content.h"
#include "store/mem_table.h"

namespace {

// The process-wide registry. Made by the library's start-up hook, or on
// first use; released by the process end hook.
Mutex g_process_mu;
MemContentRegistry* g_process GUARDED_BY(g_process_mu) = nullptr;

// Registry of this thread when no module is known.
struct LocalThreadRegistry {
  MemContentRegistry* registry = nullptr;
  ~LocalThreadRegistry() { delete registry; }
};
thread_local LocalThreadRegistry t_local;

MemRegistryThreadData* ThreadData() {
  OrvModule* module = mem_module();
  if (module == nullptr || module->thread_data_size < kMemRegistryThreadDataSize) return nullptr;
  return static_cast<MemRegistryThreadData*>(THR$GetInstance(module));
}

// Releases what fcb's Attach filled in before it failed.
void UndoFileFields(Drv_FCB* fcb) {
  if (fcb->old_row != nullptr) static_cast<IMemRowBuffer*>(fcb->old_row)->Release();
  if (fcb->working_row != nullptr) static_cast<IMemRowBuffer*>(fcb->working_row)->Release();
  if (fcb->table != nullptr) static_cast<IMemTable*>(fcb->table)->Release();
  fcb->old_row = nullptr;
  fcb->working_row = nullptr;
  fcb->table = nullptr;
}

}  // namespace

MemContentRegistry* MemContentRegistry::Process() {
  MutexLock guard(&g_process_mu);
  if (g_process == nullptr) g_process = new (std::nothrow) MemContentRegistry();
  return g_process;
}

MemContentRegistry* MemContentRegistry::ForThread() {
  MemRegistryThreadData* data = ThreadData();
  MemContentRegistry** slot = data != nullptr ? &data->registry : &t_local.registry;
  if (*slot == nullptr) *slot = new (std::nothrow) MemContentRegistry();
  return *slot;
}

MemContent* MemContentRegistry::At(int32_t i) const {
  return static_cast<MemContent*>(contents_.At(i));
}

int32_t MemContentRegistry::Find(const char* name) const {
  DCHECK(mu_.HeldByThisThread());
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < contents_.Count(); ++i)
    if (strcasecmp(At(i)->name(), name) == 0) return i;
  return -1;
}

int32_t MemContentRegistry::Count() {
  RecursiveMutexLock guard(&mu_);
  return contents_.Count();
}

bool MemContentRegistry::Verify() {
  RecursiveMutexLock guard(&mu_);
  for (int32_t i = 0; i < contents_.Count(); ++i) {
    if (!At(i)->Verify()) return false;
    if (Find(At(i)->name()) != i) return false;  // an earlier entry has the name
  }
  return true;
}

void MemContentRegistry::DropAt(int32_t i) {
  DCHECK(mu_.HeldByThisThread());
  // Out of the list first, so the list never names a released content.
  MemContent* c = static_cast<MemContent*>(contents_.Take(i));
  c->Release();
}

int32_t MemContentRegistry::Attach(Drv_FCB* fcb, bool create, uint32_t mode, bool* created) {
  if (created != nullptr) *created = false;
  if (!mem_is_content_name(fcb->name)) return ERR_NO_NAME;
  RecursiveMutexLock guard(&mu_);
  int32_t i = Find(fcb->name);
  MemContent* c = nullptr;
  bool made = false;
  int32_t err = 0;
  if (i < 0) {
    if (!create) return ERR_NO_SUCH_CONTENT;
    c = MemContent::Make(fcb, nullptr, &err);
    if (c == nullptr) return err;
    if (!contents_.Add(c)) {
      c->Release();
      return ERR_NO_MEMORY;
    }
    made = true;
    err = c->Bind(fcb, mode);
  } else {
    c = At(i);
    if (create && c->BoundFiles() != 0) return ERR_REFUSED;
    err = c->Join(fcb, mode);
  }
  if (err == 0) {
    IMemTable* table = c->table();
    table->Link();
    fcb->table = table;
    fcb->working_row = table->NewRowBuffer(fcb);
    fcb->old_row = fcb->working_row != nullptr ? table->NewRowBuffer(fcb) : nullptr;
    if (fcb->old_row == nullptr) {
      UndoFileFields(fcb);
      c->Unbind(fcb);
      err = ERR_NO_MEMORY;
    }
  }
  if (err != 0) {
    // A content made by this failing call is not left behind.
    if (made) DropAt(contents_.Find(c));
    return err;
  }
  c->Link();
  fcb->content = c;
  if (created != nullptr) *created = made;
  return 0;
}

int32_t MemContentRegistry::Copy(Drv_FCB* fcb, const char* new_name) {
  if (!mem_is_content_name(fcb->name) || !mem_is_content_name(new_name)) return ERR_NO_NAME;
  MemContent* source = nullptr;
  {
    RecursiveMutexLock guard(&mu_);
    int32_t i = Find(fcb->name);
    if (i < 0) return ERR_NO_SUCH_CONTENT;
    if (Find(new_name) >= 0) return ERR_REFUSED;
    source = At(i);
    source->Link();  // keeps it alive outside the registry lock
  }
  // The dispatcher may hold the lock of the content fcb is bound to. Never
  // hold two different content locks: refuse instead of waiting.
  MemContent* held = mem_content_of(fcb);
  int32_t err = (held != nullptr && held != source) ? ERR_REFUSED : source->CheckLayout(fcb);
  MemContent* copy = nullptr;
  if (err == 0) copy = MemContent::Make(fcb, new_name, &err);
  if (copy != nullptr) {
    // Built privately: nobody else can reach the copy until it is listed.
    {
      MemContentLock lock(source);
      err = source->CopyInto(copy);
    }
    RecursiveMutexLock guard(&mu_);
    if (err != 0) {
      // A half-made copy is not listed.
    } else if (Find(new_name) >= 0) {
      err = ERR_REFUSED;  // listed by another thread meanwhile
    } else if (!contents_.Add(copy)) {
      err = ERR_NO_MEMORY;
    } else {
      copy = nullptr;  // the registry holds it now
    }
  }
  if (copy != nullptr) copy->Release();
  source->Release();
  return err;
}

int32_t MemContentRegistry::Rename(Drv_FCB* fcb, const char* new_name) {
  if (!mem_is_content_name(fcb->name) || !mem_is_content_name(new_name)) return ERR_NO_NAME;
  RecursiveMutexLock guard(&mu_);
  int32_t i = Find(fcb->name);
  if (i < 0) return ERR_NO_SUCH_CONTENT;
  MemContent* c = At(i);
  if (c->BoundFiles() != 0 || Find(new_name) >= 0) return ERR_REFUSED;
  return c->SetName(new_name) ? 0 : ERR_NO_MEMORY;
}

int32_t MemContentRegistry::Remove(Drv_FCB* fcb) {
  if (!mem_is_content_name(fcb->name)) return ERR_NO_NAME;
  RecursiveMutexLock guard(&mu_);
  int32_t i = Find(fcb->name);
  if (i < 0) return ERR_NO_SUCH_CONTENT;
  if (At(i)->BoundFiles() != 0) return ERR_REFUSED;
  DropAt(i);
  return 0;
}

void MemContentRegistry::Discard(MemContent* content) {
  RecursiveMutexLock guard(&mu_);
  int32_t i = contents_.Find(content);
  if (i >= 0 && content->BoundFiles() == 0) DropAt(i);
}

void MemContentRegistry::ReleaseAll() {
  RecursiveMutexLock guard(&mu_);
  while (contents_.Count() > 0) DropAt(contents_.Count() - 1);
}

void mem_registry_process_start() {
  MemContentRegistry::Process();
}

void mem_registry_process_end() {
  MemContentRegistry* r;
  {
    MutexLock guard(&g_process_mu);
    r = g_process;
    g_process = nullptr;
  }
  delete r;  // releases every content
}

void mem_registry_thread_start() {
  MemContentRegistry::ForThread();
}

void mem_registry_thread_end() {
  MemRegistryThreadData* data = ThreadData();
  MemContentRegistry** slot = data != nullptr ? &data->registry : &t_local.registry;
  MemContentRegistry* r = *slot;
  *slot = nullptr;
  delete r;
}
