// Owned bytes with a length: the position texts a snapshot keeps.
//
// Invariant: data() is null exactly when size() is 0.
// Thread-safety: none of its own; its owner says who may use it.
#ifndef SNAPSHOT_MEM_SNAPSHOT_TEXT_H_
#define SNAPSHOT_MEM_SNAPSHOT_TEXT_H_

#include <cstdint>

class MemSnapshotText {
 public:
  MemSnapshotText() = default;
  ~MemSnapshotText() { Clear(); }
  MemSnapshotText(const MemSnapshotText&) = delete;
  MemSnapshotText& operator=(const MemSnapshotText&) = delete;

  // Replaces the bytes with a copy of p/len. False when memory ran out
  // (the text is empty then).
  bool Assign(const char* p, int32_t len);
  // Pops the top of the string stack into the text. False when memory ran
  // out (the string is popped all the same).
  bool Pop();
  // Pushes a copy onto the string stack.
  void Push() const;
  void Clear();
  bool Equals(const char* p, int32_t len) const;
  const char* data() const { return data_; }
  int32_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  int32_t size_ = 0;
};

#endif  // SNAPSHOT_MEM_SNAPSHOT_TEXT_H_
