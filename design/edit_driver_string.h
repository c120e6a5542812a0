// EditDriverString: the driver string builder. Opens the builder window on
// the caller's driver string and, when the developer presses OK, writes the
// new driver string back.
#ifndef DESIGN_EDIT_DRIVER_STRING_H_
#define DESIGN_EDIT_DRIVER_STRING_H_

#include <cstdint>

struct MemDesignWindow;

// buffer holds size bytes with the current driver string (read up to its
// terminator or size bytes, whichever comes first). Returns 1 when the
// developer pressed OK and buffer holds the new string (terminated within
// size), else 0 with buffer unchanged. self->THREADED is the check box.
// REQUIRES: self is not null.
uint8_t mem_edit_driver_string(MemDesignWindow* self, int32_t size, char* buffer);

#endif  // DESIGN_EDIT_DRIVER_STRING_H_
