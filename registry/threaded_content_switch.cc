/*
 * Chooses which registry serves a file. SelectRegistry resets the file's flag, lets the parser
 * hand the driver string's switches to Switch, which can only raise the flag, and then fetches the
 * registry from it. The output is written last, so a failure leaves it alone.
 */
#include "registry/threaded_content_switch.h"

#include <strings.h>

#include "host/result_codes.h"
#include "registry/content_name.h"
#include "registry/mem_content_registry.h"

namespace {

constexpr char kSwitchName[] = "THREADEDCONTENT";
constexpr int32_t kSwitchLen = sizeof(kSwitchName) - 1;

}  // namespace

bool ThreadedContentSwitch::Switch(const char* name, int32_t name_len, const char*, int32_t) {
  // The length test comes first, so a longer name that merely starts the same is rejected.
  if (name != nullptr && name_len == kSwitchLen && strncasecmp(name, kSwitchName, kSwitchLen) == 0)
    fcb_->threaded_content = 1;
  return true;  // look at every switch
}

int32_t SelectRegistry(Drv_FCB* fcb, MemContentRegistry** registry) {
  fcb->threaded_content = 0;
  if ((fcb->attribute_bits & FCB_ATTR_THREAD) != 0 && fcb->driver_string != nullptr &&
      fcb->driver_string[0] != '\0') {
    ThreadedContentSwitch parser(fcb);
    parser.Parse(fcb->driver_string, 1);
  }
  int32_t err = mem_pick_content_name(fcb);
  if (err != 0) return err;
  MemContentRegistry* r =
      fcb->threaded_content ? MemContentRegistry::ForThread() : MemContentRegistry::Process();
  if (r == nullptr) return ERR_NO_MEMORY;
  *registry = r;
  return 0;
}
