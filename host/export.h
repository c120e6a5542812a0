// Visibility of the runtime's routines: everything the runtime offers a
// driver is exported from libOrvRUN.so (runtime/OrvRUN.map lists what the
// library exports; docs/interface.md describes it).
//
// The headers of host/ are public: they are installed as <orv/host/*.h>.
// They include each other by file name ("export.h"), which resolves beside
// the including header in the source tree and in the installed tree alike.
#ifndef HOST_EXPORT_H_
#define HOST_EXPORT_H_

#define ORV_API __attribute__((visibility("default")))

#endif  // HOST_EXPORT_H_
