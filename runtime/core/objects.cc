// Reference-counted objects and the growable element array.

#include <cstdint>
#include <cstdlib>
#include <new>

#include "host/objects.h"

ThreadedCInterface::ThreadedCInterface() : refs_(1) {}

ThreadedCInterface::~ThreadedCInterface() = default;

void ThreadedCInterface::BeforeDispose() {}

int32_t ThreadedCInterface::Link() {
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t ThreadedCInterface::Release() {
  // Release ordering publishes this holder's writes; the thread that drops
  // the last reference acquires them all before it destroys the object.
  int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    BeforeDispose();
    delete this;
  }
  return left;
}

int32_t ThreadedCInterface$Link(ThreadedCInterface* object) {
  return object != nullptr ? object->Link() : 0;
}

int32_t ThreadedCInterface$Release(ThreadedCInterface* object) {
  return object != nullptr ? object->Release() : 0;
}

int32_t ThreadedCInterface$GetUsage(const ThreadedCInterface* object) {
  return object != nullptr ? object->GetUsage() : 0;
}

selement::~selement() = default;

exp_array::exp_array() : items_(nullptr), count_(0), cap_(0) {}

exp_array::~exp_array() {
  Clear();
  std::free(items_);
}

bool exp_array::Add(selement* e) {
  if (count_ == cap_) {
    if (cap_ > INT32_MAX / 2) return false;
    int32_t cap = cap_ == 0 ? 8 : cap_ * 2;
    void* mem = std::realloc(items_, sizeof(selement*) * static_cast<size_t>(cap));
    if (mem == nullptr) return false;
    items_ = static_cast<selement**>(mem);
    cap_ = cap;
  }
  items_[count_++] = e;
  return true;
}

selement* exp_array::Take(int32_t i) {
  if (i < 0 || i >= count_) return nullptr;
  selement* e = items_[i];
  for (int32_t j = i + 1; j < count_; ++j) items_[j - 1] = items_[j];
  --count_;
  return e;
}

int32_t exp_array::Find(const selement* e) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[i] == e) return i;
  }
  return -1;
}

void exp_array::Clear() {
  // Take each element out before destroying it, so a destructor that looks
  // at the array sees a consistent one.
  while (count_ > 0) {
    selement* e = items_[--count_];
    delete e;
  }
}
