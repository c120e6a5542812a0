#include "console/file_access.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace memsh {

namespace {
std::atomic<bool> g_allowed{true};

bool Refused(const std::string& path, const char* how, std::string* error) {
  if (!g_allowed.load()) {
    *error = "file statements are switched off in this build";
    return true;
  }
  if (path.empty()) {
    *error = std::string("cannot ") + how + " a file without a name";
    return true;
  }
  return false;
}
}  // namespace

void SetFileAccess(bool allowed) {
  g_allowed.store(allowed);
}

bool FileAccessAllowed() {
  return g_allowed.load();
}

std::unique_ptr<std::istream> OpenInput(const std::string& path, std::string* error) {
  if (Refused(path, "read", error)) return nullptr;
  errno = 0;
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) {
    *error = "cannot read '" + path + "'" + (errno ? std::string(": ") + std::strerror(errno) : "");
    return nullptr;
  }
  return in;
}

std::unique_ptr<std::ostream> OpenOutput(const std::string& path, std::string* error) {
  if (Refused(path, "write", error)) return nullptr;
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
  if (!g_allowed.load() || path.empty()) return false;
  return std::ifstream(path).good();
}

std::string FindBeside(const std::string& path, const std::string& script) {
  size_t slash = script.rfind('/');
  if (path.empty() || path[0] == '/' || slash == std::string::npos || Readable(path)) return path;
  std::string beside = script.substr(0, slash + 1) + path;
  return Readable(beside) ? beside : path;
}

}  // namespace memsh
