/*
 * Turns a refused declaration, CREATE or OPEN into a gtest failure showing the runtime's code and
 * message.
 */
#include "tests/support/test_file.h"

#include <gtest/gtest.h>

#include <atomic>

namespace memtest {

std::string FreshName(std::string_view base) {
  static std::atomic<int> counter{0};
  // One counter serves all bases: first calls with T, then U, give T_1 and U_2.
  return std::string(base) + "_" + std::to_string(++counter);
}

std::unique_ptr<orv::File> Declare(const orv::FileDecl& decl) {
  std::unique_ptr<orv::File> f;
  orv::Result r = orv::File::Declare(decl, &f);
  EXPECT_TRUE(r.ok()) << "declaring " << decl.label() << ": " << r.code << " " << r.message;
  return f;
}

void CreateAndOpen(orv::File* f, int32_t mode) {
  orv::Result r = f->Create();
  ASSERT_TRUE(r.ok()) << "CREATE " << r.code << " " << r.message;
  r = f->Open(mode);
  ASSERT_TRUE(r.ok()) << "OPEN " << r.code << " " << r.message;
}

std::unique_ptr<orv::File> DeclareAndOpen(const orv::FileDecl& decl, int32_t mode) {
  std::unique_ptr<orv::File> f = Declare(decl);
  // A fatal failure leaves only CreateAndOpen, so f is returned non-null even when CREATE or OPEN
  // failed.
  if (f != nullptr) CreateAndOpen(f.get(), mode);
  return f;
}

}  // namespace memtest
