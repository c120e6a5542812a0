// Checks of the table behind a MEMORY file through the driver's own
// classes: the table (MemTable::Verify), the index of every key of the
// content and the file's own dynamic indexes (MemIndex::Verify), the
// content's share counts (MemContent::Verify) and the process registry
// (MemContentRegistry::Verify). Model and random tests run it after every
// step, so that a broken structure shows at the step that broke it.
//
// REQUIRES: the file is served by the driver objects linked into the test
// program (tests/support/linked_driver.h); a file served by the library
// is reported as a problem, since its content lives in the library's copy
// of these classes. The check holds the content lock while it reads, and
// leaves the thread's error state as it found it.
#ifndef TESTS_SUPPORT_CONTENT_CHECK_H_
#define TESTS_SUPPORT_CONTENT_CHECK_H_

#include <string>

#include "runtime/program/program.h"

namespace memtest {

// "" when everything verifies, else what does not ("table", "key 2 BYNAME",
// ...). A file that is not bound to a content (not yet attached, closed)
// has no table of its own to check: only the registry is checked.
std::string ContentProblems(orv::File& f);

}  // namespace memtest

#endif  // TESTS_SUPPORT_CONTENT_CHECK_H_
