// The builder's window resource and help topic.
#include "design/builder_resources.h"

// Describes the builder's window, its controls and its help topic as constant tables, and hands
// them to the runtime with Orv$init when the library loads and Orv$term when it unloads. The
// tables are linked by pointers, from module to window to controls, so kModule alone reaches
// everything, and mem_builder_resources returns that same descriptor.
const char kBuilderModuleName[] = "MEMMETA$MEMMEoff";
const char kBuilderWindowName[] = "P5$BUILDERWINDOW";
const char kBuilderHelpId[] = "~DrvStrMem";
const char kBuilderUseThreaded[] = "?SELF:THREADED";

namespace {

const OrvControlRes kControls[] = {
    {kBuilderCheckThreaded, ORV_CONTROL_CHECK, "&Unique data on each thread",
     "The data stored in the file is only accessible\n"
     "in the current thread.\n"
     "\n"
     "Only applies to files with THREAD attribute.",
     kBuilderUseThreaded},
    {kBuilderButtonHelp, ORV_CONTROL_BUTTON, "&Help", nullptr, nullptr},
    {kBuilderButtonOk, ORV_CONTROL_BUTTON, "&OK", nullptr, nullptr},
    {kBuilderButtonCancel, ORV_CONTROL_BUTTON, "Cancel", nullptr, nullptr},
};

// The control count is computed from the array, so it follows when a control is added. The window
// and the help topic both carry kBuilderHelpId and have to keep the same one.
const OrvWindowRes kWindows[] = {
    {kBuilderWindowName, "Memory Driver String Builder", "MS Shell Dlg", kBuilderHelpId,
     sizeof kControls / sizeof kControls[0], kControls},
};

const OrvHelpRes kHelp[] = {
    {kBuilderHelpId, "MEMORY driver string",
     "The driver string of a MEMORY file holds one switch:\n"
     "\n"
     "  /THREADEDCONTENT\n"
     "\n"
     "Without it, every file of the program that opens the same name sees\n"
     "one content, whatever thread it runs on.\n"
     "\n"
     "With it, a file that has the THREAD attribute keeps a separate content\n"
     "in every thread: rows that one thread adds are not seen by the others,\n"
     "and a thread's content ends with the thread. Files without the THREAD\n"
     "attribute ignore the switch.\n"
     "\n"
     "Check \"Unique data on each thread\" to write the switch; clear it to\n"
     "write an empty driver string. Other switches are not known to this\n"
     "driver: they are reported when the builder opens and are dropped."},
};

const OrvResourceModule kModule = {
    kBuilderModuleName,
    sizeof kWindows / sizeof kWindows[0],
    kWindows,
    sizeof kHelp / sizeof kHelp[0],
    kHelp,
};

// The module is started and ended with the library.
__attribute__((constructor)) void StartBuilderModule() {
  // The tables are constants with static storage, so they are filled in before this constructor
  // runs and still exist when Orv$term gets them.
  Orv$init(&kModule);
}
__attribute__((destructor)) void EndBuilderModule() {
  Orv$term(&kModule);
}

}  // namespace

const OrvResourceModule* mem_builder_resources() {
  return &kModule;
}
