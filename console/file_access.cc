/*
 * Opens the files that console statements name, unless the runtime's file access switch is off.
 * OpenInput and OpenOutput first ask Refused, which returns true with *error filled when the open
 * must not be tried; after that they construct the stream, and a failed open gives null with a
 * message. Readable obeys the same switch but reports nothing, and FindBeside relies on it to
 * choose between two candidate paths.
 */
#include "console/file_access.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "runtime/core/file_access.h"

namespace memsh {

namespace {

bool Refused(const std::string& path, const char* statement, bool write, std::string* error) {
  if (!orv::FileAccessAllowed()) {
    *error = std::string(statement) +
             (write ? ": this session writes no files" : ": this session reads no files");
    return true;
  }
  if (path.empty()) {
    *error = std::string(statement) + ": a file needs a name";
    return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<std::istream> OpenInput(const std::string& path, const char* statement,
                                        std::string* error) {
  if (Refused(path, statement, false, error)) return nullptr;
  // A failed stream open need not set errno, so clearing it keeps an older error out of the
  // message; zero adds no reason.
  errno = 0;
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) {
    *error = "cannot read '" + path + "'" + (errno ? std::string(": ") + std::strerror(errno) : "");
    return nullptr;
  }
  return in;
}

std::unique_ptr<std::ostream> OpenOutput(const std::string& path, const char* statement,
                                         std::string* error) {
  if (Refused(path, statement, true, error)) return nullptr;
  errno = 0;
  auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  if (!*out) {
    *error =
        "cannot write '" + path + "'" + (errno ? std::string(": ") + std::strerror(errno) : "");
    return nullptr;
  }
  return out;
}

bool Readable(const std::string& path) {
  if (!orv::FileAccessAllowed() || path.empty()) return false;
  return std::ifstream(path).good();
}

std::string FindBeside(const std::string& path, const std::string& script) {
  size_t slash = script.rfind('/');
  if (path.empty() || path[0] == '/' || slash == std::string::npos || Readable(path)) return path;
  // The slash is kept: script 'lib/run.msh' and path 'rows.csv' give 'lib/rows.csv'.
  std::string beside = script.substr(0, slash + 1) + path;
  return Readable(beside) ? beside : path;
}

}  // namespace memsh
