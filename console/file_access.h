// The one place where console statements open files by the names their
// users give (read, cat, import, export, dump, output). A name is only
// ever used as a path: no shell, no command, no '|'.
//
// Every open asks the runtime's file access switch first
// (runtime/core/file_access.h): with file access off (the fuzz targets) the
// open functions refuse every name, so the statements that need a file fail
// with a language error instead of touching the file system.
#ifndef CONSOLE_FILE_ACCESS_H_
#define CONSOLE_FILE_ACCESS_H_

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace memsh {

// Opens the file for reading (bytes as they are). Null with *error set
// ("cannot read 'x': No such file or directory", "import: this session
// reads no files") when it cannot; statement names the refusing statement.
std::unique_ptr<std::istream> OpenInput(const std::string& path, const char* statement,
                                        std::string* error);
// Makes (or empties) the file for writing. Null with *error set.
std::unique_ptr<std::ostream> OpenOutput(const std::string& path, const char* statement,
                                         std::string* error);
// True when the file can be opened for reading.
bool Readable(const std::string& path);
// A relative path that is not readable from the working folder but is
// beside the script (a path with a folder), as a path beside it; else
// the path as given.
std::string FindBeside(const std::string& path, const std::string& script);

}  // namespace memsh

#endif  // CONSOLE_FILE_ACCESS_H_
