// The scripted event source of the runtime's windows, and the choice
// between it and the platform's face.
//
// On POSIX systems (window_choice_posix.cc) windows show on the terminal
// when standard input and output are both a terminal and libOrvWINtty.so
// can be loaded; ORV_WINDOWS=tty asks for the terminal whenever the library
// loads. On Windows (window_win32.cc) message boxes are the system's
// (MessageBoxA) and the 4GL windows have no face of their own. Otherwise,
// or when ORV_WINDOWS=script is set or UseScriptedWindows(true) was called,
// they take their events from the script below and record what they
// showed.
//
// Thread-safety: the script and the record are guarded by one lock
// (g_script_mu in window_script.cc).
#ifndef RUNTIME_WINDOW_WINDOW_SCRIPT_H_
#define RUNTIME_WINDOW_WINDOW_SCRIPT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// Forces the scripted event source (true) or returns to the automatic
// choice (false).
void UseScriptedWindows(bool on);
// True when windows currently show on the terminal (never on Windows).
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

// ---- Inside the window service ---------------------------------------------

namespace orv_win {

class Face;  // window_face.h

// The scripted event source (static storage).
Face* ScriptFace();
// True when the script is forced (UseScriptedWindows(true),
// ORV_WINDOWS=script, or the runtime's file access switched off).
bool ScriptForced();
// The face windows use now: ScriptFace() when the script is forced; else
// the platform's (the terminal's when a terminal is attached and its
// library loads, on Windows the system's), else ScriptFace().
Face* CurrentFace();

}  // namespace orv_win

#endif  // RUNTIME_WINDOW_WINDOW_SCRIPT_H_
