#include "tests/registry/file_fixture.h"

#include "registry/file_ops.h"

TestFile::~TestFile() {
  CloseContent(&fcb_);
  free(fcb_.name);
  free(fcb_.second_name);
  free(fcb_.driver_string);
  free(fcb_.restored_pos);
}
