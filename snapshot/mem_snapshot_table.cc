#include "snapshot/mem_snapshot_table.h"

#include <new>

namespace {

// A handle is a 32-bit id; any other number (0, negative, wider than 32
// bits) names no snapshot.
bool ToId(intptr_t handle, uint32_t* id) {
  const uintptr_t h = static_cast<uintptr_t>(handle);
  if (h == 0 || (static_cast<uint64_t>(h) >> 32) != 0) return false;
  *id = static_cast<uint32_t>(h);
  return true;
}

}  // namespace

MemSnapshotTable& MemSnapshotTable::Get() {
  // Never destroyed: snapshots a program did not free stay reachable until
  // the process ends, and no thread finds the table gone during exit.
  static MemSnapshotTable* table = new MemSnapshotTable();
  return *table;
}

intptr_t MemSnapshotTable::Add(std::shared_ptr<MemFileSnapshot> snapshot) {
  MutexLock lock(&mu_);
  if (next_ == 0 || !snapshot) return 0;
  const uint32_t id = next_;
  try {
    live_.emplace(id, std::move(snapshot));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  next_ = id == UINT32_MAX ? 0 : id + 1;
  return static_cast<intptr_t>(static_cast<uintptr_t>(id));
}

std::shared_ptr<MemFileSnapshot> MemSnapshotTable::Find(intptr_t handle) const {
  uint32_t id;
  if (!ToId(handle, &id)) return nullptr;
  MutexLock lock(&mu_);
  auto it = live_.find(id);
  return it == live_.end() ? nullptr : it->second;
}

std::shared_ptr<MemFileSnapshot> MemSnapshotTable::Remove(intptr_t handle) {
  uint32_t id;
  if (!ToId(handle, &id)) return nullptr;
  MutexLock lock(&mu_);
  auto it = live_.find(id);
  if (it == live_.end()) return nullptr;
  std::shared_ptr<MemFileSnapshot> s = std::move(it->second);
  live_.erase(it);
  return s;
}

uint32_t MemSnapshotTable::live() const {
  MutexLock lock(&mu_);
  return static_cast<uint32_t>(live_.size());
}

void MemSnapshotTable::SetNextIdForTest(uint32_t id) {
  MutexLock lock(&mu_);
  next_ = id;
}
