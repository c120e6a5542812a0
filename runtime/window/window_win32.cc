// The choice of face on Windows, and the system's face: message boxes and
// help are the system's (MessageBoxA); the 4GL windows have no face of
// their own here, so a window that a program opens outside the script ends
// at once, as one that the user closed.
#include <windows.h>

#include <string>

#include "host/window.h"
#include "runtime/window/window_face.h"
#include "runtime/window/window_script.h"

namespace orv_win {
namespace {

class System : public Face {
 public:
  void Show(Window&) override {}

  int32_t NextEvent(Window&, int32_t*) override { return ORV_EVENT_CLOSE; }

  void Help(Window*, const std::string&, const std::string& title,
            const std::string& text) override {
    MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
  }

  int32_t Message(const std::string& text, const std::string& caption, int32_t icon,
                  bool platform) override {
    // The platform box gets the caller's style bits as they are; the
    // runtime's own box an OK button and the warning icon it asks for.
    UINT style = platform ? static_cast<UINT>(icon)
                          : MB_OK | (icon == ORV_ICON_WARNING ? MB_ICONWARNING : 0);
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
    return ORV_BUTTON_OK;
  }

  void Hide(Window&) override {}
};

System g_system;

}  // namespace

Face* CurrentFace() {
  return ScriptForced() ? ScriptFace() : &g_system;
}

}  // namespace orv_win

namespace orv {

bool TerminalWindows() {
  return false;
}

}  // namespace orv
