/*
 * Settles which name a file's content goes by, copying before freeing so that a failed strdup
 * loses nothing.
 */
#include "registry/content_name.h"

#include <cstdlib>
#include <cstring>

#include "host/result_codes.h"

int32_t mem_pick_content_name(Drv_FCB* fcb) {
  if (mem_is_content_name(fcb->name)) return 0;
  if (!mem_is_content_name(fcb->second_name)) return ERR_NO_NAME;
  char* copy = strdup(fcb->second_name);
  if (copy == nullptr) return ERR_NO_MEMORY;
  free(fcb->name);
  fcb->name = copy;
  return 0;
}
