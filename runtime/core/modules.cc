// Module start-up and shut-down, and per-thread instance data.

#include "runtime/core/modules.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/mutex.h"

namespace orv_core {

namespace {

struct Instance {
  intptr_t thread;  // Orv$THREAD() of the owner
  void* data;
};

Mutex g_modules_mu;
CondVar g_modules_cv;  // signalled when a record's busy count falls

struct ModuleRecord {
  OrvModule* module;  // set when the record is made
  std::vector<Instance> instances GUARDED_BY(g_modules_mu);
  int32_t busy GUARDED_BY(g_modules_mu) = 0;     // thread_end hooks running outside the lock
  bool ending GUARDED_BY(g_modules_mu) = false;  // __systerm has begun: no new instances
};

std::vector<ModuleRecord*>* g_modules GUARDED_BY(g_modules_mu)
    PT_GUARDED_BY(g_modules_mu) = nullptr;
// Bumped whenever instances may have been freed by another thread; the
// per-thread cache below is trusted only while it matches.
std::atomic<uint64_t> g_epoch{1};

// While a thread_end hook runs for an instance that has already been taken
// out of the table, THR$GetInstance on this thread answers it from here.
struct Override {
  const OrvModule* module;
  void* data;
};
// Initial-exec, as the error state (errors.cc): asked on every statement.
__attribute__((tls_model("initial-exec"))) thread_local Override tls_override = {nullptr, nullptr};

struct CacheEntry {
  const OrvModule* module;
  void* data;
  uint64_t epoch;
};
__attribute__((tls_model("initial-exec"))) thread_local CacheEntry tls_cache = {nullptr, nullptr,
                                                                                0};

ModuleRecord* FindLocked(const OrvModule* module) REQUIRES(g_modules_mu) {
  if (g_modules == nullptr) return nullptr;
  for (ModuleRecord* r : *g_modules) {
    if (r->module == module) return r;
  }
  return nullptr;
}

void RunHook(OrvHook hook) {
  if (hook != nullptr) hook();
}

// Runs the module's thread_end for data (which belongs to this thread or is
// torn down on its behalf) and frees it.
void EndInstance(OrvModule* module, void* data) {
  Override saved = tls_override;
  tls_override = {module, data};
  RunHook(module->thread_end);
  tls_override = saved;
  std::free(data);
}

void ForgetCache() {
  tls_cache = {nullptr, nullptr, 0};
  g_epoch.fetch_add(1, std::memory_order_acq_rel);
}

// Tears down every instance of the calling thread (all modules, or one).
void EndThreadInstances(const OrvModule* only) {
  intptr_t me = Orv$THREAD();
  // A thread_end hook may make an instance of another module again; a few
  // rounds catch that without looping for ever.
  for (int round = 0; round < 4; ++round) {
    std::vector<std::pair<ModuleRecord*, void*>> mine;
    {
      MutexLock lock(&g_modules_mu);
      if (g_modules == nullptr) return;
      for (ModuleRecord* r : *g_modules) {
        if (only != nullptr && r->module != only) continue;
        auto it = std::find_if(r->instances.begin(), r->instances.end(),
                               [me](const Instance& i) { return i.thread == me; });
        if (it == r->instances.end()) continue;
        mine.emplace_back(r, it->data);
        r->instances.erase(it);
        ++r->busy;
      }
    }
    if (mine.empty()) return;
    ForgetCache();
    for (auto& [record, data] : mine) {
      EndInstance(record->module, data);
      MutexLock lock(&g_modules_mu);
      --record->busy;
    }
    g_modules_cv.NotifyAll();
  }
}

}  // namespace

void EndThisThreadInstances() {
  EndThreadInstances(nullptr);
}

int32_t ModuleInstanceCount(const OrvModule* module) {
  MutexLock lock(&g_modules_mu);
  ModuleRecord* r = FindLocked(module);
  return r != nullptr ? static_cast<int32_t>(r->instances.size()) : 0;
}

bool ModuleRegistered(const OrvModule* module) {
  MutexLock lock(&g_modules_mu);
  return FindLocked(module) != nullptr;
}

}  // namespace orv_core

using orv_core::ModuleRecord;

