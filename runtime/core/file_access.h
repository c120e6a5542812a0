// Whether the runtime touches the file system on behalf of the statements
// it runs: the trace file that a file's trace property names, and the
// driver and terminal libraries that it loads by name.
//
// On by default. A host that runs statements it does not trust at all (the
// fuzz targets) turns it off for the whole process: the trace property is
// then refused as for a file that cannot be opened, a driver that is not
// registered yet is not found (nothing is loaded), and windows take their
// events from the script (window_script.h) instead of the terminal.
//
// Thread-safety: any thread; a change is seen by the statements that start
// after it.
#ifndef RUNTIME_CORE_FILE_ACCESS_H_
#define RUNTIME_CORE_FILE_ACCESS_H_

namespace orv {

void AllowFileAccess(bool allowed);
bool FileAccessAllowed();

}  // namespace orv

#endif  // RUNTIME_CORE_FILE_ACCESS_H_
