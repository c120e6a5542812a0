// The host's design-time services as a driver sees them: window resources,
// windows with their event loop, message boxes, help, the 4GL class
// service, and the interface of a driver's design-time object.
//
// Resources. A driver keeps its windows and help topics as data (an
// OrvResourceModule) and hands each module to Orv$init when the library
// starts and to Orv$term when it ends. Orv$pwopen finds a window by module
// and window name among the modules started.
//
// Windows. Orv$pwopen makes a window from its resource and binds the use
// variables of its controls to the caller's bytes; Orv$OPENwindow shows
// it; the event loop is
//
//   Orv$StartEventLoop(w);
//   for (;;) {
//     int32_t e = Orv$EVENT(w);          // waits; 0: the window ended
//     if (e == 0) break;
//     ... Orv$ACCEPTED(w) ...             // for ORV_EVENT_ACCEPTED
//     if (!Orv$EndEventLoop(w)) break;    // 0: the loop is over
//   }
//   Orv$freewindow(w);
//
// A check box writes its bound byte (1 set, 0 clear) itself when it is
// toggled; the caller only reads the byte. Closing a window (Escape, the
// close box) gives ORV_EVENT_CLOSE and then 0.
//
// The runtime shows windows on a terminal when one is attached and
// otherwise through a scripted event source (runtime/window/window_script.h).
// Either way every call below returns; none waits forever on a script that
// ran out (the window closes instead).
//
// Thread-safety: the calls may be made from any thread; a window is used by
// the thread that made it.
#ifndef HOST_WINDOW_H_
#define HOST_WINDOW_H_

#include <cstdint>

#include "export.h"
#include "records.h"

// ---- Resources ------------------------------------------------------------

enum : int32_t {
  ORV_CONTROL_CHECK = 1,   // a check box bound to a byte
  ORV_CONTROL_BUTTON = 2,  // a push button
};

// One control. "&" in the text marks the next letter as the accelerator.
// tip may hold line breaks ("\n"); use names the use variable the control
// is bound to ("?SELF:THREADED"), null for none.
struct OrvControlRes {
  int32_t number;
  int32_t kind;
  const char* text;
  const char* tip;
  const char* use;
};

struct OrvWindowRes {
  const char* name;  // "P5$BUILDERWINDOW"
  const char* title;
  const char* font;
  const char* help_id;  // topic of the window's help ("~DrvStrMem")
  int32_t ncontrols;
  const OrvControlRes* controls;
};

struct OrvHelpRes {
  const char* id;  // "~DrvStrMem"
  const char* title;
  const char* text;
};

struct OrvResourceModule {
  const char* name;  // "MEMMETA$MEMMEoff"
  int32_t nwindows;
  const OrvWindowRes* windows;
  int32_t nhelp;
  const OrvHelpRes* help;
};

// A use variable of a window: its name and the byte it stands for.
struct OrvUseBinding {
  const char* name;
  uint8_t* byte;
};

// ---- Window events -------------------------------------------------------

enum : int32_t {
  ORV_EVENT_ACCEPTED = 1,  // a control was accepted (pressed or toggled)
  ORV_EVENT_CLOSE = 2,     // the window is being closed
};

// Icons and results of Orv$MessageBox.
enum : int32_t {
  ORV_ICON_NONE = 0,
  ORV_ICON_WARNING = 1,
  ORV_BUTTON_OK = 1,
};

// Style of the platform message box: the warning icon.
constexpr uint32_t ORV_MB_ICONWARNING = 0x30;

struct OrvWindow;  // the runtime's window

extern "C" {
// Starts / ends a design-time resource module. Orv$init returns 0, or 8
// when memory ran out; a module started twice is kept once.
ORV_API int32_t Orv$init(const OrvResourceModule* module);
ORV_API void Orv$term(const OrvResourceModule* module);

// Makes the window of that name from the module's resources, binding each
// control whose use variable is named in uses to its byte. Null when there
// is no such window or memory ran out.
ORV_API OrvWindow* Orv$pwopen(const char* module, const char* window, const OrvUseBinding* uses,
                              int32_t nuses);
// Shows the window (its check boxes read their bytes now).
ORV_API void Orv$OPENwindow(OrvWindow* w);
ORV_API void Orv$StartEventLoop(OrvWindow* w);
// Waits for the next event and returns its number; 0 when the window has
// ended (or w is null).
ORV_API int32_t Orv$EVENT(OrvWindow* w);
// Ends the handling of the current event; returns 1 while the loop goes on,
// 0 once the window has ended.
ORV_API int32_t Orv$EndEventLoop(OrvWindow* w);
// The control number of the last accepted event (0 for none).
ORV_API int32_t Orv$ACCEPTED(OrvWindow* w);
// Shows the help topic id of the window's module (modal; returns when the
// reader closes it). w may be null: the topic is looked up in every module.
ORV_API void Orv$HELP(OrvWindow* w, const char* id);
// Ends and frees the window (null is fine).
ORV_API void Orv$freewindow(OrvWindow* w);

// A modal message box with an OK button. caption may be empty. Returns
// ORV_BUTTON_OK when it was dismissed.
ORV_API int32_t Orv$MessageBox(const char* text, const char* caption, int32_t icon);
// The platform's warning box (owner window, text, caption, style bits:
// ORV_MB_ICONWARNING shows the warning icon). Returns ORV_BUTTON_OK.
ORV_API int32_t Orv$PlatformMessageBox(void* owner, const char* text, const char* caption,
                                       uint32_t style);
}

// ---- 4GL classes ---------------------------------------------------------

// A class of the 4GL class system that a library describes: the size of an
// instance and the operation table that its first word refers to.
struct OrvClass {
  const char* name;
  uint32_t size;  // bytes of an instance, the table reference included
  const void* table;
};

extern "C" {
// A new instance of the class: size bytes cleared, the first word set to
// the class's table. Null when memory ran out (or size is too small).
ORV_API void* Orv$NewMemT(const OrvClass* cls);
// Frees an instance made by Orv$NewMemT (null is fine).
ORV_API void Orv$DisposeMemT(const OrvClass* cls, void* instance);
// Number of instances of the class alive (for tests and leak checks).
ORV_API int32_t Orv$MemTLive(const OrvClass* cls);
}

// ---- The design-time object of a driver ----------------------------------

// What a driver's design-time factory (DrvReg::design_factory) returns. The
// host holds it by reference count: the factory's reference is the
// caller's; the last Release destroys the object. Slot order is binding.
class IDriverDesign {
 public:
  virtual int32_t Link() = 0;                       // 0
  virtual int32_t Release() = 0;                    // 1
  virtual int32_t GetUsage() = 0;                   // 2
  virtual uint8_t HasFeature(int32_t feature) = 0;  // 3
  virtual void ImportFile(FileObject* file) = 0;    // 4
  // unused is passed by the host and not read. buffer holds size bytes: the
  // current driver string on entry (terminated within size, or not at
  // all), the new one when the result is 1.
  virtual uint8_t EditDriverString(intptr_t unused, int32_t size, char* buffer) = 0;  // 5
  virtual const char* FilePattern() = 0;                                              // 6
  virtual const char* FileDescription() = 0;                                          // 7

 protected:
  virtual ~IDriverDesign() = default;  // 8, 9: destroyed by the last Release
};

#endif  // HOST_WINDOW_H_
