// The host runtime as a driver sees it: one include for every service.
// The driver includes only headers of this folder; the runtime library
// (libOrvRUN.so) implements them.
#ifndef HOST_HOST_H_
#define HOST_HOST_H_

#include "drvstring.h"
#include "errors.h"
#include "objects.h"
#include "protect.h"
#include "records.h"
#include "state.h"
#include "statements.h"
#include "strings.h"
#include "threads.h"
#include "trace.h"

#endif  // HOST_HOST_H_
