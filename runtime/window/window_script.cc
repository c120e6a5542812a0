// The scripted event source: windows take queued events and record what
// they showed.
#include "runtime/window/window_script.h"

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

// Feeds windows from a queue of prepared events and records what they show in a second queue,
// which TakeShown empties. All windows share both queues under one mutex, so an event goes to
// whichever window asks next, not to a chosen one. Events have to be queued before NextEvent runs,
// because an empty queue closes the window instead of waiting.
struct ScriptEvent {
  enum Kind { kAccept, kToggle, kClose } kind;
  int32_t control;
};

// The oldest records go first: the 1001st pushes out the 1st. A window with 3 controls takes 4
// records.
constexpr size_t kShownLimit = 1000;

// Guards g_events and g_shown.
Mutex g_script_mu;
std::deque<ScriptEvent> g_events GUARDED_BY(g_script_mu);
std::deque<orv::Shown> g_shown GUARDED_BY(g_script_mu);

// Atomic because ScriptForced reads it without taking g_script_mu.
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
    // Record locks for each entry separately, so another thread's records can fall between a
    // window and its controls.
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
        // The lock covers only the copy and the pop; the window itself is changed outside it.
        MutexLock lock(&g_script_mu);
        if (g_events.empty()) return ORV_EVENT_CLOSE;  // the script ran out
        e = g_events.front();
        g_events.pop_front();
      }
      if (e.kind == ScriptEvent::kClose) return ORV_EVENT_CLOSE;
      Control* c = Find(w, e.control);
      if (c == nullptr) continue;  // no such control: nothing happens
      // An accept aimed at a check box reports it without changing its state; only a toggle does
      // that. A toggle aimed at another kind of control is used up, and the loop takes the next
      // event.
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
    // Keeps the bits as unsigned, which gives back the style that Orv$PlatformMessageBox cast to
    // signed.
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

}  // namespace

Face* ScriptFace() {
  // Returns the same address on each call; TerminalWindows relies on this when it compares faces.
  return &g_scripted;
}

bool ScriptForced() {
  // Without file access no face is loaded or shown: windows take their
  // events from the script.
  if (g_forced_script.load() || !orv::FileAccessAllowed()) return true;
  const char* mode = std::getenv("ORV_WINDOWS");
  return mode != nullptr && std::strcmp(mode, "script") == 0;
}

}  // namespace orv_win

namespace orv {

void UseScriptedWindows(bool on) {
  // Passing false only lifts this override; denied file access or ORV_WINDOWS=script still selects
  // the script.
  orv_win::g_forced_script.store(on);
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
  // The 0 is a filler: NextEvent returns on a close before it looks up a control.
  orv_win::g_events.push_back({orv_win::ScriptEvent::kClose, 0});
}

void ClearScript() {
  MutexLock lock(&orv_win::g_script_mu);
  // Drops pending events only; the records stay for TakeShown.
  orv_win::g_events.clear();
}

std::vector<Shown> TakeShown() {
  MutexLock lock(&orv_win::g_script_mu);
  // Copying and clearing under one lock keeps a record added meanwhile from being lost.
  std::vector<Shown> out(orv_win::g_shown.begin(), orv_win::g_shown.end());
  orv_win::g_shown.clear();
  return out;
}

}  // namespace orv
