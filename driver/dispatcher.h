// The per-call frame around every operation.
//
// mem_dispatch runs once per entry call: it makes sure the FileObject has
// its Drv_FCB (attaching on the first call, closing and re-attaching when
// the file asks for it, re-reading the structure when the host asks for
// it), pops the operation's strings, enters the content lock, asks the
// host whether the operation may run, runs the one handler of the code,
// and then writes the trace line, pushes the string result, keeps the
// last-operation bookkeeping, leaves the lock and reports a non-zero
// result to the host.
//
// Locks the frame owns, each by a guard so that a fault (a C++ exception
// thrown at the faulting instruction) releases it on the way out, in this
// order (driver/base/file_lock.h gives the whole order):
//   - The file lock (driver/base/file_lock.h), for the whole call: first
//     thing after the ignored operation, before FileObject +12 is read, to
//     the return. Statements on one FileObject therefore run one at a time
//     whatever threads they come from.
//   - AttachLock, around making, refreshing and dropping the Drv_FCB (the
//     attach, the re-attach, the final release's detach); never while the
//     handler runs. A statement on an attached file reads FileObject +12
//     under the file lock alone, which already keeps every change of the
//     link out (changes come only from statements on the file).
//   - The content lock of the content the file is bound to when the
//     operation starts (registry/content_lock.h), from the host check to
//     the end of the bookkeeping that reads the content's indexes.
// The strings popped for the operation are released by a guard as well.
//
// Thread-safety: any thread may call it for any FileObject; calls on one
// FileObject are serialised by its file lock. Calls nest on one thread (the
// close first, the re-synchronisation and host statements issued by
// handlers re-enter it, and the file lock with it).
#ifndef DRIVER_DISPATCHER_H_
#define DRIVER_DISPATCHER_H_

#include <cstdint>

#include "driver/base/op_context.h"
#include "host/records.h"

// Runs one operation; returns the entry's value. debt is the entry frame's
// record of what the call owes the string stack.
intptr_t mem_dispatch(int32_t op, FileObject* file, const intptr_t* args, StackDebt* debt);

// True while the frame closes file first on this thread: the nested final
// release then keeps the content even when no file holds it.
bool mem_in_internal_close(const FileObject* file);

// True when fk is a key of this file: its Drv_KCB is an entry of the key
// array and leads back to fk.
bool mem_key_belongs(const Drv_FCB* fcb, const FileKey* fk);

#endif  // DRIVER_DISPATCHER_H_
