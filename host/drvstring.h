// Splitting a driver string into switches.
//
// Syntax (the driver string builder reads it the same way): blanks and
// tabs are skipped, an optional "/" opens a switch, and the name runs to
// the next blank, tab, "=" or "/". Blanks and one "=" after the name are
// stepped over. Whatever follows, up to the next "/", is the switch's value
// (a switch without a "/" before the next name swallows that name). "//"
// holds an empty switch, which names nothing and is skipped.
#ifndef HOST_DRVSTRING_H_
#define HOST_DRVSTRING_H_

#include <cstdint>

#include "export.h"

class ORV_API DriverStringParser {
 public:
  virtual ~DriverStringParser();
  // Called once per switch: name and value as (pointer, length); value is
  // null when the switch has neither "=" nor a value. Return false to stop
  // parsing.
  virtual bool Switch(const char* name, int32_t name_len, const char* value, int32_t value_len) = 0;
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
// builder). fn is called once per switch, value null when there is
// neither "=" nor a value; it returns false to stop. Blanks around "=" belong to the switch.
// Returns the number of switches seen.
typedef bool (*DriverStringSwitchFn)(void* user, const char* name, int32_t name_len,
                                     const char* value, int32_t value_len);
extern "C" ORV_API int32_t DriverStringSplit(const char* text, int32_t len, DriverStringSwitchFn fn,
                                             void* user);

// The grammar one step at a time, for callers that keep their own switch
// table (the driver string builder): DriverStringSplit is made of these two
// steps, so both read every string alike.
struct DriverStringCursor {
  const char* text;
  int32_t len;
  int32_t pos;  // 0-based; starts at 0
  char marker;  // the switch prefix, "/"
};
// Reads the next switch name into (*name, *name_len); the name may be
// empty ("//", a lone "="). Returns 0 at the end of the string, 1 for a
// name, 2 for a name after which an "=" was stepped over.
extern "C" ORV_API int32_t DriverStringNextName(DriverStringCursor* c, const char** name,
                                                int32_t* name_len);
// Steps over the value of the switch just read: blanks and tabs, then
// everything up to the next marker or the end of the string. The stepped
// text, without trailing blanks, is (*value, *value_len).
extern "C" ORV_API void DriverStringSkipValue(DriverStringCursor* c, const char** value,
                                              int32_t* value_len);

#endif  // HOST_DRVSTRING_H_
