// DriverSwitchList: the switch table of the driver string builder. It knows
// the driver's switches, sets the variables bound to them from a driver
// string, and writes them back as a driver string.
//
// Reading follows the runtime's grammar step by step (DriverStringNextName
// and DriverStringSkipValue of host/drvstring.h), so a string means the
// same to the builder as to the driver at run time. A known flag reads no
// value: what follows it is the next name. An unknown name is reported
// ("Poorly formed driver string.  NAME is not a valid switch") and its
// value, up to the next "/", is dropped.
//
// Thread-safety: none; a list lives inside one builder call.
#ifndef DESIGN_DRIVER_SWITCH_LIST_H_
#define DESIGN_DRIVER_SWITCH_LIST_H_

#include <cstdint>
#include <vector>

// One switch. Text fields are zero terminated within their widths.
struct MemSwitchEntry {
  char NAME[31];          // upper case, trailing blanks removed
  uint8_t* BVALUE;        // the byte a flag sets: 1 present, 0 absent
  char DEFAULTVALUE[31];  // the value that needs no switch ("0" for a flag)
  char TRUEVALUE[7];      // empty for a flag: it takes no value
  char FALSEVALUE[7];
  uint16_t DTYPE;  // kFlagSwitch
};

constexpr uint16_t kFlagSwitch = 1;

class DriverSwitchList {
 public:
  DriverSwitchList() = default;

  // Adds a flag bound to *variable and clears the variable. The name is
  // kept without trailing blanks, in upper case, cut to 30 characters.
  // False when memory ran out (nothing is added).
  bool AddFlag(const char* name, uint8_t* variable);

  // Sets the bound variables from the first len bytes of text (a zero
  // byte ends it earlier). Reports every invalid switch with a message box.
  void Parse(const char* text, int32_t len);

  // True when the entry's variable holds its default value.
  bool IsDefault(const MemSwitchEntry& e) const;

  // Replaces buffer's content by the driver string for the current values:
  // "/NAME " for every flag that is set. At most size - 1 characters and
  // the terminating zero are written; size <= 0 writes nothing. False, with
  // the buffer as it was, when memory ran out (std::bad_alloc from making
  // the text leaves it as it was too).
  bool Write(char* buffer, int32_t size) const;

  // The text Write stores (uncut).
  void Text(std::vector<char>* out) const;

  const std::vector<MemSwitchEntry>& entries() const { return TOKENQ; }

 private:
  // Names and values are read through a 255-byte work buffer: characters
  // beyond the 254th of one name are dropped.
  static constexpr int32_t kWorkSize = 255;

  // The entry of that upper-case name, or null (entries sorted by NAME).
  MemSwitchEntry* Lookup(const char* name);

  std::vector<MemSwitchEntry> TOKENQ;  // the known switches
  char MARKER = '/';                   // the switch prefix
};

#endif  // DESIGN_DRIVER_SWITCH_LIST_H_
