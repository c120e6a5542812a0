#include "registry/threaded_content_switch.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "registry/mem_content_registry.h"

namespace {

constexpr char kSwitchName[] = "THREADEDCONTENT";
constexpr int32_t kSwitchLen = sizeof(kSwitchName) - 1;

}  // namespace

bool ThreadedContentSwitch::Switch(const char* name, int32_t name_len, const char*, int32_t) {
  if (name != nullptr && name_len == kSwitchLen && strncasecmp(name, kSwitchName, kSwitchLen) == 0)
    fcb_->threaded_content = 1;
  return true;  // look at every switch
}

MemContentRegistry* SelectRegistry(Drv_FCB* fcb) {
  fcb->threaded_content = 0;
  if ((fcb->attribute_bits & FCB_ATTR_THREAD) != 0 && fcb->driver_string != nullptr &&
      fcb->driver_string[0] != '\0') {
    ThreadedContentSwitch parser(fcb);
    parser.Parse(fcb->driver_string, 1);
  }
  if (fcb->name == nullptr && fcb->second_name != nullptr) {
    // The name is the registry key: a nameless file takes its second name,
    // as its own copy (the two fields never share one string).
    fcb->name = strdup(fcb->second_name);
    if (fcb->name == nullptr) return nullptr;
  }
  return fcb->threaded_content ? MemContentRegistry::ForThread() : MemContentRegistry::Process();
}
