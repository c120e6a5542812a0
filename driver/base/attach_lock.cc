// AttachLock's storage and the process hooks' calls.
#include "driver/base/attach_lock.h"

// Constant-initialised and never destroyed: it exists before the first
// static constructor of a program that links the driver's objects, and a
// statement that another thread still runs while the process ends finds it
// intact.
constinit RecursiveMutex mem_attach_lock;

// The lock needs no making: the start-up hook finds it ready.
void mem_attach_lock_create() {}

// Nor any undoing: see above.
void mem_attach_lock_delete() {}
