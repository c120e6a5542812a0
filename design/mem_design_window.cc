// MemDesignWindow: counting in the host's decimal arithmetic and the
// answers of the inner design-time object.
#include "design/mem_design_window.h"

#include "design/edit_driver_string.h"
#include "host/decimal.h"

namespace {

// a + b (or a - b) through the decimal stack.
uint32_t DecStep(uint32_t a, bool add) {
  Orv$DPushULong(a);
  Orv$DPushULong(1);
  if (add) {
    Orv$DecAdd();
  } else {
    Orv$DecSub();
  }
  return Orv$DPopUlong();
}

bool IsZero(uint32_t v) {
  Orv$DPushULong(v);
  Orv$DPushULong(0);
  return Orv$DecDistinct() == 0;
}

uint32_t Link(MemDesignWindow* self) {
  self->COUNT = DecStep(self->COUNT, true);
  return DecStep(self->COUNT, true);
}

uint32_t Release(MemDesignWindow* self) {
  if (IsZero(self->COUNT)) {
    Orv$DisposeMemT(&kMemDesignWindowClass, self);
    return 0;
  }
  self->COUNT = DecStep(self->COUNT, false);
  // The holders that remain: the count after this release, plus one.
  return DecStep(self->COUNT, true);
}

uint32_t Usage(MemDesignWindow* self) {
  return DecStep(self->COUNT, true);
}

uint8_t Feature(MemDesignWindow*, int32_t feature) {
  return feature == 2 ? 1 : 0;
}

uint8_t Edit(MemDesignWindow* self, int32_t size, char* buffer) {
  return mem_edit_driver_string(self, size, buffer);
}

const char* Pattern(MemDesignWindow*) {
  return "*.*";
}
const char* Description(MemDesignWindow*) {
  return "All Files";
}

const MemDesignWindowOps kOps = {Link, Release, Usage, Feature, Edit, Pattern, Description};

}  // namespace

const OrvClass kMemDesignWindowClass = {"MemDesignWindow", sizeof(MemDesignWindow), &kOps};

MemDesignWindow* mem_new_design_window() {
  return static_cast<MemDesignWindow*>(Orv$NewMemT(&kMemDesignWindowClass));
}
