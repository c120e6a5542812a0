// The host's trace of a file: one readable log line per operation.
#ifndef HOST_TRACE_H_
#define HOST_TRACE_H_

#include <atomic>
#include <cstdint>

#include "export.h"
#include "objects.h"
#include "records.h"

// One trace object per attached file, held by the Drv_FCB (one reference).
// While logging is off every entry call costs one test of Logging().
//
// Thread-safety: the log is guarded by the object's own lock; the option
// bytes and the file name text are read and written by the driver in place
// under the file's content lock.
class ORV_API TraceFile : public ThreadedCInterface {
 public:
  TraceFile(const char* driver_name, Drv_FCB* fcb);
  ~TraceFile() override;

  bool Logging() const { return logging_.load(std::memory_order_relaxed); }
  // Starts logging to the named file (appending); returns false when the
  // file cannot be opened. An empty name stops logging.
  bool StartLogging(const char* file_name);
  void StopLogging();
  // Writes a message line into the log (level is kept in the line).
  void Message(const char* text, int32_t level);
  // A timing token: the start of an operation, never 0 while logging.
  int32_t StartTiming(void* reserved);
  // Writes one line: file name, operation, key, result, elapsed time since
  // the token, and what the option bytes ask for.
  void WriteOp(Drv_FCB* fcb, Drv_KCB* key, int32_t op, int32_t result, int32_t token);

  // The name of the log file ("" when none); the driver reads it in place.
  char* FileNameText() { return file_name_; }
  // Option bytes the driver reads and writes in place:
  // option1 adds a hex dump of the record buffer to every line, option2
  // adds timing detail (start time and microseconds).
  uint8_t& Option1() { return option1_; }
  uint8_t& Option2() { return option2_; }

 private:
  struct Rep;
  Rep* rep_;
  std::atomic<bool> logging_;  // written under the log lock
  uint8_t option1_;
  uint8_t option2_;
  char file_name_[260];
};

// The host's name of an operation code ("NEXT", "ADD", ...), or null.
extern "C" ORV_API const char* Orv$OpName(int32_t op);

#endif  // HOST_TRACE_H_
