// The 4GL class service: instances of classes that a library describes.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/window.h"

namespace {

// Live instances per class, for leak checks. Guarded by g_live_mu.
std::mutex g_live_mu;
std::unordered_map<const OrvClass*, int32_t>& Live() {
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
    std::lock_guard<std::mutex> lock(g_live_mu);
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
  std::lock_guard<std::mutex> lock(g_live_mu);
  auto it = Live().find(cls);
  if (it != Live().end() && --it->second == 0) Live().erase(it);
}

int32_t Orv$MemTLive(const OrvClass* cls) {
  std::lock_guard<std::mutex> lock(g_live_mu);
  auto it = Live().find(cls);
  return it == Live().end() ? 0 : it->second;
}
