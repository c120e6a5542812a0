// The refused file import.
#include "design/import.h"

#include "driver/base/attach_lock.h"
#include "driver/base/exports.h"
#include "driver/base/file_lock.h"
#include "files/attach.h"
#include "host/errors.h"
#include "host/protect.h"
#include "host/result_codes.h"
#include "host/window.h"

namespace {

// Runs the import's attach protected: a fault in it becomes error 90, as
// it would inside the entry.
class ImportFrame : public CPPEH {
 public:
  explicit ImportFrame(FileObject* file) : CPPEH(4), file_(file) {}

  void Body() override {
    // Attach and read the state under the file lock and AttachLock, as
    // the frame does; the box comes after both are left, so that a modal
    // box never holds up other threads.
    FileGuard file_guard(mem_file_lock(file_));
    AttachGuard guard(file_);
    result = 0;
    if (file_->fcb == nullptr) {
      result = mem_attach(file_, &MEM_DrvReg);
      if (result != 0 && file_->fcb != nullptr) mem_detach(file_);
    }
    if (result == 0) {
      open = (file_->fcb->state & STATE_OPEN) != 0;
      result = ERR_NOT_AVAILABLE;
    }
  }

  // The runtime's report (error 90, the fault's text and call stack), and
  // the import's result says so.
  bool Report(const OrvFaultInfo* fault) override {
    result = ERR_FAULT;
    return CPPEH::Report(fault);
  }

  int32_t result = 0;
  bool open = true;

 private:
  FileObject* file_;
};

}  // namespace

void mem_warn_no_import() {
  Orv$PlatformMessageBox(nullptr, "File Driver does not support File Import", "File Import",
                         ORV_MB_ICONWARNING);
}

void mem_design_import(FileObject* file) {
  Orv$clearerror();
  if (file == nullptr) return;
  ImportFrame frame(file);
  if (ProtectedRun(&frame) != 0) {  // error 90 is reported
    Orv$SetErrorFile(file);
    return;
  }
  if (frame.result == ERR_NOT_AVAILABLE && !frame.open) mem_warn_no_import();
  Orv$seterror(frame.result);
  Orv$SetErrorFile(file);
}
