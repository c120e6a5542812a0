// The table of live snapshots: the handles a program holds are ids in it.
//
// An id is handed out once: ids count up from 1 and are never reused, so a
// freed handle, a handle never made and a forged number all miss the table.
// When the 32-bit ids run out, Add refuses (the save yields a null handle).
//
// Thread-safety: all members are guarded by the table's mutex; snapshots
// are shared, so a restore keeps its snapshot alive while another thread
// removes its handle.
#ifndef SNAPSHOT_MEM_SNAPSHOT_TABLE_H_
#define SNAPSHOT_MEM_SNAPSHOT_TABLE_H_

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "host/mutex.h"
#include "snapshot/mem_snapshot.h"

class MemSnapshotTable {
 public:
  // The process-wide table.
  static MemSnapshotTable& Get();

  // Keeps the snapshot and returns its handle; 0 when memory or the ids ran
  // out (the caller still owns nothing: the snapshot is dropped).
  intptr_t Add(std::shared_ptr<MemFileSnapshot> snapshot);
  // The live snapshot of handle, or null.
  std::shared_ptr<MemFileSnapshot> Find(intptr_t handle) const;
  // Removes handle's snapshot from the table and returns it (null when the
  // handle is not live).
  std::shared_ptr<MemFileSnapshot> Remove(intptr_t handle);
  uint32_t live() const;

  // Tests only: the next id to hand out.
  void SetNextIdForTest(uint32_t id);

 private:
  MemSnapshotTable() = default;

  mutable Mutex mu_;
  std::unordered_map<uint32_t, std::shared_ptr<MemFileSnapshot>> live_ GUARDED_BY(mu_);
  // The next id to hand out; 0 once every id was handed out.
  uint32_t next_ GUARDED_BY(mu_) = 1;
};

#endif  // SNAPSHOT_MEM_SNAPSHOT_TABLE_H_
