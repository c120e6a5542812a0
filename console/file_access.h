// The one place where console statements open files by the names their
// users give (read, cat, import, export, dump, output). A name is only
// ever used as a path: no shell, no command, no '|'.
//
// File access can be switched off (a fuzzing build, say): the open
// functions then refuse every name and the statements that need a file
// fail with a language error instead of touching the file system.
//
// Thread-safety: SetFileAccess is meant for start-up, before statements
// run; the switch itself is an atomic.
#ifndef CONSOLE_FILE_ACCESS_H_
#define CONSOLE_FILE_ACCESS_H_

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace memsh {

void SetFileAccess(bool allowed);
bool FileAccessAllowed();

// Opens the file for reading (bytes as they are). Null with *error set
// ("cannot read 'x': No such file or directory") when it cannot.
std::unique_ptr<std::istream> OpenInput(const std::string& path, std::string* error);
// Makes (or empties) the file for writing. Null with *error set.
std::unique_ptr<std::ostream> OpenOutput(const std::string& path, std::string* error);
// True when the file can be opened for reading.
bool Readable(const std::string& path);
// A relative path that is not readable from the working folder but is
// beside the script (a path with a folder), as a path beside it; else
// the path as given.
std::string FindBeside(const std::string& path, const std::string& script);

}  // namespace memsh

#endif  // CONSOLE_FILE_ACCESS_H_
