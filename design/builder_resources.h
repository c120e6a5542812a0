// The builder's window resource and help topic, kept as data in the
// library and started with it (Orv$init) so that the runtime's window
// service can open them by name.
#ifndef DESIGN_BUILDER_RESOURCES_H_
#define DESIGN_BUILDER_RESOURCES_H_

#include "host/window.h"

extern const char kBuilderModuleName[];   // "MEMMETA$MEMMEoff"
extern const char kBuilderWindowName[];   // "P5$BUILDERWINDOW"
extern const char kBuilderHelpId[];       // "~DrvStrMem"
extern const char kBuilderUseThreaded[];  // "?SELF:THREADED"

// Control numbers of the builder window.
enum : int32_t {
  kBuilderCheckThreaded = 1,
  kBuilderButtonHelp = 2,
  kBuilderButtonOk = 3,
  kBuilderButtonCancel = 4,
};

// The module descriptor handed to Orv$init.
const OrvResourceModule* mem_builder_resources();

#endif  // DESIGN_BUILDER_RESOURCES_H_
