// The face of the runtime's window service: what shows a window and
// delivers its events. Two faces exist: the terminal dialog
// (libOrvWINtty.so, loaded only when a terminal is attached) and the
// scripted event source (runtime/window/window_script.cc).
//
// The interface is header-only so that the terminal library needs nothing
// of libOrvRUN.so: it is handed a Window and works on it.
//
// Thread-safety: a face is called with the window service's lock
// (g_modules_mu in window.cc) NOT held; a window is used by one thread at a
// time. Each face guards its own shared state.
#ifndef RUNTIME_WINDOW_WINDOW_FACE_H_
#define RUNTIME_WINDOW_WINDOW_FACE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace orv_win {

struct Control {
  int32_t number = 0;
  int32_t kind = 0;        // ORV_CONTROL_CHECK or ORV_CONTROL_BUTTON
  std::string text;        // with its "&" accelerator mark
  std::string tip;         // may hold line breaks
  uint8_t* use = nullptr;  // the bound byte of a check box, or null
  bool checked = false;
};

// A window made from its resource.
// Invariant: ended implies no further events are delivered.
struct Window {
  std::string module, name, title, font, help_id;
  std::vector<Control> controls;
  int32_t accepted = 0;  // control of the last accepted event
  bool shown = false;
  bool ended = false;
  int32_t focus = 0;  // index into controls (the terminal face moves it)
};

// Sets or clears a check box and writes its use variable.
inline void SetChecked(Control& c, bool on) {
  c.checked = on;
  if (c.use != nullptr) *c.use = on ? 1 : 0;
}

// The accelerator letter of a text ("&OK" -> 'O'), 0 when there is none.
// "&&" stands for a literal "&".
inline char Accelerator(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '&') {
      if (text[i + 1] == '&') {
        ++i;
        continue;
      }
      return text[i + 1];
    }
  }
  return 0;
}

// The text without its accelerator marks.
inline std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

class Face {
 public:
  virtual ~Face() = default;
  // The window becomes visible; its check boxes already show their bytes.
  virtual void Show(Window& w) = 0;
  // Waits for the next event of a shown window: returns ORV_EVENT_ACCEPTED
  // with *control set, or ORV_EVENT_CLOSE. A check box that the user
  // toggles is set through SetChecked before its accepted event returns.
  virtual int32_t NextEvent(Window& w, int32_t* control) = 0;
  // Modal help text of topic id (w may be null).
  virtual void Help(Window* w, const std::string& id, const std::string& title,
                    const std::string& text) = 0;
  // Modal message box; platform is true for the platform's warning box.
  // Returns ORV_BUTTON_OK.
  virtual int32_t Message(const std::string& text, const std::string& caption, int32_t icon,
                          bool platform) = 0;
  // The window goes away (after Show; called once).
  virtual void Hide(Window& w) = 0;
};

}  // namespace orv_win

// The terminal library's one export: its face (static storage), or null
// when the terminal cannot be used.
extern "C" orv_win::Face* OrvWinTtyFace();

#endif  // RUNTIME_WINDOW_WINDOW_FACE_H_
