// The design-time calls a development environment makes, and the scripted
// event source of the runtime's windows.
//
// A Designer holds one reference on a driver's design-time object (made by
// the factory in the driver's registration record) and releases it when it
// goes away:
//
//   std::unique_ptr<orv::Designer> d;
//   std::string why;
//   if (orv::Designer::Open("MEMORY", &d, &why)) {
//     d->HasFeature(2);
//     std::string s = "/THREADEDCONTENT";
//     if (d->EditDriverString(&s)) ...;       // the builder window
//     orv::Result r = d->ImportFile(*file);   // refused: 37
//   }
//
// Windows show on the terminal when standard input and output are both a
// terminal and libOrvWINtty.so can be loaded; otherwise, or when
// ORV_WINDOWS=script is set or UseScriptedWindows(true) was called, they
// take their events from the script below and record what they showed.
// ORV_WINDOWS=tty asks for the terminal whenever the library loads.
//
// Thread-safety: the script and the record are guarded by one lock
// (g_script_mu in window_script.cc); a Designer is used by one thread at a
// time.
#ifndef RUNTIME_WINDOW_WINDOW_DESIGN_H_
#define RUNTIME_WINDOW_WINDOW_DESIGN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/window.h"
#include "runtime/program.h"

namespace orv {

class Designer {
 public:
  // The design-time object of the driver of that name (loaded on first
  // use). False with the reason in *error when the driver is unknown, has
  // no factory, or the factory returned null.
  static bool Open(std::string_view driver, std::unique_ptr<Designer>* out,
                   std::string* error = nullptr);
  ~Designer();  // releases the object
  Designer(const Designer&) = delete;
  Designer& operator=(const Designer&) = delete;

  bool HasFeature(int32_t feature);
  // Opens the driver's builder on *driver_string in a buffer of size bytes
  // (the string is cut to size - 1 first). True when the developer pressed
  // OK: *driver_string is then the new string.
  bool EditDriverString(std::string* driver_string, int32_t size = 256);
  // Asks the driver to import into the file; returns the error state the
  // request left (code, message, file).
  Result ImportFile(File& file);
  std::string FilePattern();
  std::string FileDescription();
  // The object itself (its reference stays the Designer's).
  IDriverDesign* object() { return object_; }

 private:
  explicit Designer(IDriverDesign* object) : object_(object) {}
  IDriverDesign* object_;
};

// ---- Scripted windows ----------------------------------------------------

// Forces the scripted event source (true) or returns to the automatic
// choice (false).
void UseScriptedWindows(bool on);
// True when windows currently show on the terminal.
bool TerminalWindows();

// Events for the next windows, taken in order. A window whose script runs
// out is closed.
void QueueAccept(int32_t control);  // press control n
void QueueToggle(int32_t control);  // toggle check box n (then its accepted event)
void QueueClose();                  // close the window (Escape)
void ClearScript();

// What a window showed, in order.
struct Shown {
  enum Kind {
    kWindow,   // title, text = font, help = help id; at Orv$OPENwindow
    kControl,  // one per control after its window: number, text, tip, checked
    kMessage,  // Orv$MessageBox: title = caption, text
    kWarning,  // the platform warning box: title = caption, text, style
    kHelp,     // Orv$HELP: title, text = the help text, help = its id
    kClosed,   // the window went away
  } kind = kWindow;
  std::string title;
  std::string text;
  std::string tip;
  std::string help;
  int32_t number = 0;
  int32_t kind_of_control = 0;
  bool checked = false;
  uint32_t style = 0;
};
// Takes what was recorded since the last call (the oldest entries are
// dropped beyond 1000).
std::vector<Shown> TakeShown();

}  // namespace orv

#endif  // RUNTIME_WINDOW_WINDOW_DESIGN_H_
