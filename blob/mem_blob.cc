#include "blob/mem_blob.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "host/objects.h"
#include "host/result_codes.h"
#include "host/strings.h"

namespace {

void Set(int32_t* rc, int32_t v) {
  if (rc != nullptr) *rc = v;
}

// Drops the top string of the string stack.
void DropString() {
  OrvTemp t;
  Orv$PopTemp(&t);
  Orv$freestr(&t);
}

// Invariants: handle_, data_ and length_ are all 0/null together; when a
// block is held it is locked once and data_ is its address, length_ its
// size. Shared values (usage > 1) are never written: writers copy first.
class MemBlob final : public ThreadedCInterface, public IMemBlob {
 public:
  MemBlob() = default;

  int32_t Link() override { return ThreadedCInterface::Link(); }
  int32_t Release() override { return ThreadedCInterface::Release(); }
  int32_t GetUsage() override { return ThreadedCInterface::GetUsage(); }

  IMemBlob* SetData(const void* src, uint32_t n, int32_t* rc) override {
    if (n > kMemBlobMaxSize) {
      Set(rc, ERR_NO_MEMORY);
      return this;
    }
    // The source may lie inside this value's own bytes, which a resize may
    // move: take a copy first then.
    std::vector<uint8_t> own;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (n != 0 && data_ != nullptr && s >= data_ && s < data_ + length_) {
      own.assign(s, s + n);
      s = own.data();
    }
    return write(n, false, rc, [&](uint8_t* d) {
      if (n) memcpy(d, s, n);
    });
  }

  IMemBlob* SetSlice(int64_t a, int64_t b, int32_t* rc) override {
    // The string is popped on every path, also when nothing is written.
    if (a < 0 || b < a) {
      DropString();
      Set(rc, a < 0 ? ERR_STRUCTURE : 0);  // b < a: an empty range writes nothing
      return this;
    }
    if (b >= int64_t{kMemBlobMaxSize}) {  // the value would end past the limit
      DropString();
      Set(rc, ERR_NO_MEMORY);
      return this;
    }
    const uint64_t k = static_cast<uint64_t>(b - a) + 1;
    const uint64_t end = static_cast<uint64_t>(b) + 1;
    uint32_t new_len = end > length_ ? static_cast<uint32_t>(end) : length_;
    bool popped = false;
    IMemBlob* r = write(new_len, true, rc, [&](uint8_t* d) {
      Orv$PopString(d + a, static_cast<int32_t>(k));
      popped = true;
    });
    if (!popped) DropString();
    return r;
  }

  IMemBlob* SetSize(uint32_t n, int32_t* rc) override {
    return write(n, true, rc, [](uint8_t*) {});
  }

  IMemBlob* SetFromHandle(OrvGlobal h, int32_t* rc) override {
    if (h == 0) return write(0, false, rc, [](uint8_t*) {});
    if (h == handle_) return write(length_, true, rc, [](uint8_t*) {});
    if (!Orv$GlobalValid(h)) {
      Set(rc, ERR_STRUCTURE);
      return this;
    }
    size_t size = Orv$GlobalSize(h);
    if (size > kMemBlobMaxSize) {  // more than a value may hold
      Set(rc, ERR_NO_MEMORY);
      return this;
    }
    const uint8_t* src = static_cast<const uint8_t*>(Orv$GlobalLock(h));
    if (src == nullptr) {
      Set(rc, ERR_STRUCTURE);
      return this;
    }
    IMemBlob* r = write(static_cast<uint32_t>(size), false, rc, [&](uint8_t* d) {
      if (size) memcpy(d, src, size);
    });
    Orv$GlobalUnlock(h);
    return r;
  }

