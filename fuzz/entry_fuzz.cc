// Fuzz target: sequences of statements through the driver entry with
// hostile items. The input is read as a program of up to kMaxStatements
// steps on three files: A (the file under test: a unique key, a
// case-insensitive duplicate key on two components, a dynamic index, a
// text memo, a binary memo and a BLOB), K (a second file of A's table that
// keeps its content open) and B (a file of another table, whose keys are
// "another file's keys"). Each step is either a plain statement that moves
// the files into other states (a row added, a snapshot saved or freed, a
// close, an open, record bytes overwritten) or one operation code (any of
// 0..127, or any 32-bit number) sent through the runtime's file statement
// with hostile items and strings:
//
//   items   0, small garbage numbers, any 32-bit number, addresses into a
//           buffer of the input's bytes, the file's own FileKeys, a FileKey
//           of another file, live and stale (freed) snapshot handles,
//           addresses inside the record buffer, memo numbers (positive and
//           negative), the address of a FileMemo
//   strings what the operation pops: property numbers (the trace file's
//           too: the runtime's file access is off), the command strings,
//           order strings, positions that earlier statements returned,
//           numbers, random bytes
//
// After every step: no fault (error 90 with the fault's kind as the file
// error) unless the statement ran out of memory under the allocation cap
// (alloc_cap.h; a bad_alloc turned into 90 is the allocation-failure
// tests' matter), no other 90 than a refused driver change's, the string
// stack holds
// exactly the string result the operation owes, and every table, index
// and content that a file holds verifies (Verify() of MemTable, MemIndex,
// MemContent) as does the process-wide registry. At the end: A opens (when
// it can), reads as many rows as it counts, and the files are released;
// the registry verifies once more and lets every content go, so the next
// input starts from none.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/write_objects.h"
#include "fuzz/alloc_cap.h"
#include "fuzz/harness.h"
#include "host/errors.h"
#include "host/operations.h"
#include "host/result_codes.h"
#include "host/statements.h"
#include "host/strings.h"
#include "registry/mem_content.h"
#include "registry/mem_content_registry.h"
#include "runtime/program/program.h"
#include "store/mem_index.h"
#include "store/mem_table.h"

