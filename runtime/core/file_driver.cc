// The driver that serves a file's statements, and handing a file to
// another driver.

#include "runtime/core/file_driver.h"

#include <map>

#include "host/dcheck.h"
#include "host/mutex.h"
#include "runtime/core/orv_file.h"

namespace orv {
namespace {

// Drivers of FileObjects that the runtime did not make (a driver's own
// fixtures) after a driver change. Guarded by raw_mu.
Mutex raw_mu;
std::map<const FileObject*, const RtDriver*>& RawDrivers() REQUIRES(raw_mu) {
  static auto* m = new std::map<const FileObject*, const RtDriver*>();
  return *m;
}

bool HasRawDriver(const FileObject* file) {
  MutexLock lock(&raw_mu);
  return RawDrivers().count(file) != 0;
}

// The driver that serves a file: the runtime file's own, loaded by name on
// first use; for a FileObject made elsewhere the one a driver change gave
// it, else "MEMORY".
const RtDriver* DriverOf(FileObject* file, std::string* error) {
  if (OrvFile* f = OrvFile::From(file)) {
    if (const RtDriver* d = f->driver.load(std::memory_order_acquire)) return d;
    const RtDriver* d = FindDriver(f->driver_name, error);
    if (d != nullptr) {
      const RtDriver* expected = nullptr;
      if (!f->driver.compare_exchange_strong(expected, d)) d = expected;
    }
    return d;
  }
  {
    MutexLock lock(&raw_mu);
    auto it = RawDrivers().find(file);
    if (it != RawDrivers().end()) return it->second;
  }
  return FindDriver("MEMORY", error);
}

}  // namespace

bool ChangeFileDriver(FileObject* file, const RtDriver* d) {
  if (file == nullptr || d == nullptr) return false;
  // The Drv_FCB belongs to the driver that made it: only a released file
  // can change hands.
  if (file->fcb != nullptr) return false;
  if (OrvFile* f = OrvFile::From(file)) {
    f->driver.store(d, std::memory_order_release);
  } else {
    MutexLock lock(&raw_mu);
    RawDrivers()[file] = d;
  }
  return true;
}

DriverEntry EntryOf(FileObject* file, std::string* error) {
  DCHECK(file != nullptr);
  if (OrvFile::From(file) == nullptr && file->fcb != nullptr &&
      file->fcb->registration != nullptr && !HasRawDriver(file)) {
    // A FileObject of a driver's own making, attached: the statement
    // re-enters the driver that attached it (its Drv_FCB names its record).
    return static_cast<const DrvReg*>(file->fcb->registration)->entry;
  }
  const RtDriver* d = DriverOf(file, error);
  return d != nullptr ? d->entry : nullptr;
}

}  // namespace orv
