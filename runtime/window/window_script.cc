// The scripted event source: windows take queued events and record what
// they showed. Also the choice between it and the terminal face.
#include "runtime/window/window_script.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "host/mutex.h"
#include "host/window.h"
#include "runtime/core/file_access.h"
#include "runtime/window/window_face.h"

namespace orv_win {
namespace {

struct ScriptEvent {
  enum Kind { kAccept, kToggle, kClose } kind;
  int32_t control;
};

constexpr size_t kShownLimit = 1000;

// Guards g_events and g_shown.
Mutex g_script_mu;
std::deque<ScriptEvent> g_events GUARDED_BY(g_script_mu);
std::deque<orv::Shown> g_shown GUARDED_BY(g_script_mu);

std::atomic<bool> g_forced_script{false};

orv::Shown Make(orv::Shown::Kind kind, const std::string& title, const std::string& text,
                const std::string& tip = "", const std::string& help = "") {
  orv::Shown s;
  s.kind = kind;
  s.title = title;
  s.text = text;
  s.tip = tip;
  s.help = help;
  return s;
}

void Record(orv::Shown s) {
  MutexLock lock(&g_script_mu);
  g_shown.push_back(std::move(s));
  while (g_shown.size() > kShownLimit) g_shown.pop_front();
}

class Scripted : public Face {
 public:
  void Show(Window& w) override {
    Record(Make(orv::Shown::kWindow, w.title, w.font, "", w.help_id));
    for (const Control& c : w.controls) {
      orv::Shown cs = Make(orv::Shown::kControl, "", c.text, c.tip);
      cs.number = c.number;
      cs.kind_of_control = c.kind;
      cs.checked = c.checked;
      Record(cs);
    }
  }

  int32_t NextEvent(Window& w, int32_t* control) override {
    for (;;) {
      ScriptEvent e;
      {
        MutexLock lock(&g_script_mu);
        if (g_events.empty()) return ORV_EVENT_CLOSE;  // the script ran out
        e = g_events.front();
        g_events.pop_front();
      }
      if (e.kind == ScriptEvent::kClose) return ORV_EVENT_CLOSE;
      Control* c = Find(w, e.control);
      if (c == nullptr) continue;  // no such control: nothing happens
      if (e.kind == ScriptEvent::kToggle) {
        if (c->kind != ORV_CONTROL_CHECK) continue;
        SetChecked(*c, !c->checked);
      }
      *control = c->number;
      return ORV_EVENT_ACCEPTED;
    }
  }

  void Help(Window*, const std::string& id, const std::string& title,
            const std::string& text) override {
    Record(Make(orv::Shown::kHelp, title, text, "", id));
  }

  int32_t Message(const std::string& text, const std::string& caption, int32_t icon,
                  bool platform) override {
    orv::Shown s = Make(platform ? orv::Shown::kWarning : orv::Shown::kMessage, caption, text);
    s.style = static_cast<uint32_t>(icon);
    Record(s);
    return ORV_BUTTON_OK;
  }

  void Hide(Window& w) override { Record(Make(orv::Shown::kClosed, w.title, "")); }

 private:
  static Control* Find(Window& w, int32_t number) {
    for (Control& c : w.controls)
      if (c.number == number) return &c;
    return nullptr;
  }
};

Scripted g_scripted;

// The terminal library, loaded once from beside libOrvRUN.so (or from
// ORV_DRIVER_PATH). Null when it is not there or has no face.
Face* LoadTerminalFace() {
  static Face* face = [] {
    std::string dirs[2];
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&LoadTerminalFace), &info) != 0 && info.dli_fname) {
      std::string self = info.dli_fname;
      size_t slash = self.rfind('/');
      dirs[0] = slash == std::string::npos ? "." : self.substr(0, slash);
    }
    if (const char* env = std::getenv("ORV_DRIVER_PATH")) dirs[1] = env;
    for (const std::string& d : dirs) {
      if (d.empty()) continue;
      std::string path = d + "/libOrvWINtty.so";
      void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (h == nullptr) continue;
      auto make = reinterpret_cast<Face* (*)()>(dlsym(h, "OrvWinTtyFace"));
      Face* f = make != nullptr ? make() : nullptr;
      if (f != nullptr) return f;  // the handle stays open for the process
      dlclose(h);
    }
    return static_cast<Face*>(nullptr);
  }();
  return face;
}

bool WantTerminal() {
  if (g_forced_script.load() || !orv::FileAccessAllowed()) return false;
  const char* mode = std::getenv("ORV_WINDOWS");
  if (mode != nullptr && std::strcmp(mode, "script") == 0) return false;
  if (mode != nullptr && std::strcmp(mode, "tty") == 0) return true;
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

}  // namespace

Face* ScriptFace() {
  return &g_scripted;
}

Face* CurrentFace() {
  if (WantTerminal()) {
    if (Face* f = LoadTerminalFace()) return f;
  }
  return &g_scripted;
}

}  // namespace orv_win

namespace orv {

void UseScriptedWindows(bool on) {
  orv_win::g_forced_script.store(on);
}

bool TerminalWindows() {
  return orv_win::CurrentFace() != orv_win::ScriptFace();
}

void QueueAccept(int32_t control) {
  MutexLock lock(&orv_win::g_script_mu);
  orv_win::g_events.push_back({orv_win::ScriptEvent::kAccept, control});
}

void QueueToggle(int32_t control) {
  MutexLock lock(&orv_win::g_script_mu);
  orv_win::g_events.push_back({orv_win::ScriptEvent::kToggle, control});
}

void QueueClose() {
  MutexLock lock(&orv_win::g_script_mu);
  orv_win::g_events.push_back({orv_win::ScriptEvent::kClose, 0});
}

void ClearScript() {
  MutexLock lock(&orv_win::g_script_mu);
  orv_win::g_events.clear();
}

std::vector<Shown> TakeShown() {
  MutexLock lock(&orv_win::g_script_mu);
  std::vector<Shown> out(orv_win::g_shown.begin(), orv_win::g_shown.end());
  orv_win::g_shown.clear();
  return out;
}

}  // namespace orv
