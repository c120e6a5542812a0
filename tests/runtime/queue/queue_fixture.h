// Small helpers for the queue tests: two layouts and the calls with their
// order strings.
//
// KeyEntry is laid out like a key entry of the driver: entry number,
// __FILE__ID__, a 6-byte name and a 32-bit amount. TableRow is a table row:
// row id and an 8-byte payload.
#ifndef TESTS_RUNTIME_QUEUE_QUEUE_FIXTURE_H_
#define TESTS_RUNTIME_QUEUE_QUEUE_FIXTURE_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/compare.h"
#include "host/errors.h"
#include "host/queue.h"
#include "host/records.h"
#include "host/strings.h"
#include "host/typedesc.h"

namespace queue_test {

#pragma pack(push, 1)
struct KeyEntry {
  int32_t number;
  int32_t file_id;
  char name[6];
  int32_t amount;
};
struct TableRow {
  int32_t id;
  char payload[8];
};
#pragma pack(pop)

inline std::vector<uint8_t> Finish(TypeDescBuilder& b) {
  b.EndGroup();
  b.EndDeclaration();
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Size());
}

inline std::vector<uint8_t> KeyDescription() {
  TypeDescBuilder b(1, 1);
  b.StartGroup(nullptr, nullptr);
  b.AddSimple(TYPE_LONG, nullptr, nullptr);
  b.AddSimple(TYPE_LONG, "__FILE__ID__", nullptr);
  b.AddField(TYPE_STRING, 6, "NAME", 0, nullptr, 0);
  b.AddSimple(TYPE_LONG, "AMOUNT", nullptr);
  return Finish(b);
}

inline std::vector<uint8_t> TableDescription() {
  TypeDescBuilder b(1, 1);
  b.StartGroup(nullptr, nullptr);
  b.AddSimple(TYPE_LONG, nullptr, nullptr);
  b.AddField(TYPE_STRING, 8, "PAYLOAD", 0, nullptr, 0);
  return Finish(b);
}

inline KeyEntry Key(int32_t number, int32_t file_id, const char* name, int32_t amount) {
  KeyEntry e;
  e.number = number;
  e.file_id = file_id;
  std::memset(e.name, ' ', sizeof e.name);
  std::memcpy(e.name, name, std::min(std::strlen(name), sizeof e.name));
  e.amount = amount;
  return e;
}

// A queue with typed access to its buffer.
template <class Entry>
class TestQueue {
 public:
  explicit TestQueue(const std::vector<uint8_t>& description)
      : q_(Orv$NEWqueue(description.data())) {}
  ~TestQueue() { Orv$DISPOSEqueue(q_); }
  TestQueue(const TestQueue&) = delete;
  TestQueue& operator=(const TestQueue&) = delete;

  OrvQueue* get() const { return q_; }
  Entry& Buffer() const { return *reinterpret_cast<Entry*>(q_->buffer); }
  void Load(const Entry& e) { std::memcpy(q_->buffer, &e, sizeof e); }

  int32_t AddByNumber(const Entry& e) {
    Load(e);
    Orv$ADDqueuekey(q_, 1, 0);
    return Orv$ERRORCODE();
  }
  int32_t Add(const Entry& e, const std::string& order) {
    Load(e);
    Orv$PushString(order.data(), static_cast<int32_t>(order.size()));
    Orv$ADDqueueskey(q_);
    return Orv$ERRORCODE();
  }
  int32_t Get(const std::string& order) {
    Orv$PushString(order.data(), static_cast<int32_t>(order.size()));
    Orv$GETqueueskey(q_);
    return Orv$ERRORCODE();
  }
  int32_t GetNumber(int32_t number) {
    std::memcpy(q_->buffer, &number, 4);
    Orv$GETqueuekey(q_, 1, 0);
    return Orv$ERRORCODE();
  }
  int32_t At(int32_t p) {
    Orv$GETqueueptr(q_, p);
    return Orv$ERRORCODE();
  }
  int32_t Put(const Entry& e) {
    Load(e);
    Orv$PUTqueuekey(q_, 1, 0);
    return Orv$ERRORCODE();
  }
  int32_t Sort(const std::string& order) {
    Orv$PushString(order.data(), static_cast<int32_t>(order.size()));
    Orv$SORTqueueskey(q_);
    return Orv$ERRORCODE();
  }
  int32_t Delete() {
    Orv$DELETEqueue(q_);
    return Orv$ERRORCODE();
  }
  int32_t Records() const { return Orv$RECORDSqueue(q_); }
  int32_t Pointer() const { return Orv$POINTERqueue(q_); }
  bool Verify() const { return Orv$VERIFYqueue(q_); }

  // Every entry in position order (moves the current entry to the last).
  std::vector<Entry> All() {
    std::vector<Entry> v;
    for (int32_t p = 1; At(p) == 0; ++p) v.push_back(Buffer());
    return v;
  }

 private:
  OrvQueue* q_;
};

}  // namespace queue_test

#endif  // TESTS_RUNTIME_QUEUE_QUEUE_FIXTURE_H_
