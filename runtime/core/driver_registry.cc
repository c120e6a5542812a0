// Loading drivers by name and the registry of loaded drivers.

#include "runtime/core/driver_registry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "host/mutex.h"
#include "host/statements.h"
#include "runtime/core/file_access.h"
#include "runtime/core/library_loader.h"

namespace orv {
namespace {

// Guards drivers. Entries are appended and never removed, so an RtDriver
// pointer handed out stays valid.
Mutex registry_mu;
// The deque is allocated once and never deleted, so no destructor runs at process exit. push_back
// on a deque leaves references to existing elements valid, which a vector would not do when it
// grows.
std::deque<RtDriver>& Registry() REQUIRES(registry_mu) {
  static std::deque<RtDriver>* drivers = new std::deque<RtDriver>();
  return *drivers;
}

// Length of a zero-padded text field, or -1 when it has no terminator.
int FieldLength(const char* field, size_t width) {
  size_t n = strnlen(field, width);
  // strnlen returns width when it meets no zero byte, so a name that fills the whole field counts
  // as unterminated.
  return n == width ? -1 : static_cast<int>(n);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Checks one counted list at p: count byte, then that many non-zero codes
// without repeats. Returns the bytes it covers, or 0 with *why set.
size_t CheckCodeList(const uint8_t* p, const char* what, std::string* why) {
  uint8_t count = p[0];
  bool seen[256] = {};
  // The index is wider than the count byte: with a count of 255, an 8-bit index would wrap and the
  // loop would not end.
  for (uint32_t i = 1; i <= count; ++i) {
    uint8_t code = p[i];
    if (code == 0) {
      *why = std::string(what) + " list has a zero code at entry " + std::to_string(i);
      return 0;
    }
    if (seen[code]) {
      *why = std::string(what) + " list names code " + std::to_string(code) + " twice";
      return 0;
    }
    seen[code] = true;
  }
  // An empty list still covers its count byte and returns 1, which leaves 0 free to mean failure.
  // The bytes 2, 5, 9 give 3.
  return 1u + count;
}

// The library file and record symbol of a driver name.
void LibraryNames(const std::string& upper, std::string* file, std::string* symbol) {
  *file = orv_core::DriverLibraryFile(upper);
  *symbol = upper == "MEMORY" ? "MEM_DrvReg" : upper + "_DrvReg";
}

const RtDriver* FindLocked(std::string_view name) REQUIRES(registry_mu) {
  for (const RtDriver& d : Registry()) {
    if (EqualNoCase(d.name, name)) return &d;
  }
  return nullptr;
}

const RtDriver* AddLocked(const DrvReg* reg, std::string library, void* handle)
    REQUIRES(registry_mu) {
  RtDriver d;
  // The number is the entry's index plus one, and DriverByNumber relies on that. Callers have
  // already checked the record and ruled out a driver of the same name.
  d.number = static_cast<int32_t>(Registry().size()) + 1;
  d.name.assign(reg->name, strnlen(reg->name, sizeof(reg->name)));
  d.library = std::move(library);
  // The record is kept by pointer, not copied, so it has to outlive the registry entry.
  d.reg = reg;
  d.entry = reg->entry;
  d.handle = handle;
  Registry().push_back(std::move(d));
  return &Registry().back();
}

}  // namespace

bool IsValidDriverName(std::string_view name) {
  if (name.empty() || name.size() > 20) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::string CheckRegistration(const DrvReg* reg, std::string_view name) {
  if (reg == nullptr) return "no registration record";
  int len = FieldLength(reg->name, sizeof(reg->name));
  // Covers both a missing terminator (-1) and an empty name (0).
  if (len <= 0) return "the driver name field is empty or not terminated";
  std::string_view own(reg->name, static_cast<size_t>(len));
  if (!name.empty() && !EqualNoCase(own, name)) {
    return "the registration names driver \"" + std::string(own) + "\", not \"" +
           std::string(name) + "\"";
  }
  struct Size {
    uint32_t got;
    size_t want;
    const char* what;
  } sizes[] = {{reg->fld_size, sizeof(Drv_FLD), "field"},
               {reg->kcb_size, sizeof(Drv_KCB), "key"},
               {reg->mcb_size, sizeof(Drv_MCB), "memo"},
               {reg->fcb_size, sizeof(Drv_FCB), "file"}};
  for (const Size& s : sizes) {
    if (s.got != s.want) {
      return std::string("the ") + s.what + " control block size is " + std::to_string(s.got) +
             ", this runtime uses " + std::to_string(s.want);
    }
  }
  if (reg->entry == nullptr) return "the registration has no entry address";
  if (reg->code_lists == nullptr) return "the registration has no code lists";
  std::string why;
  const uint8_t* p = reg->code_lists;
  // The two lists lie back to back, so the length of the first locates the second. For 2, 5, 9, 1,
  // 4, 0, 0 the operations cover 3 bytes and the field types 2, and the closing zeros are read at
  // offsets 5 and 6.
  size_t ops = CheckCodeList(p, "operation", &why);
  if (ops == 0) return why;
  size_t types = CheckCodeList(p + ops, "field type", &why);
  if (types == 0) return why;
  if (p[ops + types] != 0 || p[ops + types + 1] != 0) {
    return "the code lists do not end with two zero bytes";
  }
  return "";
}

const RtDriver* RegisterDriverRecord(const DrvReg* reg, std::string* error) {
  std::string why = CheckRegistration(reg, "");
  if (why.empty()) {
    std::string_view own(reg->name, strnlen(reg->name, sizeof(reg->name)));
    // With an empty expected name, CheckRegistration does not look at the characters of the
    // record's own name. FindDriver refuses such names outright, so a driver registered under one
    // could not be found by name.
    if (!IsValidDriverName(own)) why = "the driver name \"" + std::string(own) + "\" is not valid";
  }
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  MutexLock lock(&registry_mu);
  // The same record is looked for before the name is compared; otherwise registering it again
  // would be refused as a duplicate of itself.
  for (const RtDriver& d : Registry()) {
    if (d.reg == reg) return &d;
  }
  std::string_view own(reg->name, strnlen(reg->name, sizeof(reg->name)));
  if (FindLocked(own) != nullptr) {
    if (error) *error = "a driver named \"" + std::string(own) + "\" is already registered";
    return nullptr;
  }
  return AddLocked(reg, "", nullptr);
}

const RtDriver* FindDriver(std::string_view name, std::string* error) {
  if (!IsValidDriverName(name)) {
    if (error) *error = "\"" + std::string(name) + "\" is not a valid driver name";
    return nullptr;
  }
  // The lock is held from the lookup through loading to the append, so two threads asking for the
  // same new driver cannot both add it.
  MutexLock lock(&registry_mu);
  // Comes before the file access check, so drivers already registered are found even when loading
  // is off.
  if (const RtDriver* d = FindLocked(name)) return d;
  if (!FileAccessAllowed()) {
    if (error) {
      *error = "driver \"" + std::string(name) + "\" is not registered (loading is off)";
    }
    return nullptr;
  }

  // The file name, the symbol and the "MEMORY" special case all depend on upper case, so "memory"
  // and "Memory" lead to the same library.
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string file, symbol;
  LibraryNames(upper, &file, &symbol);

  std::vector<std::string> dirs;
  // An empty variable counts as unset; as a directory it would produce a path starting at the
  // root.
  if (const char* env = std::getenv("ORV_DRIVER_PATH"); env != nullptr && *env != '\0') {
    dirs.push_back(env);
  }
  std::string beside = orv_core::RuntimeDirectory();
  if (!beside.empty()) dirs.push_back(beside);

  std::string reasons;
  for (const std::string& dir : dirs) {
    std::string path = dir + "/" + file;
    std::string e;
    void* handle = orv_core::OpenLibrary(path, &e);
    // A library that does not open only adds its reason, and the next directory is tried. One that
    // opens but fails the checks below ends the search.
    if (handle == nullptr) {
      reasons += (reasons.empty() ? "" : "; ") + e;
      continue;
    }
    auto* reg = static_cast<const DrvReg*>(orv_core::LibrarySymbol(handle, symbol.c_str()));
    std::string why = reg ? CheckRegistration(reg, upper) : "no symbol " + symbol;
    if (!why.empty()) {
      // reg points into the library and must not be used after this; why holds its own copy of the
      // text.
      orv_core::CloseLibrary(handle);
      if (error) *error = path + ": " + why;
      return nullptr;
    }
    // The handle stays open because the stored record and entry address lie in the library.
    return AddLocked(reg, path, handle);
  }
  if (error) {
    *error = "driver \"" + std::string(name) + "\" not found" +
             (reasons.empty() ? "" : " (" + reasons + ")");
  }
  return nullptr;
}

const RtDriver* DriverByNumber(int32_t number) {
  // Entries stay in place, but indexing must still not overlap an append, which may rearrange the
  // deque's internal block table.
  MutexLock lock(&registry_mu);
  if (number < 1 || number > static_cast<int32_t>(Registry().size())) return nullptr;
  return &Registry()[static_cast<size_t>(number - 1)];
}

int32_t RegisterDriver(const DrvReg* reg, std::string* error) {
  const RtDriver* d = RegisterDriverRecord(reg, error);
  return d ? d->number : 0;
}

int32_t LoadDriver(std::string_view name, std::string* error) {
  const RtDriver* d = FindDriver(name, error);
  return d ? d->number : 0;
}

std::vector<DriverInfo> Drivers() {
  MutexLock lock(&registry_mu);
  std::vector<DriverInfo> out;
  // Copies the fields under the lock, so the caller gets a snapshot that later registrations do
  // not change.
  for (const RtDriver& d : Registry()) out.push_back({d.number, d.name, d.library});
  return out;
}

}  // namespace orv
