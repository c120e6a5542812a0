// The driver library's module descriptor, which load and unload hand to
// the host's start-up and shut-down routines (__sysinit, __systerm), and
// through which per-thread data is reached (THR$GetInstance).
//
// Declared here so that every folder of the driver may reach it; it is
// defined in driver/module.cc, at the top, because the descriptor lists
// the start and end hooks of the parts above this folder (the registries).
#ifndef DRIVER_BASE_MODULE_H_
#define DRIVER_BASE_MODULE_H_

#include "host/threads.h"

OrvModule* mem_module();

#endif  // DRIVER_BASE_MODULE_H_
