/*
 * Stops the process at a failed check, and sets up or resets runtime state that outlives a single
 * input.
 */
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>

#include "driver/registration.h"
#include "runtime/core/driver_registry.h"
#include "runtime/core/file_access.h"
#include "runtime/window/window_script.h"

namespace fuzz {

void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "FUZZ FINDING at %s:%d: %s\n  %s\n", file, line, what, detail.c_str());
  // abort() need not flush stdio buffers, so the report is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void SetUpProcess() {
  orv::AllowFileAccess(false);
  orv::UseScriptedWindows(true);
  std::string why;
  // Zero means the registration failed; why then becomes the report's detail and no input runs.
  if (orv::RegisterDriver(&MEM_DrvReg, &why) == 0) Fail(__FILE__, __LINE__, "RegisterDriver", why);
}

void ForgetWindows() {
  orv::ClearScript();
  orv::TakeShown();
}

}  // namespace fuzz
