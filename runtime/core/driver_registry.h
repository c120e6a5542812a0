// Registered drivers: loading a driver library by name, checking its
// registration record, and the numbered registry of loaded drivers.
//
// A driver is found by name: first among the drivers registered from
// memory (RegisterDriver), then as a library (runtime/core/library_loader.h:
// libOrv<NAME>.so, for MEMORY libOrvMEMX.so.0; OrvMEMX.DLL on Windows) in
// the directory that ORV_DRIVER_PATH names, else beside the runtime's own
// library. Its registration
// record <NAME>_DrvReg (MEM_DrvReg for "MEMORY") is checked before the
// driver is used: the name field, the four control-block sizes of this
// build, the entry address and the two code lists.
//
// Thread-safety: the registry is guarded by its own lock (registry_mu in
// driver_registry.cc). RtDriver objects are never freed while the process
// runs, so a pointer to one stays valid without a lock.
#ifndef RUNTIME_CORE_DRIVER_REGISTRY_H_
#define RUNTIME_CORE_DRIVER_REGISTRY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/records.h"
#include "host/result_codes.h"

namespace orv {

// A statement on a file whose driver cannot be loaded or whose
// registration record is refused ends with ERR_DRIVER_NOT_LOADED.

// A driver known to the runtime. Numbers start at 1 in registration order.
struct DriverInfo {
  int32_t number = 0;
  std::string name;
  std::string library;  // path of the library it came from; "" from memory
};

// Registers a driver from its registration record in memory (a driver
// linked into the program, or a test driver). The record is checked as a
// loaded one is; on success returns the driver number, else 0 with the
// reason in *error. Registering the same record again returns its number.
int32_t RegisterDriver(const DrvReg* reg, std::string* error = nullptr);
// Finds the driver by name, loading its library on first use. Returns the
// driver number, or 0 with the reason in *error.
int32_t LoadDriver(std::string_view name, std::string* error = nullptr);
// The registered drivers, in number order.
std::vector<DriverInfo> Drivers();

// ---- Inside the runtime ----------------------------------------------------

struct RtDriver {
  int32_t number = 0;
  std::string name;
  std::string library;  // "" for a record registered from memory
  const DrvReg* reg = nullptr;
  DriverEntry entry = nullptr;
  void* handle = nullptr;  // the library's handle, kept for the process's life
};

// Checks a registration record for a driver of that name; "" when it is
// acceptable, else the reason. name may be empty to accept the record's
// own name. Reads at most the record and its code lists (count bytes
// bound every read).
std::string CheckRegistration(const DrvReg* reg, std::string_view name);

// Driver names are 1 to 20 letters, digits or underscores: the name becomes
// part of a file name, so nothing else may reach the path.
bool IsValidDriverName(std::string_view name);

// The driver of that name (case-insensitive, as the host matches driver
// names), loaded on first use; null with the reason in *error.
const RtDriver* FindDriver(std::string_view name, std::string* error);
const RtDriver* DriverByNumber(int32_t number);
const RtDriver* RegisterDriverRecord(const DrvReg* reg, std::string* error);

}  // namespace orv

#endif  // RUNTIME_CORE_DRIVER_REGISTRY_H_
