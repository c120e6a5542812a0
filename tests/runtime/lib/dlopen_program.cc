// A program opened with dlopen after the runtime and the driver (by
// dlopen_host.cc): it runs statements through the program API on the
// calling thread.
#include <cstdio>
#include <memory>
#include <string>

#include "host/result_codes.h"
#include "runtime/program/program.h"

namespace {

void* Fail(const char* what, const orv::Result& r) {
  std::fprintf(stderr, "dlopen_program: %s: error %d: %s %s\n", what, r.code, r.message.c_str(),
               r.file_error.c_str());
  return nullptr;
}

}  // namespace

// Declares a file of its own (name), adds two rows and reads them back by
// key; then adds a duplicate and returns the file, leaving the thread's
// error state at 40 for the host to read through the runtime's own
// routines. Null, with the reason on stderr, when anything else happens.
extern "C" __attribute__((visibility("default"))) void* dlopen_program_run(const char* name) {
  orv::FileDecl decl(name);
  decl.Name(name).Create().Long("Id").String("Name", 10).Key("ById", {"+Id"});
  std::unique_ptr<orv::File> f;
  orv::Result r = orv::File::Declare(decl, &f);
  if (!r.ok()) return Fail("declare", r);
  if (!(r = f->Create()).ok()) return Fail("create", r);
  if (!(r = f->Open(orv::kOpenReadWrite | orv::kDenyNone)).ok()) return Fail("open", r);
  for (int id = 1; id <= 2; ++id) {
    f->SetField("Id", id);
    f->SetField("Name", "row" + std::to_string(id));
    if (!(r = f->Add()).ok()) return Fail("add", r);
  }
  f->SetField("Id", 2);
  if (!(r = f->Get(f->KeyAt("ById"))).ok()) return Fail("get by key", r);
  if (f->Field("Name") != "row2") return Fail(("read back " + f->Field("Name")).c_str(), r);
  if (!(r = f->Records()).ok() || r.value != 2) return Fail("records", r);
  f->SetField("Id", 1);
  r = f->Add();
  if (r.code != ERR_DUPLICATE_KEY) return Fail("the duplicate was not refused with 40", r);
  return f.release();
}

// Ends the program's file (the final release).
extern "C" __attribute__((visibility("default"))) void dlopen_program_end(void* file) {
  delete static_cast<orv::File*>(file);
}
