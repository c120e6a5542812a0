// MemDesignObject: the driver's design-time object, made by the factory
// whose address is in MEM_DrvReg. The development environment holds it by
// reference count and asks it for the driver's features, the driver string
// builder, the file import (refused) and the file-name pattern.
//
// Layout: the interface table (IDriverDesign, ten slots: Link, Release,
// GetUsage, HasFeature, ImportFile, EditDriverString, FilePattern,
// FileDescription, destructor, deleting destructor), then the host's
// ThreadedCInterface base (the reference count), then the inner
// MemDesignWindow, which this object holds once.
//
// Invariant: inner_ is the MemDesignWindow made with this object, or null;
// the destructor releases it.
//
// Thread-safety: the reference count is atomic (ThreadedCInterface); every
// other call is made by the development environment's one thread.
#ifndef DESIGN_MEM_DESIGN_OBJECT_H_
#define DESIGN_MEM_DESIGN_OBJECT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "design/mem_design_window.h"
#include "host/objects.h"
#include "host/window.h"

class MemDesignObject : public IDriverDesign, public ThreadedCInterface {
 public:
  // REQUIRES: inner is a new MemDesignWindow (COUNT 0); it is taken over.
  explicit MemDesignObject(MemDesignWindow* inner);

  int32_t Link() override;
  int32_t Release() override;
  int32_t GetUsage() override;
  uint8_t HasFeature(int32_t feature) override;
  void ImportFile(FileObject* file) override;
  uint8_t EditDriverString(intptr_t unused, int32_t size, char* buffer) override;
  const char* FilePattern() override;
  const char* FileDescription() override;

  MemDesignWindow* inner() const { return inner_; }

  // The object's own memory, through the allocator below.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p) noexcept;

  // Objects alive (for tests).
  static int32_t Alive() { return alive_.load(); }

 protected:
  ~MemDesignObject() override;

 private:
  MemDesignWindow* inner_;
  static std::atomic<int32_t> alive_;
};

// The allocator of MemDesignObject's memory (operator new by default);
// tests put a failing one in its place.
extern void* (*mem_design_object_alloc)(size_t size);

// The factory of MEM_DrvReg: a new MemDesignObject (as IDriverDesign*) with
// one reference, or null when memory ran out (nothing is left behind).
extern "C" void* mem_design_factory();

#endif  // DESIGN_MEM_DESIGN_OBJECT_H_
