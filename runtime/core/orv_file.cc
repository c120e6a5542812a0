// The runtime's own file (orv_file.h).

#include "runtime/core/orv_file.h"

namespace orv {

const FieldPlace* OrvFile::FindField(std::string_view label) const {
  if (label.empty()) return nullptr;
  for (const FieldPlace& f : fields) {
    if (f.label == label) return &f;
  }
  return nullptr;
}

}  // namespace orv
