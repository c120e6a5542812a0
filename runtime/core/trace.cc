// The trace of a file: one line per operation into a log file.
//
// Line format (fields separated by one blank):
//   <date> <time.usec> T<thread> <driver> <file> <OPERATION> [key=<key>]
//       result=<code> elapsed=<n>us [start=<t>us end=<t>us] [record[<len>]=<hex>]
// The bracketed parts appear when a key is given, when option 2 is set and
// when option 1 is set. Times of option 2 are microseconds of the monotonic
// clock since the runtime first took one.

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/mutex.h"
#include "host/threads.h"
#include "host/trace.h"
#include "runtime/core/file_access.h"
#include "runtime/core/platform.h"
#include "runtime/core/text.h"

namespace {

// Microseconds of the monotonic clock since just before the first call in
// the process. The first reading is 1, not 0: a token is never 0, and a clock
// that started at 0 would make the first operation's token 1 and its elapsed
// time a wrapped -1.
int64_t MonotonicMicros() {
  static const int64_t base = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 - base + 1;
}

// The token is the low 32 bits of the clock, never 0; differences of two
// readings are taken modulo 2^32, so spans up to about 71 minutes are exact.
int32_t TokenOf(int64_t micros) {
  int32_t t = static_cast<int32_t>(static_cast<uint32_t>(micros));
  return t == 0 ? 1 : t;
}

}  // namespace

struct TraceFile::Rep {
  Mutex mu;
  FILE* log GUARDED_BY(mu) = nullptr;
  char driver[32];
};

TraceFile::TraceFile(const char* driver_name, Drv_FCB* /*fcb*/)
    : rep_(new (std::nothrow) Rep), logging_(false), option1_(0), option2_(0) {
  file_name_[0] = '\0';
  if (rep_ != nullptr) orv_core::CopyCut(rep_->driver, sizeof(rep_->driver), driver_name);
}

TraceFile::~TraceFile() {
  StopLogging();
  delete rep_;
}

bool TraceFile::StartLogging(const char* file_name) {
  if (file_name == nullptr || *file_name == '\0') {
    StopLogging();
    return true;
  }
  if (rep_ == nullptr) return false;
  // A name that does not fit the name text is refused rather than cut, so
  // the log never goes to a file other than the one asked for.
  size_t len = std::strlen(file_name);
  if (len >= sizeof(file_name_)) return false;
  if (!orv::FileAccessAllowed()) return false;
  FILE* f = orv_core::OpenForAppend(file_name);
  if (f == nullptr) return false;
  MutexLock lock(&rep_->mu);
  if (rep_->log != nullptr) std::fclose(rep_->log);
  rep_->log = f;
  std::memcpy(file_name_, file_name, len + 1);
  logging_.store(true, std::memory_order_relaxed);
  return true;
}

void TraceFile::StopLogging() {
  if (rep_ == nullptr) return;
  MutexLock lock(&rep_->mu);
  logging_.store(false, std::memory_order_relaxed);
  if (rep_->log != nullptr) {
    std::fclose(rep_->log);
    rep_->log = nullptr;
  }
  file_name_[0] = '\0';
}

namespace {

void WriteStamp(FILE* f) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts = {};
  orv_core::LocalTime(ts.tv_sec, &parts);
  std::fprintf(f, "%04d-%02d-%02d %02d:%02d:%02d.%06ld T%ld ", parts.tm_year + 1900,
               parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
               static_cast<long>(ts.tv_nsec / 1000), static_cast<long>(Orv$THREAD()));
}

const char* OrEmpty(const char* s) {
  return s != nullptr ? s : "";
}

}  // namespace

void TraceFile::Message(const char* text, int32_t level) {
  if (!Logging() || rep_ == nullptr) return;
  MutexLock lock(&rep_->mu);
  if (rep_->log == nullptr) return;
  WriteStamp(rep_->log);
  std::fprintf(rep_->log, "%s MESSAGE level=%d %s\n", rep_->driver, static_cast<int>(level),
               OrEmpty(text));
  std::fflush(rep_->log);
}

int32_t TraceFile::StartTiming(void* /*reserved*/) {
  return TokenOf(MonotonicMicros());
}

void TraceFile::WriteOp(Drv_FCB* fcb, Drv_KCB* key, int32_t op, int32_t result, int32_t token) {
  if (!Logging() || rep_ == nullptr) return;
  int64_t now = MonotonicMicros();
  uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(token);
  MutexLock lock(&rep_->mu);
  FILE* f = rep_->log;
  if (f == nullptr) return;
  WriteStamp(f);
  const char* name = fcb != nullptr ? OrEmpty(fcb->name) : "";
  std::fprintf(f, "%s %s ", rep_->driver, *name ? name : "(no name)");
  const char* op_name = Orv$OpName(op);
  if (op_name != nullptr) {
    std::fputs(op_name, f);
  } else {
    std::fprintf(f, "OP%d", static_cast<int>(op));
  }
  if (key != nullptr) std::fprintf(f, " key=%s", OrEmpty(key->name));
  std::fprintf(f, " result=%d elapsed=%uus", static_cast<int>(result),
               static_cast<unsigned>(elapsed));
  if (option2_ != 0) {
    std::fprintf(f, " start=%uus end=%uus", static_cast<unsigned>(token),
                 static_cast<unsigned>(static_cast<uint32_t>(now)));
  }
  if (option1_ != 0 && fcb != nullptr) {
    const uint8_t* rec = fcb->record;
    uint32_t len = rec != nullptr ? fcb->record_len : 0;
    std::fprintf(f, " record[%u]=", static_cast<unsigned>(len));
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < len; ++i) {
      std::fputc(kHex[rec[i] >> 4], f);
      std::fputc(kHex[rec[i] & 15], f);
    }
  }
  std::fputc('\n', f);
  std::fflush(f);
}
