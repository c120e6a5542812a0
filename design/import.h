// The file import of the design-time object and of the "IMPORTFILE"
// command: this driver has no import, so every request is refused with 37,
// and a file whose content is not open is told so in a warning box.
#ifndef DESIGN_IMPORT_H_
#define DESIGN_IMPORT_H_

#include "host/records.h"

// The platform warning box "File Driver does not support File Import"
// with the caption "File Import".
void mem_warn_no_import();

// ImportFile of the design-time object. Attaches a file that the driver has
// not seen yet, as the dispatcher does for a first operation (under
// AttachLock, with MEM_DrvReg); then refuses with 37 (the warning box first
// when the content is not open), or gives the attach's error. The result is
// reported to the host for the file (Orv$seterror, Orv$SetErrorFile). A
// fault inside becomes error 90.
void mem_design_import(FileObject* file);

#endif  // DESIGN_IMPORT_H_
