// The design-time calls a development environment makes.
//
// A Designer holds one reference on a driver's design-time object (made by
// the factory in the driver's registration record) and releases it when it
// goes away:
//
//   std::unique_ptr<orv::Designer> d;
//   std::string why;
//   if (orv::Designer::Open("MEMORY", &d, &why)) {
//     d->HasFeature(2);
//     std::string s = "/THREADEDCONTENT";
//     if (d->EditDriverString(&s)) ...;       // the builder window
//     orv::Result r = d->ImportFile(*file);   // refused: 37
//   }
//
// The windows the driver opens show on the terminal or take scripted
// events (window_script.h).
//
// Thread-safety: a Designer is used by one thread at a time.
#ifndef RUNTIME_WINDOW_WINDOW_DESIGN_H_
#define RUNTIME_WINDOW_WINDOW_DESIGN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/window.h"
#include "runtime/program/program.h"

namespace orv {

class Designer {
 public:
  // The design-time object of the driver of that name (loaded on first
  // use). False with the reason in *error when the driver is unknown, has
  // no factory, or the factory returned null.
  static bool Open(std::string_view driver, std::unique_ptr<Designer>* out,
                   std::string* error = nullptr);
  ~Designer();  // releases the object
  Designer(const Designer&) = delete;
  Designer& operator=(const Designer&) = delete;

  bool HasFeature(int32_t feature);
  // Opens the driver's builder on *driver_string in a buffer of size bytes
  // (the string is cut to size - 1 first). True when the developer pressed
  // OK: *driver_string is then the new string.
  bool EditDriverString(std::string* driver_string, int32_t size = 256);
  // Asks the driver to import into the file; returns the error state the
  // request left (code, message, file).
  Result ImportFile(File& file);
  std::string FilePattern();
  std::string FileDescription();
  // The object itself (its reference stays the Designer's).
  IDriverDesign* object() { return object_; }

 private:
  explicit Designer(IDriverDesign* object) : object_(object) {}
  IDriverDesign* object_;
};

}  // namespace orv

#endif  // RUNTIME_WINDOW_WINDOW_DESIGN_H_
