/*
 * Unbinds a test file, then frees its heap buffers.
 */
#include "tests/registry/file_fixture.h"

#include "registry/content_ops.h"

TestFile::~TestFile() {
  // A file already closed passes through unchanged.
  CloseContent(&fcb_);
  free(fcb_.name);
  free(fcb_.second_name);
  free(fcb_.driver_string);
  free(fcb_.restored_pos);
}
