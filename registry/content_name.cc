#include "registry/content_name.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kNoMemory = 8;
constexpr int32_t kNoName = 45;

}  // namespace

int32_t mem_pick_content_name(Drv_FCB* fcb) {
  if (mem_is_content_name(fcb->name)) return 0;
  if (!mem_is_content_name(fcb->second_name)) return kNoName;
  char* copy = strdup(fcb->second_name);
  if (copy == nullptr) return kNoMemory;
  free(fcb->name);
  fcb->name = copy;
  return 0;
}
