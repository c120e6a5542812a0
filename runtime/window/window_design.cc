// The design-time calls of a development environment: a driver's
// design-time object and the requests it answers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "runtime/core/driver_registry.h"
#include "runtime/window/window_design.h"

namespace orv {

// Looks a driver up by name, has the factory in its registration record make a design-time object,
// and wraps that object in a Designer whose methods forward to it. The Designer is built only
// after each failing step has passed, so the methods use the object without a null check and the
// destructor gives back its reference. On failure *out stays as it was.
bool Designer::Open(std::string_view driver, std::unique_ptr<Designer>* out, std::string* error) {
  std::string why;
  const RtDriver* d = FindDriver(driver, &why);
  if (d == nullptr) {
    if (error) *error = why;
    return false;
  }
  if (d->reg->design_factory == nullptr) {
    if (error) *error = "driver " + d->name + " has no design-time object";
    return false;
  }
  auto* object = static_cast<IDriverDesign*>(d->reg->design_factory());
  if (object == nullptr) {
    if (error) *error = "driver " + d->name + " could not make its design-time object";
    return false;
  }
  out->reset(new Designer(object));
  return true;
}

Designer::~Designer() {
  object_->Release();
}

bool Designer::HasFeature(int32_t feature) {
  return object_->HasFeature(feature) != 0;
}

bool Designer::EditDriverString(std::string* driver_string, int32_t size) {
  if (size <= 0) size = 1;
  // The zero fill supplies the terminator: with size 8, a 10-character string is cut to 7 bytes
  // and byte 8 stays 0.
  std::vector<char> buf(static_cast<size_t>(size), '\0');
  size_t n = std::min(driver_string->size(), static_cast<size_t>(size - 1));
  std::memcpy(buf.data(), driver_string->data(), n);
  // On a zero return the buffer is dropped and the caller's string keeps its old value.
  if (object_->EditDriverString(0, size, buf.data()) == 0) return false;
  // The driver keeps its terminator inside the buffer; never read past it.
  *driver_string = std::string(buf.data(), strnlen(buf.data(), buf.size()));
  return true;
}

Result Designer::ImportFile(File& file) {
  object_->ImportFile(file.object());
  Result r;
  // The outcome comes from the runtime's error state, so it is read before any other request can
  // change it.
  r.code = Orv$ERRORCODE();
  r.message = Orv$ERROR();
  r.file_error = Orv$FILEERROR();
  r.detail = Orv$FILEERRORDETAIL();
  return r;
}

std::string Designer::FilePattern() {
  const char* s = object_->FilePattern();
  return s != nullptr ? s : "";
}

std::string Designer::FileDescription() {
  const char* s = object_->FileDescription();
  return s != nullptr ? s : "";
}

}  // namespace orv
