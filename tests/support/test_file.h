// Test files as a program makes them: declared through the runtime's
// program API, created and opened with the driver's file statements. The
// one way for a test to declare and open a file, the unique names that
// keep tests' contents apart, and the open modes tests use most.
//
//   orv::FileDecl d("T");
//   d.Name(memtest::FreshName("T")).Create().Long("ID").Key("BYID", {"+ID"});
//   std::unique_ptr<orv::File> f = memtest::DeclareAndOpen(d);
//
// Failures are gtest failures of the calling test: non-fatal where a
// value is returned (the test goes on, or stops at its own ASSERT on the
// result), fatal inside the helper where none is (wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop the test there).
#ifndef TESTS_SUPPORT_TEST_FILE_H_
#define TESTS_SUPPORT_TEST_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/program/program.h"

namespace memtest {

// Open modes by what the opener lets others do.
inline constexpr int32_t kReadWriteShared = orv::kOpenReadWrite | orv::kDenyNone;
inline constexpr int32_t kReadWriteExclusive = orv::kOpenReadWrite | orv::kDenyAll;
inline constexpr int32_t kReadShared = orv::kOpenReadOnly | orv::kDenyNone;

// A content name that no other call in this process gives: base, '_' and
// a number. Contents are process-wide, so tests that share a program keep
// apart by their names. Thread-safe.
std::string FreshName(std::string_view base);

// The file of the declaration; null, with a non-fatal failure naming the
// code and message, when the declaration is refused.
std::unique_ptr<orv::File> Declare(const orv::FileDecl& decl);

// CREATE, then OPEN with mode. A failing statement is a fatal failure.
// REQUIRES: f is not null.
void CreateAndOpen(orv::File* f, int32_t mode = kReadWriteShared);

// Declare, then CreateAndOpen: the usual start of a test's file. Null
// when the declaration is refused.
std::unique_ptr<orv::File> DeclareAndOpen(const orv::FileDecl& decl,
                                          int32_t mode = kReadWriteShared);

}  // namespace memtest

#endif  // TESTS_SUPPORT_TEST_FILE_H_
