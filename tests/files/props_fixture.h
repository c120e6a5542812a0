// Small helpers for the property tests: fresh content names and files
// declared through the runtime, created and opened.
#ifndef TESTS_FILES_PROPS_FIXTURE_H_
#define TESTS_FILES_PROPS_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "runtime/program/program.h"

namespace proptest {

inline std::string FreshName(const std::string& base) {
  static std::atomic<int> n{0};
  return base + "_" + std::to_string(++n);
}

// Declares the file and, with open, creates and opens its content.
inline std::unique_ptr<orv::File> Make(orv::FileDecl& d, bool open = true) {
  std::unique_ptr<orv::File> f;
  orv::Result r = orv::File::Declare(d, &f);
  EXPECT_TRUE(r.ok()) << r.code << " " << r.message;
  if (f && open) {
    EXPECT_TRUE(f->Create().ok());
    EXPECT_TRUE(f->Open(0x42).ok());
  }
  return f;
}

}  // namespace proptest

#endif  // TESTS_FILES_PROPS_FIXTURE_H_