namespace {

constexpr int kMaxStatements = 48;
constexpr int32_t kShared = orv::kOpenReadWrite | orv::kDenyNone;
constexpr int kBlobMemo = 3;
constexpr size_t kBufferSize = 1024;  // pointers go into its first 64 bytes

// Reads the input front to back; past its end every read gives 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ >= end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  std::string Bytes(size_t n) {
    n = std::min(n, static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

orv::FileDecl Decl(const std::string& label, const std::string& name) {
  orv::FileDecl d(label);
  d.Name(name)
      .Create()
      .Long("ID")
      .String("NAME", 12)
      .Long("DATE")
      .Real("AMOUNT")
      .Group("PAIR")
      .Short("A")
      .Short("B")
      .End()
      .Key("BYID", {"+ID"})
      .Key("BYNAME", {"+NAME", "-DATE"}, orv::kKeyDup | orv::kKeyNoCase)
      .DynamicIndex("DYN")
      .Memo("NOTES", 40)
      .Memo("RAW", 16, /*binary=*/true)
      .Blob("DOC");
  return d;
}

std::unique_ptr<orv::File> Declare(const std::string& label, const std::string& name) {
  std::unique_ptr<orv::File> f;
  orv::Result r = orv::File::Declare(Decl(label, name), &f);
  FUZZ_CHECK(r.ok(), "declaring " + label + ": " + r.message);
  return f;
}

void AddRow(orv::File* f, int32_t id, const std::string& name) {
  f->SetField("ID", id);
  f->SetField("NAME", name);
  f->SetField("DATE", 70000 + id);
  f->SetField("AMOUNT", id * 1.5);
  f->SetMemo("NOTES", "note " + std::to_string(id));
  f->SetMemo("RAW", "raw");
  f->BlobWrite(kBlobMemo, 0, 5, "blob" + name);
  f->Add();
}

const char* const kProperties[] = {
    "29440", "29441", "29442", "29443", "29444", "29445", "29446", "29447", "29448",
    "29449", "29450", "29451", "29452", "29453", "29454", "29455", "29456", "29457",
    "29458", "29459", "29460", "29461", "29462", "29463", "29464", "29465", "29466",
    "29467", "29468", "29469", "29470", "29471", "29472", "29473", "29474", "29475",
    "29476", "29477", "29478", "29479", "29480", "29520", "29521", "29522", "29523",
    "29524", "29525", "29526", "29527", "29528", "29529", "31744", "31745", "31851",
    "31893", "31894", "31899", "31929", "31935", "31942", "31945"};
const char* const kCommands[] = {"REGISTER", "IMPORTFILE", "CLEANUP", "register", ""};
const char* const kOrders[] = {"+ID",        "-ID",    "NAME,-DATE", "+name,+id", "-AMOUNT",
                               "PAIR",       "A,B",    "NOTES",      "+",         ",",
                               "+ID,+ID,+ID", "DOC",   "-UNKNOWN",   "ID ,  NAME"};
const intptr_t kGarbage[] = {-1,     0,       1,         2,     3,         4,        5,
                             6,      7,       255,       256,   65535,     65536,    -65536,
                             0x7FFF, 0x10001, INT32_MAX, -2,    -3,        200,      -200,
                             INT32_MIN, 0x10000 + kBlobMemo, -kBlobMemo, 0x7FFFFFFE, 1000};

// A string as the report shows it: quoted, bytes outside ASCII in hex.
std::string Printable(const std::string& s) {
  std::string out = "'";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "'";
}

struct Snapshot {
  orv::File* file;
  intptr_t handle;
};

class Run {
 public:
  explicit Run(Reader* in) : in_(*in) {}

  void Go() {
    SetUp();
    for (int i = 0; i < kMaxStatements && !in_.done() && !ended_; ++i) {
      Step();
      CheckSound("after step " + std::to_string(i) + " (" + last_ + ")");
    }
    Finish();
  }

 private:
  void SetUp() {
    for (size_t i = 0; i < kBufferSize; ++i)
      buffer_[i] = static_cast<uint8_t>(i * 131 + 7);
    std::string head = in_.Bytes(64);
    std::memcpy(buffer_, head.data(), head.size());
    const uint8_t shape = in_.Byte();
    a_ = Declare("A", "FUZZ_A");
    k_ = Declare("K", "FUZZ_A");
    b_ = Declare("B", "FUZZ_B");
    a_->Create();
    a_->Open(kShared);
    const int rows = shape % 6;
    for (int i = 1; i <= rows; ++i) AddRow(a_.get(), i, "N" + std::to_string(i % 3));
    k_->Open(kShared);
    b_->Create();
    b_->Open(kShared);
    AddRow(b_.get(), 1, "other");
    if (shape & 0x08) a_->BuildIndex(a_->KeyAt("DYN"), "-ID");
    if (shape & 0x10) {
      a_->Set(a_->KeyAt("BYNAME"));
      a_->Next();
    }
    // A snapshot freed at once: its handle is stale from the start.
    orv::Result s = a_->SaveState();
    if (s.value != 0) {
      a_->FreeState(s.value);
      stale_.push_back(s.value);
    }
    s = a_->SaveState(shape & 0x20);
    if (s.value != 0) live_.push_back({a_.get(), s.value});
    if (shape & 0x40) a_->Close();
    CheckSound("after the set-up");
  }

  orv::File* Pick() {
    const uint8_t b = in_.Byte();
    if (b < 200) return a_.get();
    return b < 228 ? k_.get() : b_.get();
  }

  std::string Name(orv::File* f) const {
    return f == a_.get() ? "A" : f == k_.get() ? "K" : "B";
  }

  void Step() {
    const uint8_t kind = in_.Byte();
    if (kind < 24) {
      PlainStatement(kind % 8);
      return;
    }
    int32_t op = in_.Byte();
    if (op >= kOpCodeLimit) op = op == 255 ? static_cast<int32_t>(in_.U32()) : op % kOpCodeLimit;
    HostileStatement(op);
  }

  // Ordinary statements of a program, so that the hostile ones meet files
  // in many states.
  void PlainStatement(int which) {
    orv::File* f = Pick();
    switch (which) {
      case 0: {
        orv::Result s = f->SaveState(in_.Byte() & 1);
        if (s.value != 0) live_.push_back({f, s.value});
        last_ = "save " + Name(f);
        break;
      }
      case 1:
        if (!live_.empty()) {
          const size_t i = in_.Byte() % live_.size();
          live_[i].file->FreeState(live_[i].handle);
          stale_.push_back(live_[i].handle);
          live_.erase(live_.begin() + static_cast<long>(i));
        }
        last_ = "free a snapshot";
        break;
      case 2:
        f->Open(in_.Byte() % 2 ? kShared : orv::kOpenReadWrite | orv::kDenyWrite);
        last_ = "open " + Name(f);
        break;
      case 3:
        f->Close();
        last_ = "close " + Name(f);
        break;
      case 4: {
        const int32_t id = static_cast<int32_t>(in_.Byte() % 16) - 2;
        AddRow(f, id, in_.Bytes(in_.Byte() % 14));
        last_ = "add to " + Name(f);
        break;
      }
      case 5: {
        // Hostile bytes in the record buffer, as a program may leave there.
        std::string bytes = in_.Bytes(in_.Byte() % 24);
        const uint32_t len = f->record_length();
        if (len > 0) {
          const uint32_t at = in_.Byte() % len;
          std::memcpy(f->record() + at, bytes.data(), std::min<size_t>(bytes.size(), len - at));
        }
        last_ = "record bytes of " + Name(f);
        break;
      }
      case 6:
        f->Set(f->KeyAt(in_.Byte() % 3));
        last_ = "set by key on " + Name(f);
        break;
      default:
        f->Next();
        last_ = "next on " + Name(f);
        break;
    }
  }

  intptr_t Item(orv::File* f) {
    const uint8_t form = in_.Byte();
    switch (form % 14) {
      case 0:
        return 0;
      case 1:
      case 2:
        return kGarbage[in_.Byte() % (sizeof kGarbage / sizeof kGarbage[0])];
      case 3:
        return static_cast<int32_t>(in_.U32());
      case 4:
        return reinterpret_cast<intptr_t>(buffer_ + in_.Byte() % 64);
      case 5:
      case 6:
        return reinterpret_cast<intptr_t>(f->KeyAt(in_.Byte() % 3));
      case 7:
        return reinterpret_cast<intptr_t>((f == b_.get() ? a_ : b_)->KeyAt(in_.Byte() % 3));
      case 8:
        return live_.empty() ? 1 : live_[in_.Byte() % live_.size()].handle;
      case 9:
        return stale_.empty() ? 2 : stale_[in_.Byte() % stale_.size()];
      case 10:
        return reinterpret_cast<intptr_t>(f->record() + in_.Byte() % (f->record_length() + 1));
      case 11:
        return (in_.Byte() % 4) + (form & 0x80 ? 0x10000 : 0);
      case 12:
        return -static_cast<intptr_t>(in_.Byte() % 4);
      default:
        return reinterpret_cast<intptr_t>(f->MemoAt(in_.Byte() % 2 ? "DOC" : "NOTES"));
    }
  }

  std::string String(int32_t op, bool property_slot) {
    const uint8_t form = in_.Byte();
    if (op == OP_COMMAND && (form & 1)) {
      std::string c = kCommands[in_.Byte() % (sizeof kCommands / sizeof kCommands[0])];
      return c;
    }
    if (property_slot && form % 3 != 2)
      return kProperties[in_.Byte() % (sizeof kProperties / sizeof kProperties[0])];
    switch (form % 8) {
      case 0:
        return kOrders[in_.Byte() % (sizeof kOrders / sizeof kOrders[0])];
      case 1:
        return positions_.empty() ? "" : positions_[in_.Byte() % positions_.size()];
      case 2:
        return std::to_string(static_cast<int32_t>(in_.U32()));
      case 3:
        return std::to_string(in_.Byte() % 8);
      default:
        return in_.Bytes(in_.Byte() % 48);
    }
  }

  void HostileStatement(int32_t op) {
    orv::File* f = Pick();
    std::vector<intptr_t> items;
    const int n = in_.Byte() % 9;
    for (int i = 0; i < n; ++i) items.push_back(Item(f));
    std::vector<std::string> strings;
    const int popped = OpStringsTaken(op);
    // Pushed in order: the last is popped first, and the property of a
    // two-string operation is the one popped second, the first pushed.
    for (int i = 0; i < popped; ++i) strings.push_back(String(op, i == 0));
    if (op == OP_COMMAND) {
      for (std::string& s : strings) {
        // CLEANUP is the host's last word to a file: only A gets it, and
        // the run ends after it.
        if (s == "CLEANUP") {
          if (f == a_.get())
            ended_ = true;
          else
            s = "REGISTER";
        }
      }
    }
    last_ = "operation " + std::to_string(op) + " on " + Name(f) + ", items";
    for (intptr_t v : items) last_ += " " + std::to_string(v);
    for (const std::string& s : strings) last_ += ", string " + Printable(s);

    const int32_t base = Orv$StackDepth();
    for (const std::string& s : strings) Orv$PushString(s.data(), static_cast<int32_t>(s.size()));
    const uint64_t refused = fuzz::RefusedAllocations();
    const intptr_t value =
        Orv$FILE_OP(f->object(), op, items.data(), static_cast<int32_t>(items.size()));
    const int32_t code = Orv$ERRORCODE();
    const bool out_of_memory = fuzz::RefusedAllocations() != refused;
    if (code == ERR_FAULT) {
      // The frame reports a fault with its kind as the file error ("Access
      // Violation", "Unhandled exception", ...). A 90 without one is an
      // answer: a driver change (properties 29453, 29519) that the runtime
      // refuses answers 90.
      const std::string what = Orv$FILEERROR() ? Orv$FILEERROR() : "";
      if (what.empty()) {
        FUZZ_CHECK(op == OP_PROPSET || op == OP_PROPSET_EX, "error 90 without a fault from " + last_);
      } else {
        FUZZ_CHECK(out_of_memory && what == "Unhandled exception",
                   "a fault (error 90: " + what + ") in " + last_);
      }
    }
    const int32_t left = Orv$StackDepth() - base;
    FUZZ_CHECK(left == (OpLeavesString(op) ? 1 : 0),
               std::to_string(left) + " strings left on the stack by " + last_);
    while (Orv$StackDepth() > base) {
      OrvTemp t;
      Orv$PopTemp(&t);
      if ((op == OP_POSITION || op == OP_KEY_POSITION) && code == 0 && t.len > 0 && positions_.size() < 16)
        positions_.emplace_back(t.ptr, static_cast<size_t>(t.len));
      Orv$freestr(&t);
    }
    // A hostile save's handle joins the live ones (a save answers the code
    // of the statement before it, so its value is what tells); a free makes
    // one stale.
    if (op == OP_STATE_SAVE && value != 0) live_.push_back({f, value});
    if (op == OP_STATE_FREE && code == 0 && !items.empty()) {
      for (size_t i = 0; i < live_.size(); ++i) {
        if (live_[i].file == f && live_[i].handle == items[0]) {
          stale_.push_back(items[0]);
          live_.erase(live_.begin() + static_cast<long>(i));
          break;
        }
      }
    }
  }

  void Verify(orv::File* f, const std::string& where) {
    Drv_FCB* fcb = f->fcb();
    if (fcb == nullptr || fcb->table == nullptr) return;
    FUZZ_CHECK(static_cast<MemTable*>(mem_table(fcb))->Verify(),
               "the table of " + Name(f) + " " + where);
    for (uint32_t i = 0; i < fcb->nkeys; ++i) {
      if (mem_index(&fcb->keys[i]) != nullptr) {
        FUZZ_CHECK(static_cast<MemIndex*>(mem_index(&fcb->keys[i]))->Verify(),
                   "key " + std::to_string(i) + " of " + Name(f) + " " + where);
      }
    }
    if (MemContent* c = mem_content_of(fcb))
      FUZZ_CHECK(c->Verify(), "the content of " + Name(f) + " " + where);
  }

  void CheckSound(const std::string& where) {
    Verify(a_.get(), where);
    Verify(k_.get(), where);
    Verify(b_.get(), where);
    FUZZ_CHECK(MemContentRegistry::Process()->Verify(), "the registry " + where);
  }

  void Finish() {
    if (!ended_) {
      // The file under test still answers ordinary statements.
      orv::File* f = a_.get();
      bool open = f->fcb() != nullptr && (f->fcb()->state & STATE_OPEN) != 0;
      if (!open) open = f->Open(kShared).ok();
      orv::Result records = open ? f->Records() : orv::Result();
      if (open && records.ok() && f->Set().ok() && f->Skip(0).ok()) {
        intptr_t read = 0;
        while (f->Next().ok()) ++read;
        FUZZ_CHECK(read == records.value, "A counts " + std::to_string(records.value) +
                                              " rows and reads " + std::to_string(read));
      }
      CheckSound("after the final reads");
    }
    for (const Snapshot& s : live_) s.file->FreeState(s.handle);
    a_.reset();
    k_.reset();
    b_.reset();
    while (Orv$StackDepth() > 0) {
      OrvTemp t;
      Orv$PopTemp(&t);
      Orv$freestr(&t);
    }
    MemContentRegistry* registry = MemContentRegistry::Process();
    FUZZ_CHECK(registry->Verify(), "the registry after the files' release");
    registry->ReleaseAll();
  }

  Reader& in_;
  uint8_t buffer_[kBufferSize];
  std::unique_ptr<orv::File> a_, k_, b_;
  std::vector<Snapshot> live_;
  std::vector<intptr_t> stale_;
  std::vector<std::string> positions_;
  std::string last_;
  bool ended_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  Reader in(data, size);
  Run run(&in);
  run.Go();
  return 0;
}
