// EditDriverString: the builder's event loop.
#include "design/edit_driver_string.h"

#include <new>

#include "design/builder_resources.h"
#include "design/driver_switch_list.h"
#include "design/mem_design_window.h"
#include "host/dcheck.h"
#include "host/window.h"

namespace {

// Frees the window however the builder ends.
class WindowHolder {
 public:
  explicit WindowHolder(OrvWindow* w) : w_(w) {}
  ~WindowHolder() { Orv$freewindow(w_); }
  WindowHolder(const WindowHolder&) = delete;
  WindowHolder& operator=(const WindowHolder&) = delete;
  OrvWindow* get() const { return w_; }

 private:
  OrvWindow* w_;
};

uint8_t Run(MemDesignWindow* self, int32_t size, char* buffer) {
  OrvUseBinding use = {kBuilderUseThreaded, &self->THREADED};
  WindowHolder window(Orv$pwopen(kBuilderModuleName, kBuilderWindowName, &use, 1));
  OrvWindow* w = window.get();
  if (w == nullptr) return 0;

  DriverSwitchList list;
  if (!list.AddFlag("THREADEDCONTENT", &self->THREADED)) return 0;
  // Messages about invalid switches come now, before the window shows.
  if (buffer != nullptr && size > 0) list.Parse(buffer, size);

  Orv$OPENwindow(w);
  Orv$StartEventLoop(w);
  uint8_t result = 0;
  bool done = false;
  while (!done) {
    int32_t event = Orv$EVENT(w);
    if (event == 0) break;  // the window ended some other way
    if (event == ORV_EVENT_ACCEPTED) {
      switch (Orv$ACCEPTED(w)) {
        case kBuilderButtonHelp:
          Orv$HELP(w, kBuilderHelpId);
          break;
        case kBuilderButtonOk:
          // A string that cannot be written is a cancel: the caller's
          // buffer stays as it was.
          result = list.Write(buffer, size) ? 1 : 0;
          done = true;
          break;
        case kBuilderButtonCancel:
          result = 0;
          done = true;
          break;
        default:
          break;  // the check box writes its byte itself
      }
    }
    if (!done && Orv$EndEventLoop(w) == 0) break;
  }
  return result;
}

}  // namespace

uint8_t mem_edit_driver_string(MemDesignWindow* self, int32_t size, char* buffer) {
  DCHECK(self != nullptr);
  try {
    return Run(self, size, buffer);
  } catch (const std::bad_alloc&) {
    return 0;  // nothing crosses into the host; the buffer is as it was
  }
}
