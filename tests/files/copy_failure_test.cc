// Statements whose string arguments cannot be copied (memory ran out) fail
// with 8 and change nothing, rather than answering success for work they
// did not do.
//
// The test program provides drv_MakeCSTRING itself, ahead of the runtime's
// (which it finds as the next definition, or on Windows in OrvRUN.dll): it
// passes every call on to the runtime's routine, except while a test has
// it fail.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <memory>
#include <string>

#include "runtime/program/program.h"
#include "tests/support/linked_driver.h"
#include "tests/support/test_file.h"

namespace {

std::atomic<bool> g_fail_copies{false};

// Copies fail for the life of one scope.
class FailingCopies {
 public:
  FailingCopies() { g_fail_copies = true; }
  ~FailingCopies() { g_fail_copies = false; }
};

}  // namespace

extern "C" char* drv_MakeCSTRING(const char* p, int32_t len) {
  using Fn = char* (*)(const char*, int32_t);
#if defined(_WIN32)
  static const Fn real = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("OrvRUN.dll"), "drv_MakeCSTRING")));
#else
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "drv_MakeCSTRING"));
#endif
  if (g_fail_copies || real == nullptr) return nullptr;
  return real(p, len);
}

namespace {

std::unique_ptr<orv::File> OpenFile(const char* name) {
  memtest::UseLinkedDriver();
  orv::FileDecl d("COPYFAIL");
  d.Name(name).Create().Long("ID").Key("BYID", {"+ID"}).Blob("DOC");
  return memtest::DeclareAndOpen(d);
}

TEST(CopyFailure, PropertyAndCommandStatementsAnswer8) {
  std::unique_ptr<orv::File> f = OpenFile("COPYFAIL_1");
  ASSERT_TRUE(f->BlobWrite(1, 0, 2, "abc").ok());
  struct Case {
    const char* what;
    orv::Result (*run)(orv::File*);
  };
  const Case cases[] = {
      {"file property set", [](orv::File* g) { return g->PropSet("29462", "OTHER"); }},
      {"file property get", [](orv::File* g) { return g->PropGet("29462"); }},
      {"extended property get", [](orv::File* g) { return g->PropGetEx("29458"); }},
      {"key property get", [](orv::File* g) { return g->KeyPropGet(g->KeyAt("BYID"), "29466"); }},
      {"BLOB property set", [](orv::File* g) { return g->BlobPropSet(1, "31929", "1"); }},
      {"BLOB property get", [](orv::File* g) { return g->BlobPropGet(1, "31929"); }},
      {"command", [](orv::File* g) { return g->Command("REGISTER"); }},
  };
  for (const Case& c : cases) {
    orv::Result r;
    {
      FailingCopies failing;
      r = c.run(f.get());
    }
    EXPECT_EQ(r.code, 8) << c.what;
    EXPECT_EQ(r.text, "") << c.what;
    EXPECT_EQ(r.stack_left, 0) << c.what;
  }
  // Nothing changed: the name and the BLOB are as they were.
  EXPECT_EQ(f->PropGet("29462").text, "COPYFAIL_1");
  EXPECT_EQ(f->BlobSize(1).value, 3);
  EXPECT_EQ(f->BlobRead(1, 0, 9).text, "abc");
}

}  // namespace
