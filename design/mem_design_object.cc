// MemDesignObject and the factory.
#include "design/mem_design_object.h"

#include <new>

#include "design/import.h"
#include "host/dcheck.h"

namespace {

void* DefaultAlloc(size_t size) {
  return ::operator new(size, std::nothrow);
}

}  // namespace

void* (*mem_design_object_alloc)(size_t size) = DefaultAlloc;

std::atomic<int32_t> MemDesignObject::alive_{0};

void* MemDesignObject::operator new(size_t size, const std::nothrow_t&) noexcept {
  return mem_design_object_alloc(size);
}

void MemDesignObject::operator delete(void* p) noexcept {
  ::operator delete(p);
}

MemDesignObject::MemDesignObject(MemDesignWindow* inner) : inner_(inner) {
  DCHECK(inner != nullptr && inner->COUNT == 0);
  ++alive_;
}

MemDesignObject::~MemDesignObject() {
  if (inner_ != nullptr) inner_->IDRVMETAWINDOW->release(inner_);
  --alive_;
}

int32_t MemDesignObject::Link() {
  return ThreadedCInterface$Link(this);
}

int32_t MemDesignObject::Release() {
  return ThreadedCInterface$Release(this);
}

int32_t MemDesignObject::GetUsage() {
  return ThreadedCInterface$GetUsage(this);
}

uint8_t MemDesignObject::HasFeature(int32_t feature) {
  if (feature == 1) return 0;
  return inner_ != nullptr ? inner_->IDRVMETAWINDOW->feature(inner_, feature) : 0;
}

void MemDesignObject::ImportFile(FileObject* file) {
  mem_design_import(file);
}

uint8_t MemDesignObject::EditDriverString(intptr_t /*unused*/, int32_t size, char* buffer) {
  return inner_ != nullptr ? inner_->IDRVMETAWINDOW->edit(inner_, size, buffer) : 0;
}

const char* MemDesignObject::FilePattern() {
  return inner_ != nullptr ? inner_->IDRVMETAWINDOW->pattern(inner_) : nullptr;
}

const char* MemDesignObject::FileDescription() {
  return inner_ != nullptr ? inner_->IDRVMETAWINDOW->description(inner_) : nullptr;
}

void* mem_design_factory() {
  MemDesignWindow* inner = mem_new_design_window();
  if (inner == nullptr) return nullptr;
  MemDesignObject* object = new (std::nothrow) MemDesignObject(inner);
  if (object == nullptr) {
    // The outer object could not be made: the window it would hold goes too.
    inner->IDRVMETAWINDOW->release(inner);
    return nullptr;
  }
  return static_cast<IDriverDesign*>(object);
}
