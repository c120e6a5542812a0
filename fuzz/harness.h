// What the fuzz targets share: the set-up of the process, and the check
// that turns a broken invariant into a finding.
//
// Every target defines LLVMFuzzerInitialize and LLVMFuzzerTestOneInput.
// The fuzz preset links them with libFuzzer; every other build links them
// with replay_main.cc, which feeds them the files of the regression seeds
// and the seed corpus, so those run in the default and asan presets too.
#ifndef FUZZ_HARNESS_H_
#define FUZZ_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <string>

// A finding: prints where and what, then aborts (libFuzzer keeps the input
// as a crash; a replay fails).
#define FUZZ_CHECK(cond, detail)                              \
  do {                                                        \
    if (!(cond)) fuzz::Fail(__FILE__, __LINE__, #cond, detail); \
  } while (0)

namespace fuzz {

[[noreturn]] void Fail(const char* file, int line, const char* what, const std::string& detail);

// Once per process, before the first input: the MEMORY driver is
// registered from the objects linked into the target (so the harness can
// verify the driver's tables through their own classes, and nothing is
// loaded by name), the runtime touches no file (runtime/core/file_access.h:
// no trace file, no library, no terminal window), and windows take their
// events from the script.
void SetUpProcess();

// After each input: what the scripted windows recorded is dropped, so the
// record does not grow from input to input.
void ForgetWindows();

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif  // FUZZ_HARNESS_H_
