// Registry selection: which registry a file's contents live in.
//
// A per-thread file (attribute bit 3) whose driver string names the switch
// "THREADEDCONTENT" (in any letter case; a value is ignored) keeps its
// contents in the calling thread's registry; every other file uses the
// process-wide registry. The driver string is read afresh at every
// selection, so a changed driver string takes effect at the next OPEN,
// CREATE, COPY, RENAME, REMOVE or detach.
#ifndef REGISTRY_THREADED_CONTENT_SWITCH_H_
#define REGISTRY_THREADED_CONTENT_SWITCH_H_

#include <cstdint>

#include "host/drvstring.h"
#include "host/records.h"

class MemContentRegistry;

// Parser callback that sets the file's threaded-content flag when it sees
// the switch.
class ThreadedContentSwitch : public DriverStringParser {
 public:
  explicit ThreadedContentSwitch(Drv_FCB* fcb) : fcb_(fcb) {}
  bool Switch(const char* name, int32_t name_len, const char* value, int32_t value_len) override;

 private:
  Drv_FCB* fcb_;
};

// Sets fcb's threaded-content flag from its driver string (only for a
// per-thread file), picks the name its content is found by
// (mem_pick_content_name), and sets *registry to the registry to use: the
// calling thread's when the flag is set, else the process-wide one.
// Returns 0; 45 when the file has neither a name nor a second name; 8 when
// the second name cannot be copied or the thread's registry cannot be
// made. *registry is set only on success.
int32_t SelectRegistry(Drv_FCB* fcb, MemContentRegistry** registry);

#endif  // REGISTRY_THREADED_CONTENT_SWITCH_H_
