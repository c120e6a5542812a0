// File statements of the host that a driver may issue itself. Each one runs
// the statement as a program would: it packs the argument list, calls the
// driver entry of the file, sets the thread's error state, and leaves any
// string result on the string stack. They re-enter the driver on the
// calling thread.
#ifndef HOST_STATEMENTS_H_
#define HOST_STATEMENTS_H_

#include <cstdint>

#include "export.h"
#include "records.h"

extern "C" {
// RESET by file or key: pops the position string from the stack.
ORV_API void Orv$FILE_RESETf(FileObject* file);
ORV_API void Orv$FILE_RESETk(FileKey* key);
ORV_API void Orv$FILE_NEXT(FileObject* file);
ORV_API void Orv$FILE_PREV(FileObject* file);
// POSITION by file or key: pushes the position string.
ORV_API void Orv$FILE_POSITIONf(FileObject* file);
ORV_API void Orv$FILE_POSITIONk(FileKey* key);
ORV_API void Orv$FILE_OPEN(FileObject* file, int32_t mode);
ORV_API void Orv$FILE_CLOSE(FileObject* file);
ORV_API void Orv$FILE_SETf(FileObject* file);
ORV_API void Orv$FILE_SETfk(FileObject* file, FileKey* key);
ORV_API void Orv$FILE_SETfl(FileObject* file, int32_t row);
ORV_API void Orv$FILE_SETk(FileKey* key);
ORV_API void Orv$FILE_SETkk(FileKey* key, FileKey* key2);
ORV_API void Orv$FILE_SETkl(FileKey* key, int32_t entry);
ORV_API void Orv$FILE_SETkkl(FileKey* key, FileKey* key2, int32_t row);
ORV_API void Orv$FILE_GETfl(FileObject* file, int32_t row);
// REGET: pops a position string and reads that record.
ORV_API void Orv$FILE_REGETf(FileObject* file);
ORV_API void Orv$FILE_STREAM(FileObject* file);
ORV_API void Orv$FILE_LOCKf(FileObject* file);
ORV_API void Orv$FILE_WATCH(FileObject* file);
ORV_API void Orv$FILE_HOLDf(FileObject* file);
ORV_API void Orv$FILE_HOLDfi(FileObject* file, int32_t seconds);
// Ends the file's binding to its driver (the driver's final release).
ORV_API void ORV$FILE_DESTROY(FileObject* file, intptr_t thread);
// Hands the file to the driver that the text names; false when refused.
ORV_API bool Orv$CHANGE_FILE(FileObject* file, const char* text);
// Hands the file to the registered driver with that number.
ORV_API bool Orv$CHANGE_DRIVER(FileObject* file, intptr_t driver_number);
// Lets go of one key of the file's key list, and of the list itself (the
// command "CLEANUP"). The runtime owns the key objects of the files it
// declared: a released key no longer points at a key control block, and a
// released list leaves the file without keys until it is declared again.
ORV_API void Orv$ReleaseFileKey(FileObject* file, FileKey* key);
ORV_API void Orv$ReleaseKeyList(FileObject* file);
// Runs any operation code on a file through its driver, as the statements
// above do. args points to nargs pointer-sized items.
ORV_API intptr_t Orv$FILE_OP(FileObject* file, int32_t op, const intptr_t* args, int32_t nargs);
}

#endif  // HOST_STATEMENTS_H_