  int32_t PushSlice(int64_t a, int64_t b) override {
    if (a < 0) {
      Orv$PushNull();
      return ERR_STRUCTURE;
    }
    uint64_t k = 0;
    if (b >= a && static_cast<uint64_t>(a) < length_) {
      k = static_cast<uint64_t>(b - a) + 1;
      if (k > length_ - static_cast<uint64_t>(a)) k = length_ - static_cast<uint64_t>(a);
    }
    if (k == 0)
      Orv$PushNull();
    else
      Orv$PushString(data_ + a, static_cast<int32_t>(k));
    return 0;
  }

  OrvGlobal GetHandle() override { return handle_; }
  uint8_t* GetData() override { return data_; }
  uint8_t GetChanged() override { return changed_.load(std::memory_order_acquire); }
  uint32_t GetSize() override { return length_; }
  void ClearChanged() override { changed_.store(0, std::memory_order_release); }

 private:
  ~MemBlob() override { resize(0); }

  // Makes the block exactly n bytes (0 frees it). Added bytes are zero. On
  // failure the value keeps its old block and bytes and false is returned.
  bool resize(uint32_t n) {
    if (n == 0) {
      if (handle_ != 0) {
        Orv$GlobalUnlock(handle_);
        Orv$GlobalFree(handle_);
      }
      handle_ = 0;
      data_ = nullptr;
      length_ = 0;
      return true;
    }
    if (handle_ == 0) {
      OrvGlobal h = Orv$GlobalAlloc(GMEM_MOVEABLE, n);
      if (h == 0) return false;
      void* p = Orv$GlobalLock(h);
      if (p == nullptr) {
        Orv$GlobalFree(h);
        return false;
      }
      memset(p, 0, n);
      handle_ = h;
      data_ = static_cast<uint8_t*>(p);
      length_ = n;
      return true;
    }
    Orv$GlobalUnlock(handle_);
    OrvGlobal h = Orv$GlobalReAlloc(handle_, n, GMEM_MOVEABLE);
    bool ok = h != 0;
    if (ok) handle_ = h;
    void* p = Orv$GlobalLock(handle_);
    if (p == nullptr) {  // cannot happen for a live block; keep the invariant
      Orv$GlobalFree(handle_);
      handle_ = 0;
      data_ = nullptr;
      length_ = 0;
      return false;
    }
    data_ = static_cast<uint8_t*>(p);
    if (ok && n > length_) memset(data_ + length_, 0, n - length_);
    if (ok) length_ = n;
    return ok;
  }

  // The common body of every write: copy on write, resize to new_len, let
  // fill write the bytes, mark changed. A shared value is copied (with its
  // old bytes when keep is set) and released only once the copy is
  // complete, so the other holders never see a partial value and this
  // holder never loses its value to an allocation failure.
  template <typename Fill>
  IMemBlob* write(uint32_t new_len, bool keep, int32_t* rc, Fill fill) {
    if (new_len > kMemBlobMaxSize) {  // refused before anything is allocated
      Set(rc, ERR_NO_MEMORY);
      return this;
    }
    if (GetUsage() > 1) {
      auto* copy = new (std::nothrow) MemBlob();
      if (copy == nullptr || !copy->resize(new_len)) {
        if (copy != nullptr) copy->Release();
        Set(rc, ERR_NO_MEMORY);
        return this;
      }
      if (keep) {
        uint32_t n = length_ < new_len ? length_ : new_len;
        if (n) memcpy(copy->data_, data_, n);
      }
      fill(copy->data_);
      copy->changed_.store(1, std::memory_order_release);
      Release();  // the caller's hold moves to the copy
      Set(rc, 0);
      return copy;
    }
    if (new_len != length_ && !resize(new_len)) {
      Set(rc, ERR_NO_MEMORY);
      return this;
    }
    fill(data_);
    changed_.store(1, std::memory_order_release);
    Set(rc, 0);
    return this;
  }

  OrvGlobal handle_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  std::atomic<uint8_t> changed_{0};
};

}  // namespace

IMemBlob* NewMemBlob() {
  return new (std::nothrow) MemBlob();
}
