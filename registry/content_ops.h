// File-level operations on shared contents: what OPEN, CREATE, CLOSE,
// COPY, RENAME, REMOVE and the final release of a file do to its binding.
//
// Each takes the file's Drv_FCB and returns 0 or an error code:
//   2  no content of that name       5  refused (holders, share modes)
//   8  memory ran out                45 the file has no name
//   52 the file is already open      75 the declared layout differs
//
// Names. Each picks the name the content is found by first: the file's
// name, or its second name when the name is null or empty; a file with
// neither, or an empty new name for COPY or RENAME, gives 45
// (registry/content_name.h).
//
// Locks. None of these waits for a content lock while it holds a registry
// lock. OpenContent binds without entering the content lock (the
// dispatcher leaves exactly the lock it entered before the operation, and
// an unbound file has none); CloseContent unbinds without leaving it.
// A caller that works on the rows of a content it has just bound outside
// the dispatcher's frame (CREATE's emptying, BUILD's temporary open) enters
// and leaves the content's lock itself.
#ifndef REGISTRY_CONTENT_OPS_H_
#define REGISTRY_CONTENT_OPS_H_

#include <cstdint>

#include "host/records.h"

// The mode of CREATE and of BUILD's temporary open: read and write,
// denying both to others.
constexpr uint32_t kMemExclusiveMode = OPEN_READ_WRITE | OPEN_DENY_ALL;

// Binds fcb to the content of its name with the open mode, then sets up
// the file's objects: a clean cursor (no current row or key, no pending
// skip, memos read, no restored position), cleared NULL flags, a link to
// every index and zeroed key values. 52 when fcb is already bound. A
// failure leaves fcb unbound and nothing counted.
int32_t OpenContent(Drv_FCB* fcb, uint32_t mode);

// Makes the content of fcb's name if it is missing, or empties it when no
// file holds it (5 otherwise; the layout must match), then lets it go.
// 52 when fcb is already bound. A content made by a CREATE that then fails
// is taken out again.
int32_t CreateContent(Drv_FCB* fcb);

// Lets go of everything fcb holds on its content and ends its binding,
// uncounting the mode that its open counted. A second call does nothing.
// Always 0.
int32_t CloseContent(Drv_FCB* fcb);

int32_t CopyContent(Drv_FCB* fcb, const char* new_name);
int32_t RenameContent(Drv_FCB* fcb, const char* new_name);
int32_t RemoveContent(Drv_FCB* fcb);

// The final release of a file that is not a per-thread file removes the
// content of its name when no file holds it. The result is of no interest
// to the caller.
int32_t DropUnusedContent(Drv_FCB* fcb);

#endif  // REGISTRY_CONTENT_OPS_H_
