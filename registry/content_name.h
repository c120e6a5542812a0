// The name by which a file's content is registered and found.
//
// A content is found by the file's name (Drv_FCB 0x00). A file whose name
// is missing takes its second name (0x04) instead. An empty string counts
// as missing, for the name, the second name and the new name of COPY and
// RENAME alike: a content named "" could never be opened again, so no
// content is ever registered or looked up under "".
#ifndef REGISTRY_CONTENT_NAME_H_
#define REGISTRY_CONTENT_NAME_H_

#include <cstdint>

#include "host/records.h"

// True when name can name a content: present and not empty.
inline bool mem_is_content_name(const char* name) {
  return name != nullptr && name[0] != '\0';
}

// Makes fcb's name the one its content is found by: a file without a name
// (null or empty) takes a copy of its second name when that is given (its
// own copy: the two fields never share one string). 0 when fcb then has a
// content name; 45 when it has neither a name nor a second name; 8 when
// the copy cannot be made (the name is left as it was).
int32_t mem_pick_content_name(Drv_FCB* fcb);

#endif  // REGISTRY_CONTENT_NAME_H_
