// A host that links neither libOrvRUN.so nor libOrvMEMX.so: it opens the
// runtime (RTLD_NOW | RTLD_GLOBAL, as a language binding opens a library
// whose names later libraries use), the MEMORY driver and a program
// library (dlopen_program.cc) with dlopen, then runs the program's
// statements on three threads: one that existed before the libraries were
// opened, the main thread and one started after. After each run it reads
// the thread's error code through the runtime's Orv$ERRORCODE, found with
// dlsym.
//
// It also holds the runtime's static TLS to a bound: a library opened late
// gets its thread-local block from the loader's small reserve, shared with
// every other such library of the process.
//
//   dlopen_host <libOrvRUN.so.0> <libOrvMEMX.so.0> <libdlopen_program.so>
#include <dlfcn.h>
#include <link.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Far below the loader's reserve, above today's figure (160 bytes on
// x86-64): the runtime keeps small codes and pointers there, and anything
// larger in blocks made on first use.
constexpr size_t kMaxRuntimeTls = 256;

using ErrorCodeFn = int32_t (*)();
using ErrorTextFn = const char* (*)();
using RunFn = void* (*)(const char*);
using EndFn = void (*)(void*);

struct Api {
  ErrorCodeFn error_code = nullptr;
  ErrorTextFn error_text = nullptr;
  RunFn run = nullptr;
  EndFn end = nullptr;
};

int g_failures = 0;

void Fail(const std::string& what) {
  std::fprintf(stderr, "dlopen_host: %s\n", what.c_str());
  ++g_failures;
}

// Runs the program on this thread and checks the error state it leaves.
void RunProgram(const Api& api, const char* name) {
  void* file = api.run(name);
  if (file == nullptr) {
    Fail(std::string(name) + ": the program's statements failed");
    return;
  }
  if (api.error_code() != 40) {
    Fail(std::string(name) + ": Orv$ERRORCODE is " + std::to_string(api.error_code()) +
         " after the duplicate, not 40");
  } else if (std::strlen(api.error_text()) == 0) {
    Fail(std::string(name) + ": Orv$ERROR has no text for 40");
  }
  api.end(file);
}

struct TlsSearch {
  const char* soname;
  bool found = false;
  size_t size = 0;
};

int FindTls(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<TlsSearch*>(data);
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, s->soname) == nullptr) return 0;
  s->found = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_TLS) s->size = info->dlpi_phdr[i].p_memsz;
  }
  return 1;
}

void* Open(const char* path, int flags) {
  void* h = dlopen(path, flags);
  if (h == nullptr) Fail(std::string("dlopen ") + path + ": " + dlerror());
  return h;
}

template <typename Fn>
Fn Symbol(void* handle, const char* name) {
  void* p = dlsym(handle, name);
  if (p == nullptr) Fail(std::string("dlsym ") + name + ": " + dlerror());
  return reinterpret_cast<Fn>(p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dlopen_host <runtime> <driver> <program library>\n");
    return 2;
  }
  // A thread of the host from before the libraries were opened.
  std::mutex mu;
  std::condition_variable cv;
  bool loaded = false;
  Api api;
  std::thread early([&] {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return loaded; });
    if (api.run != nullptr) RunProgram(api, "dl_early");
  });

  void* runtime = Open(argv[1], RTLD_NOW | RTLD_GLOBAL);
  void* driver = runtime != nullptr ? Open(argv[2], RTLD_NOW) : nullptr;
  void* program = driver != nullptr ? Open(argv[3], RTLD_NOW) : nullptr;
  if (program != nullptr) {
    TlsSearch tls{"libOrvRUN.so"};
    dl_iterate_phdr(FindTls, &tls);
    if (!tls.found) Fail("the runtime is not among the loaded objects");
    if (tls.size > kMaxRuntimeTls) {
      Fail("the runtime's static TLS is " + std::to_string(tls.size) + " bytes, more than " +
           std::to_string(kMaxRuntimeTls));
    }
    std::printf("runtime static TLS: %zu bytes\n", tls.size);
    api.error_code = Symbol<ErrorCodeFn>(runtime, "Orv$ERRORCODE");
    api.error_text = Symbol<ErrorTextFn>(runtime, "Orv$ERROR");
    api.run = Symbol<RunFn>(program, "dlopen_program_run");
    api.end = Symbol<EndFn>(program, "dlopen_program_end");
    if (api.error_code == nullptr || api.error_text == nullptr || api.end == nullptr) {
      api.run = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    loaded = true;
  }
  cv.notify_all();
  early.join();
  if (api.run != nullptr) {
    RunProgram(api, "dl_main");
    std::thread late([&] { RunProgram(api, "dl_late"); });
    late.join();
  }
  if (g_failures != 0) return 1;
  std::printf("dlopen: runtime, driver and program opened; statements ran on 3 threads\n");
  return 0;
}
