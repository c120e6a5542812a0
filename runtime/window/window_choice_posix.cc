// The choice of face on POSIX systems: the terminal's when standard input
// and output are a terminal and libOrvWINtty.so loads, else the script.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/library_loader.h"
#include "runtime/window/window_face.h"
#include "runtime/window/window_script.h"

namespace orv_win {
namespace {

// The terminal library, loaded once from beside libOrvRUN.so (or from
// ORV_DRIVER_PATH). Null when it is not there or has no face.
Face* LoadTerminalFace() {
  static Face* face = [] {
    std::string dirs[2] = {orv_core::RuntimeDirectory(), ""};
    if (const char* env = std::getenv("ORV_DRIVER_PATH")) dirs[1] = env;
    for (const std::string& d : dirs) {
      if (d.empty()) continue;
      std::string path = d + "/libOrvWINtty.so";
      void* h = orv_core::OpenLibrary(path, nullptr);
      if (h == nullptr) continue;
      auto make = reinterpret_cast<Face* (*)()>(orv_core::LibrarySymbol(h, "OrvWinTtyFace"));
      Face* f = make != nullptr ? make() : nullptr;
      if (f != nullptr) return f;  // the handle stays open for the process
      orv_core::CloseLibrary(h);
    }
    return static_cast<Face*>(nullptr);
  }();
  return face;
}

bool WantTerminal() {
  if (ScriptForced()) return false;
  const char* mode = std::getenv("ORV_WINDOWS");
  if (mode != nullptr && std::strcmp(mode, "tty") == 0) return true;
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

}  // namespace

Face* CurrentFace() {
  if (WantTerminal()) {
    if (Face* f = LoadTerminalFace()) return f;
  }
  return ScriptFace();
}

}  // namespace orv_win

namespace orv {

bool TerminalWindows() {
  return orv_win::CurrentFace() != orv_win::ScriptFace();
}

}  // namespace orv
