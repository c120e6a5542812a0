// The scripted face of the window service and the choice between faces.
#ifndef RUNTIME_WINDOW_WINDOW_SCRIPT_H_
#define RUNTIME_WINDOW_WINDOW_SCRIPT_H_

#include "runtime/window/window_face.h"

namespace orv_win {

// The scripted event source (static storage).
Face* ScriptFace();
// The face windows use now: the terminal's when a terminal is attached and
// its library loads (and the script is not forced), else ScriptFace().
Face* CurrentFace();

}  // namespace orv_win

#endif  // RUNTIME_WINDOW_WINDOW_SCRIPT_H_
