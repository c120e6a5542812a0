// Splitting a driver string into switches.
//
// Syntax: switches separated by blanks or tabs, each an optional "/" and a
// name, optionally followed by "=value" (the value runs to the next blank,
// tab or "/"). "//" is an empty switch and is skipped.
#ifndef HOST_DRVSTRING_H_
#define HOST_DRVSTRING_H_

#include <cstdint>

#include "host/export.h"

class ORV_API DriverStringParser {
 public:
  virtual ~DriverStringParser();
  // Called once per switch: name and value as (pointer, length); value is
  // null when the switch has no "=". Return false to stop parsing.
  virtual bool Switch(const char* name, int32_t name_len, const char* value,
                      int32_t value_len) = 0;
  // Parses text (zero terminated). flags: 1 = switch names are matched
  // without regard to case by the callbacks (passed through for them).
  // Returns the number of switches seen.
  int32_t Parse(const char* text, int32_t flags);
  int32_t flags() const { return flags_; }

 private:
  int32_t flags_ = 0;
};

// The splitter behind Parse, for callers that must split a driver string
// exactly as Parse does but without a parser object (the driver string
// builder). fn is called once per switch, value null when there is no "=";
// it returns false to stop. Blanks around "=" belong to the switch. Returns
// the number of switches seen.
typedef bool (*DriverStringSwitchFn)(void* user, const char* name, int32_t name_len,
                                     const char* value, int32_t value_len);
extern "C" ORV_API int32_t DriverStringSplit(const char* text, int32_t len,
                                             DriverStringSwitchFn fn, void* user);

#endif  // HOST_DRVSTRING_H_
