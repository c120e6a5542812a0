#include "tests/support/content_check.h"

#include "driver/registration.h"
#include "files/write_objects.h"
#include "host/errors.h"
#include "registry/mem_content.h"
#include "registry/mem_content_registry.h"
#include "runtime/core/driver_registry.h"
#include "store/mem_index.h"
#include "store/mem_table.h"

namespace memtest {

std::string ContentProblems(orv::File& f) {
  const int32_t linked = orv::RegisterDriver(&MEM_DrvReg);
  if (linked == 0 || (f.driver_number() != 0 && f.driver_number() != linked)) {
    return "the file is not served by the linked driver";
  }
  // The checks read through host queue calls, which set the thread's
  // error state; the program's error state is what it was.
  ErrorBlock program_error;
  program_error.Save();
  std::string problems;
  auto note = [&problems](const std::string& what) {
    problems += problems.empty() ? what : ", " + what;
  };
  const Drv_FCB* fcb = f.fcb();
  MemContent* content = fcb != nullptr ? mem_content_of(fcb) : nullptr;
  if (content != nullptr) {
    MemContentLock lock(content);
    if (!static_cast<MemTable*>(content->table())->Verify()) note("table");
    for (uint32_t i = 0; i < fcb->nkeys; ++i) {
      const Drv_KCB& key = fcb->keys[i];
      // A key position of the content without an index is a dynamic index
      // of each file (key->index, built by BUILD), or none yet.
      IMemIndex* index = content->index(i);
      if (index == nullptr) index = mem_index(&key);
      if (index != nullptr && !static_cast<MemIndex*>(index)->Verify()) {
        note("key " + std::to_string(i) + " " + (key.name != nullptr ? key.name : ""));
      }
    }
    if (!content->Verify()) note("content share counts");
  }
  if (!MemContentRegistry::Process()->Verify()) note("process registry");
  program_error.Restore();
  return problems;
}

}  // namespace memtest