int32_t __sysinit(void* /*handle*/, OrvModule* module, void* /*reserved*/, int32_t /*reason*/) {
  if (module == nullptr) return 0;
  {
    MutexLock lock(&orv_core::g_modules_mu);
    if (orv_core::FindLocked(module) != nullptr) return 1;  // started already
    if (orv_core::g_modules == nullptr) {
      orv_core::g_modules = new (std::nothrow) std::vector<ModuleRecord*>;
      if (orv_core::g_modules == nullptr) return 0;
    }
    ModuleRecord* r = new (std::nothrow) ModuleRecord;
    if (r == nullptr) return 0;
    r->module = module;
    orv_core::g_modules->push_back(r);
  }
  orv_core::ForgetCache();
  orv_core::RunHook(module->process_start);
  return 1;
}

int32_t __systerm(void* /*handle*/, OrvModule* module, void* /*reserved*/, int32_t /*reason*/) {
  if (module == nullptr) return 0;
  intptr_t me = Orv$THREAD();
  std::vector<orv_core::Instance> others;
  void* mine = nullptr;
  ModuleRecord* r = nullptr;
  {
    MutexLock lock(&orv_core::g_modules_mu);
    r = orv_core::FindLocked(module);
    if (r == nullptr) return 1;  // never started or ended already
    r->ending = true;
    // Hooks that other threads run right now must finish before the
    // module's code goes away.
    while (r->busy != 0) orv_core::g_modules_cv.Wait(&orv_core::g_modules_mu);
    for (const orv_core::Instance& i : r->instances) {
      if (i.thread == me) {
        mine = i.data;
      } else {
        others.push_back(i);
      }
    }
    r->instances.clear();
  }
  orv_core::ForgetCache();
  // Threads still alive are torn down from here, each as if it ended now;
  // the calling thread's own instance goes last, just before process_end.
  for (const orv_core::Instance& i : others) orv_core::EndInstance(module, i.data);
  if (mine != nullptr) orv_core::EndInstance(module, mine);
  orv_core::RunHook(module->process_end);
  {
    MutexLock lock(&orv_core::g_modules_mu);
    auto& v = *orv_core::g_modules;
    v.erase(std::remove(v.begin(), v.end(), r), v.end());
    // Instances made by the process_end hook itself are freed without
    // hooks: the module is gone.
    for (const orv_core::Instance& i : r->instances) std::free(i.data);
    delete r;
  }
  orv_core::ForgetCache();
  return 1;
}

int32_t __systhrinit(void* /*handle*/, OrvModule* module, void* /*reserved*/, int32_t /*reason*/) {
  if (module == nullptr) return 0;
  THR$GetInstance(module);
  return 1;
}

int32_t __systhrterm(void* /*handle*/, OrvModule* module, void* /*reserved*/, int32_t /*reason*/) {
  if (module == nullptr) return 0;
  orv_core::EndThreadInstances(module);
  return 1;
}

void* THR$GetInstance(OrvModule* module) {
  using orv_core::tls_cache;
  if (module == nullptr) return nullptr;
  if (orv_core::tls_override.module == module) return orv_core::tls_override.data;
  if (tls_cache.module == module &&
      tls_cache.epoch == orv_core::g_epoch.load(std::memory_order_acquire)) {
    return tls_cache.data;
  }
  intptr_t me = Orv$THREAD();
  uint64_t epoch = orv_core::g_epoch.load(std::memory_order_acquire);
  void* data = nullptr;
  {
    MutexLock lock(&orv_core::g_modules_mu);
    ModuleRecord* r = orv_core::FindLocked(module);
    if (r == nullptr || r->ending) return nullptr;
    for (const orv_core::Instance& i : r->instances) {
      if (i.thread == me) data = i.data;
    }
    if (data == nullptr) {
      size_t size = module->thread_data_size != 0 ? module->thread_data_size : 1;
      data = std::calloc(1, size);
      if (data == nullptr) return nullptr;
      r->instances.push_back({me, data});
      // Registered before the hook runs, so the hook finds it.
      orv_core::WatchThreadEnd();
      tls_cache = {nullptr, nullptr, 0};
      // Fall through to run thread_start outside the lock.
    } else {
      tls_cache = {module, data, epoch};
      return data;
    }
  }
  orv_core::RunHook(module->thread_start);
  // The epoch read before the lookup: if anything was freed meanwhile, the
  // entry is simply not trusted next time.
  tls_cache = {module, data, epoch};
  return data;
}
