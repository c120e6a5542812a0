// MemDesignWindow: the inner design-time object, an instance of a class of
// the host's 4GL class system (made with Orv$NewMemT). It holds the
// builder's check box value and answers the design-time requests that the
// outer MemDesignObject passes on.
//
// COUNT is the number of holders minus one (0 after creation: its maker is
// its one holder) and is kept in the host's decimal arithmetic. The
// release by the last holder frees the instance.
//
// Thread-safety: none. A design-time object is used by the development
// environment's one thread; the outer object's count is the atomic one.
#ifndef DESIGN_MEM_DESIGN_WINDOW_H_
#define DESIGN_MEM_DESIGN_WINDOW_H_

#include <cstdint>

#include "host/window.h"

struct MemDesignWindow;

// The class's operation table, in slot order.
struct MemDesignWindowOps {
  uint32_t (*link)(MemDesignWindow* self);                     // 0: COUNT + 1; returns the holders
  uint32_t (*release)(MemDesignWindow* self);                  // 1: returns the holders that remain
  uint32_t (*usage)(MemDesignWindow* self);                    // 2: the holders
  uint8_t (*feature)(MemDesignWindow* self, int32_t feature);  // 3
  uint8_t (*edit)(MemDesignWindow* self, int32_t size, char* buffer);  // 4
  const char* (*pattern)(MemDesignWindow* self);                       // 5: "*.*"
  const char* (*description)(MemDesignWindow* self);                   // 6: "All Files"
};

struct MemDesignWindow {
  const MemDesignWindowOps* IDRVMETAWINDOW;
  uint32_t COUNT;
  uint8_t THREADED;  // the builder's check box
};

// The class description handed to Orv$NewMemT.
extern const OrvClass kMemDesignWindowClass;

// A new instance with COUNT 0, or null when memory ran out.
MemDesignWindow* mem_new_design_window();

#endif  // DESIGN_MEM_DESIGN_WINDOW_H_
