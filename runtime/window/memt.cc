// The 4GL class service: instances of classes that a library describes.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "host/mutex.h"
#include "host/window.h"

namespace {

// Live instances per class, for leak checks. Guarded by g_live_mu.
Mutex g_live_mu;
std::unordered_map<const OrvClass*, int32_t>& Live() REQUIRES(g_live_mu) {
  static auto* live = new std::unordered_map<const OrvClass*, int32_t>;
  return *live;
}

}  // namespace

void* Orv$NewMemT(const OrvClass* cls) {
  if (cls == nullptr || cls->size < sizeof(void*)) return nullptr;
  void* p = std::calloc(1, cls->size);
  if (p == nullptr) return nullptr;
  std::memcpy(p, &cls->table, sizeof(void*));
  try {
    MutexLock lock(&g_live_mu);
    ++Live()[cls];
  } catch (...) {
    std::free(p);
    return nullptr;
  }
  return p;
}

void Orv$DisposeMemT(const OrvClass* cls, void* instance) {
  if (instance == nullptr) return;
  std::free(instance);
  MutexLock lock(&g_live_mu);
  auto it = Live().find(cls);
  if (it != Live().end() && --it->second == 0) Live().erase(it);
}

int32_t Orv$MemTLive(const OrvClass* cls) {
  MutexLock lock(&g_live_mu);
  auto it = Live().find(cls);
  return it == Live().end() ? 0 : it->second;
}
