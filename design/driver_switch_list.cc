// DriverSwitchList: parsing and writing driver strings for the builder.
#include "design/driver_switch_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/drvstring.h"
#include "host/strings.h"
#include "host/window.h"

namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies at most cap - 1 bytes of (p, n) and a terminator.
void CopyField(char* dst, size_t cap, const char* p, size_t n) {
  n = std::min(n, cap - 1);
  std::memcpy(dst, p, n);
  dst[n] = '\0';
}

}  // namespace

bool DriverSwitchList::AddFlag(const char* name, uint8_t* variable) {
  MemSwitchEntry e;
  std::memset(&e, 0, sizeof e);
  e.DTYPE = kFlagSwitch;
  e.BVALUE = variable;
  if (variable != nullptr) *variable = 0;
  size_t n = name != nullptr ? std::strlen(name) : 0;
  while (n > 0 && name[n - 1] == ' ') --n;
  CopyField(e.NAME, sizeof e.NAME, name != nullptr ? name : "", n);
  for (char& c : e.NAME) c = Upper(c);
  CopyField(e.DEFAULTVALUE, sizeof e.DEFAULTVALUE, "0", 1);
  try {
    TOKENQ.push_back(e);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

MemSwitchEntry* DriverSwitchList::Lookup(const char* name) {
  // Walk the sorted entries: an equal name is found, a name that sorts
  // before the entry's is not among the rest.
  for (MemSwitchEntry& e : TOKENQ) {
    int cmp = std::strcmp(name, e.NAME);
    if (cmp == 0) return &e;
    if (cmp < 0) return nullptr;
  }
  return nullptr;
}

void DriverSwitchList::Parse(const char* text, int32_t len) {
  std::sort(TOKENQ.begin(), TOKENQ.end(), [](const MemSwitchEntry& a, const MemSwitchEntry& b) {
    return std::strcmp(a.NAME, b.NAME) < 0;
  });
  if (text == nullptr || len <= 0) return;
  len = static_cast<int32_t>(strnlen(text, static_cast<size_t>(len)));
  DriverStringCursor cur{text, len, 0, MARKER};
  const char* name;
  int32_t name_len;
  while (DriverStringNextName(&cur, &name, &name_len) != 0) {
    char work[kWorkSize];
    CopyField(work, sizeof work, name, static_cast<size_t>(name_len));
    char upper[kWorkSize];
    for (int32_t i = 0; i < kWorkSize; ++i) upper[i] = Upper(work[i]);
    MemSwitchEntry* e = Lookup(upper);
    if (e != nullptr && e->DTYPE == kFlagSwitch && e->TRUEVALUE[0] == '\0') {
      if (e->BVALUE != nullptr) *e->BVALUE = 1;
      continue;  // a flag reads no value
    }
    if (e == nullptr) {
      std::string msg = "Poorly formed driver string.  ";
      msg += work;
      msg += " is not a valid switch";
      Orv$MessageBox(msg.c_str(), "", ORV_ICON_NONE);
    }
    const char* value;
    int32_t value_len;
    DriverStringSkipValue(&cur, &value, &value_len);
  }
}

bool DriverSwitchList::IsDefault(const MemSwitchEntry& e) const {
  if (e.DTYPE != kFlagSwitch) return true;
  long value = e.BVALUE != nullptr ? *e.BVALUE : 0;
  return value == std::strtol(e.DEFAULTVALUE, nullptr, 10);
}

void DriverSwitchList::Text(std::vector<char>* out) const {
  out->clear();
  for (const MemSwitchEntry& e : TOKENQ) {
    if (IsDefault(e)) continue;
    if (e.DTYPE == kFlagSwitch && e.TRUEVALUE[0] == '\0') {
      out->push_back(MARKER);
      out->insert(out->end(), e.NAME, e.NAME + std::strlen(e.NAME));
      out->push_back(' ');
    }
  }
}

bool DriverSwitchList::Write(char* buffer, int32_t size) const {
  if (buffer == nullptr || size <= 0) return true;
  // The text is made before the buffer is touched: when memory runs out
  // (Text throws, or the host's string store cannot keep the text) the
  // caller's string stays as it was.
  std::vector<char> text;
  Text(&text);
  const int32_t len = static_cast<int32_t>(text.size());
  Orv$PushString(text.data(), len);
  OrvTemp stored;
  Orv$PopTemp(&stored);
  const bool whole = stored.len == len;
  if (whole) {
    // The host's string store cuts to size - 1 characters and terminates.
    const int32_t n = len < size - 1 ? len : size - 1;
    if (n > 0) std::memcpy(buffer, stored.ptr, static_cast<size_t>(n));
    buffer[n] = '\0';
  }
  Orv$freestr(&stored);
  return whole;
}
