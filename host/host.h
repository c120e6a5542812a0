// The host runtime as a driver sees it: one include for every service.
// The driver includes only headers of this folder; the runtime library
// (libOrvRUN.so) implements them.
#ifndef HOST_HOST_H_
#define HOST_HOST_H_

#include "host/drvstring.h"
#include "host/errors.h"
#include "host/objects.h"
#include "host/protect.h"
#include "host/records.h"
#include "host/state.h"
#include "host/statements.h"
#include "host/strings.h"
#include "host/threads.h"
#include "host/trace.h"

#endif  // HOST_HOST_H_
