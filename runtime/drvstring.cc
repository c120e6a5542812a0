// Splitting a driver string into switches.

#include "host/drvstring.h"

#include <cstdint>
#include <cstring>

namespace {
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
}  // namespace

int32_t DriverStringSplit(const char* text, int32_t len, DriverStringSwitchFn fn, void* user) {
  if (text == nullptr || len <= 0 || fn == nullptr) return 0;
  int32_t seen = 0;
  int32_t i = 0;
  while (i < len) {
    char c = text[i];
    if (IsBlank(c) || c == '/') {
      // Blanks separate switches; a "/" opens one, so "//" is an empty
      // switch and is skipped.
      ++i;
      continue;
    }
    int32_t name = i;
    while (i < len && !IsBlank(text[i]) && text[i] != '/' && text[i] != '=') ++i;
    int32_t name_len = i - name;
    const char* value = nullptr;
    int32_t value_len = 0;
    // "NAME = value" is the same switch as "NAME=value".
    int32_t j = i;
    while (j < len && IsBlank(text[j])) ++j;
    if (j < len && text[j] == '=') {
      ++j;
      while (j < len && IsBlank(text[j])) ++j;
      int32_t start = j;
      while (j < len && !IsBlank(text[j]) && text[j] != '/') ++j;
      value = text + start;
      value_len = j - start;
      i = j;
    }
    if (name_len == 0) continue;  // "=x" without a name names nothing
    ++seen;
    if (!fn(user, text + name, name_len, value, value_len)) break;
  }
  return seen;
}

DriverStringParser::~DriverStringParser() = default;

int32_t DriverStringParser::Parse(const char* text, int32_t flags) {
  flags_ = flags;
  if (text == nullptr) return 0;
  size_t len = std::strlen(text);
  if (len > INT32_MAX) len = INT32_MAX;
  return DriverStringSplit(
      text, static_cast<int32_t>(len),
      [](void* user, const char* name, int32_t name_len, const char* value, int32_t value_len) {
        return static_cast<DriverStringParser*>(user)->Switch(name, name_len, value, value_len);
      },
      this);
}
