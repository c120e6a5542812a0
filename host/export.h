// Visibility of the runtime's routines: everything the runtime offers a
// driver is exported from libOrvRUN.so.
#ifndef HOST_EXPORT_H_
#define HOST_EXPORT_H_

#define ORV_API __attribute__((visibility("default")))

#endif  // HOST_EXPORT_H_
