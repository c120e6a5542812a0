// Splitting a driver string into switches.

#include "host/drvstring.h"

#include <cstdint>
#include <cstring>

namespace {
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
}  // namespace

int32_t DriverStringNextName(DriverStringCursor* c, const char** name, int32_t* name_len) {
  const char* t = c->text;
  int32_t n = c->len;
  int32_t& i = c->pos;
  while (i < n && IsBlank(t[i])) ++i;
  if (i >= n) return 0;
  if (t[i] == c->marker) {
    ++i;
    // A prefix with nothing behind it opens no switch.
    if (i >= n) return 0;
  }
  int32_t start = i;
  while (i < n && !IsBlank(t[i]) && t[i] != '=' && t[i] != c->marker) ++i;
  *name = t + start;
  *name_len = i - start;
  if (i < n && t[i] == '=') {
    ++i;
    return 2;
  }
  if (i < n && IsBlank(t[i])) {
    // "NAME = value": blanks, then one "=", belong to the name.
    while (i < n && IsBlank(t[i])) ++i;
    if (i < n && t[i] == '=') {
      ++i;
      return 2;
    }
  }
  return 1;  // a marker or the end of the string is left for the next step
}

void DriverStringSkipValue(DriverStringCursor* c, const char** value, int32_t* value_len) {
  const char* t = c->text;
  int32_t n = c->len;
  int32_t& i = c->pos;
  while (i < n && IsBlank(t[i])) ++i;
  int32_t start = i;
  while (i < n && t[i] != c->marker) ++i;
  int32_t end = i;
  while (end > start && IsBlank(t[end - 1])) --end;
  *value = t + start;
  *value_len = end - start;
}

int32_t DriverStringSplit(const char* text, int32_t len, DriverStringSwitchFn fn, void* user) {
  if (text == nullptr || len <= 0 || fn == nullptr) return 0;
  DriverStringCursor c{text, len, 0, '/'};
  int32_t seen = 0;
  const char* name;
  int32_t name_len;
  int32_t step;
  while ((step = DriverStringNextName(&c, &name, &name_len)) != 0) {
    const char* value;
    int32_t value_len;
    DriverStringSkipValue(&c, &value, &value_len);
    if (name_len == 0) continue;                       // an empty switch names nothing
    if (value_len == 0 && step != 2) value = nullptr;  // neither "=" nor a value
    ++seen;
    if (!fn(user, name, name_len, value, value_len)) break;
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
