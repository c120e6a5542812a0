// The window service: resource modules, windows and their event loop,
// message boxes and help. Showing and events are the face's
// (runtime/window/window_face.h); this file keeps the windows' state.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/mutex.h"
#include "host/result_codes.h"
#include "host/window.h"
#include "runtime/window/window_face.h"
#include "runtime/window/window_script.h"

struct OrvWindow {
  orv_win::Window w;
  orv_win::Face* face = nullptr;  // chosen when the window is shown
  bool loop = false;              // between StartEventLoop and the end
};

namespace {

// The resource modules started, newest last. Guarded by g_modules_mu.
Mutex g_modules_mu;
std::vector<const OrvResourceModule*>& Modules() REQUIRES(g_modules_mu) {
  static std::vector<const OrvResourceModule*>* modules =
      new std::vector<const OrvResourceModule*>;  // outlives every static destructor
  return *modules;
}

bool Same(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

std::string Text(const char* s) {
  return s != nullptr ? s : "";
}

// Runs a call of the face. The window service throws nothing into its
// callers (a driver's builder among them): a face that runs out of memory
// showing or recording something gives the call's fallback instead.
template <typename T, typename F>
T Guarded(T fallback, F&& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return fallback;
  }
}

const OrvHelpRes* FindHelp(const OrvResourceModule* m, const char* id) {
  for (int32_t i = 0; m != nullptr && i < m->nhelp; ++i)
    if (Same(m->help[i].id, id)) return &m->help[i];
  return nullptr;
}

}  // namespace

int32_t Orv$init(const OrvResourceModule* module) {
  if (module == nullptr) return 0;
  MutexLock lock(&g_modules_mu);
  auto& mods = Modules();
  for (const OrvResourceModule* m : mods)
    if (m == module) return 0;
  try {
    mods.push_back(module);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  return 0;
}

void Orv$term(const OrvResourceModule* module) {
  MutexLock lock(&g_modules_mu);
  auto& mods = Modules();
  for (size_t i = 0; i < mods.size(); ++i) {
    if (mods[i] == module) {
      mods.erase(mods.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

OrvWindow* Orv$pwopen(const char* module, const char* window, const OrvUseBinding* uses,
                      int32_t nuses) {
  // The resource is copied into the window, so a module that ends while
  // the window lives leaves nothing dangling.
  MutexLock lock(&g_modules_mu);
  const auto& mods = Modules();
  for (size_t i = mods.size(); i-- > 0;) {  // the newest module of that name wins
    const OrvResourceModule* m = mods[i];
    if (!Same(m->name, module)) continue;
    for (int32_t k = 0; k < m->nwindows; ++k) {
      const OrvWindowRes& r = m->windows[k];
      if (!Same(r.name, window)) continue;
      OrvWindow* w = new (std::nothrow) OrvWindow;
      if (w == nullptr) return nullptr;
      try {
        w->w.module = Text(m->name);
        w->w.name = Text(r.name);
        w->w.title = Text(r.title);
        w->w.font = Text(r.font);
        w->w.help_id = Text(r.help_id);
        for (int32_t c = 0; c < r.ncontrols; ++c) {
          const OrvControlRes& cr = r.controls[c];
          orv_win::Control ctl;
          ctl.number = cr.number;
          ctl.kind = cr.kind;
          ctl.text = Text(cr.text);
          ctl.tip = Text(cr.tip);
          for (int32_t u = 0; u < nuses && cr.use != nullptr; ++u)
            if (Same(uses[u].name, cr.use)) ctl.use = uses[u].byte;
          w->w.controls.push_back(std::move(ctl));
        }
      } catch (const std::bad_alloc&) {
        delete w;
        return nullptr;
      }
      return w;
    }
  }
  return nullptr;
}

void Orv$OPENwindow(OrvWindow* w) {
  if (w == nullptr || w->w.shown || w->w.ended) return;
  for (orv_win::Control& c : w->w.controls)
    if (c.kind == ORV_CONTROL_CHECK) c.checked = c.use != nullptr && *c.use != 0;
  w->w.focus = 0;
  w->face = orv_win::CurrentFace();
  w->w.shown = true;
  Guarded(0, [&] {
    w->face->Show(w->w);
    return 0;
  });
}

void Orv$StartEventLoop(OrvWindow* w) {
  if (w != nullptr && w->w.shown) w->loop = true;
}

int32_t Orv$EVENT(OrvWindow* w) {
  if (w == nullptr || !w->w.shown || !w->loop || w->w.ended) return 0;
  int32_t control = 0;
  // An event that cannot be read for want of memory closes the window.
  int32_t e = Guarded(0, [&] { return w->face->NextEvent(w->w, &control); });
  if (e == ORV_EVENT_ACCEPTED) {
    w->w.accepted = control;
  } else {
    e = ORV_EVENT_CLOSE;
    w->w.ended = true;  // the close event is the last one
  }
  return e;
}

int32_t Orv$EndEventLoop(OrvWindow* w) {
  if (w == nullptr) return 0;
  if (w->w.ended) w->loop = false;
  return w->loop ? 1 : 0;
}

int32_t Orv$ACCEPTED(OrvWindow* w) {
  return w != nullptr ? w->w.accepted : 0;
}

namespace {
void ShowHelp(OrvWindow* w, const char* id);
}  // namespace

void Orv$HELP(OrvWindow* w, const char* id) {
  Guarded(0, [&] {
    ShowHelp(w, id);
    return 0;
  });
}

namespace {

void ShowHelp(OrvWindow* w, const char* id) {
  const OrvHelpRes* h = nullptr;
  {
    MutexLock lock(&g_modules_mu);
    const auto& mods = Modules();
    for (size_t i = mods.size(); i-- > 0 && h == nullptr;) {
      if (w == nullptr || Same(mods[i]->name, w->w.module.c_str())) h = FindHelp(mods[i], id);
    }
  }
  orv_win::Face* face = w != nullptr && w->face != nullptr ? w->face : orv_win::CurrentFace();
  if (h != nullptr) {
    face->Help(w != nullptr ? &w->w : nullptr, Text(id), Text(h->title), Text(h->text));
  } else {
    // A topic that no module has still answers, as a help viewer does.
    face->Help(w != nullptr ? &w->w : nullptr, Text(id), Text(id),
               "No help is available for this topic.");
  }
}

}  // namespace

void Orv$freewindow(OrvWindow* w) {
  if (w == nullptr) return;
  if (w->w.shown) {
    Guarded(0, [&] {
      w->face->Hide(w->w);
      return 0;
    });
  }
  delete w;
}

int32_t Orv$MessageBox(const char* text, const char* caption, int32_t icon) {
  // A box that cannot be shown is dismissed at once.
  return Guarded(static_cast<int32_t>(ORV_BUTTON_OK), [&] {
    return orv_win::CurrentFace()->Message(Text(text), Text(caption), icon, false);
  });
}

int32_t Orv$PlatformMessageBox(void* /*owner*/, const char* text, const char* caption,
                               uint32_t style) {
  // There is no owner window to centre on: the box is modal on its own.
  return Guarded(static_cast<int32_t>(ORV_BUTTON_OK), [&] {
    return orv_win::CurrentFace()->Message(Text(text), Text(caption), static_cast<int32_t>(style),
                                           true);
  });
}
