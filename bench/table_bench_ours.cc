// The MEMORY driver's side of table_bench: every workload as a program runs
// it, statement by statement through the runtime's program API, the record
// buffer filled and read in place.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/table_bench.h"
#include "host/result_codes.h"
#include "runtime/program/program.h"

namespace tb {
namespace {

// Runs each workload against one orv::File through a single record buffer. Open declares and
// creates the table and takes the key handles and field addresses that the other methods use, so
// it must come first. A workload copies its input into the fields, calls the runtime and lets Read
// copy the resulting row out of the same fields. Failed statements are counted in Run, while
// failures in Open and Close end the program.
class Ours : public Engine {
 public:
  const char* name() const override { return "ours"; }
  bool ReadsOnPut() const override { return true; }

  void Open(const std::string& table) override {
    orv::FileDecl d("BENCH");
    d.Name(table)
        .Create()
        .Long("ID")
        .String("NAME", kNameLen)
        .Long("DATE")
        .Real("AMOUNT")
        .Key("BYID", {"+ID"})
        .Key("BYNAME", {"+NAME"}, orv::kKeyDup | orv::kKeyNoCase);
    orv::Result r = orv::File::Declare(d, &file_);
    if (!r.ok()) Fail("declare", r);
    // Keys and fields are looked up once here, which keeps lookups by name out of the timed loops.
    by_id_ = file_->KeyAt("BYID");
    by_name_ = file_->KeyAt("BYNAME");
    id_ = file_->FieldAddress("ID");
    name_ = file_->FieldAddress("NAME");
    date_ = file_->FieldAddress("DATE");
    amount_ = file_->FieldAddress("AMOUNT");
    if (!(r = file_->Create()).ok()) Fail("CREATE", r);
    if (!(r = file_->Open(orv::kOpenReadWrite | orv::kDenyNone)).ok()) Fail("OPEN", r);
  }

  int64_t Run(Work w, const Data& d, const Plan& p, Reads* reads) override {
    orv::File* f = file_.get();
    int64_t failed = 0;
    switch (w) {
      case Work::kAdd:
        for (int32_t id : d.add_order) {
          Fill(d, id);
          failed += !f->Add().ok();
        }
        break;
      case Work::kScanNameFirst:
      case Work::kScanName:
      case Work::kScanId: {
        failed += !f->Set(w == Work::kScanId ? by_id_ : by_name_).ok();
        orv::Result r;
        while ((r = f->Next()).ok()) Read(reads);
        // The loop stops at the first result that is not ok. Running out of rows is the normal
        // end, so any other code counts as one failure.
        failed += r.code != ERR_END_OF_ROWS;
        break;
      }
      case Work::kGetId:
        for (int32_t id : p.get_ids) {
          SetId(id);
          // The buffer is copied out only after a successful GET. A failed one leaves the reads
          // short, which the count in CheckReads also reports.
          if (f->GetByKey(by_id_).ok()) {
            Read(reads);
          } else {
            ++failed;
          }
        }
        break;
      case Work::kGetName:
        for (int32_t id : p.get_name_ids) {
          std::memcpy(name_, d.Name(id), kNameLen);
          if (f->GetByKey(by_name_).ok()) {
            Read(reads);
          } else {
            ++failed;
          }
        }
        break;
      case Work::kSetNext:
        for (int32_t place : p.set_positions) {
          // The place comes from the order of the initial names but the value from the present
          // ones, so SET lands on that place only while the two agree.
          std::memcpy(name_, d.Name(d.by_name[place]), kNameLen);
          failed += !f->SetByValue(by_name_).ok();
          for (int i = 0; i < kNextRows; ++i) {
            if (!f->Next().ok()) {
              ++failed;
              // The rest of this run is dropped, so a run that ends early counts as one failure
              // and not as one for each row it lacks.
              break;
            }
            Read(reads);
          }
        }
        break;
      case Work::kSkip:
        for (int32_t k : p.skip_counts) {
          failed += !f->Set(by_name_).ok();
          failed += !f->Skip(k).ok();
          if (f->Next().ok()) {
            Read(reads);
          } else {
            ++failed;
          }
        }
        break;
      case Work::kTrivial:
        for (int64_t i = 0; i < p.trivial_ops; ++i) failed += !f->Op(92).ok();
        break;
      case Work::kPut:
        for (int32_t id : p.put_ids) {
          SetId(id);
          if (!f->GetByKey(by_id_).ok()) {
            ++failed;
            // Without a row in the buffer there is nothing to change, so the PUT is left out and
            // the ID counts as one failure.
            continue;
          }
          // The row is taken before the new name overwrites the field, so the reads hold the old
          // name, as CheckReads expects.
          Read(reads);
          // Only NAME is replaced; the other fields stay as the GET left them.
          std::memcpy(name_, d.NewName(id), kNameLen);
          failed += !f->Put().ok();
        }
        break;
      case Work::kBuild:
        failed += !f->BuildKey(by_name_).ok();
        // The first read in the key's order: ordering work that BUILD left
        // for later is counted here.
        failed += !f->Set(by_name_).ok();
        if (f->Next().ok()) {
          Read(reads);
        } else {
          ++failed;
        }
        break;
      case Work::kDelete:
        for (int32_t id : p.delete_ids) {
          SetId(id);
          failed += !f->GetByKey(by_id_).ok();
          failed += !f->Delete().ok();
        }
        break;
    }
    return failed;
  }

  int64_t Rows() override {
    orv::Result r = file_->Records();
    // A failure becomes -1, which CheckAfterDelete cannot take for a real count.
    return r.ok() ? static_cast<int64_t>(r.value) : -1;
  }

  bool GetRow(int32_t id, Row* out) override {
    // This overwrites the ID field and, on success, the rest of the record buffer, so nothing a
    // caller left there survives.
    SetId(id);
    if (!file_->GetByKey(by_id_).ok()) return false;
    Reads one;
    // Room for one row makes Add hand out rows[0] and not the scratch row.
    one.Reset(1);
    Read(&one);
    *out = one.rows[0];
    return true;
  }

  void Close() override {
    orv::Result r = file_->Close();
    if (!r.ok()) Fail("CLOSE", r);
    // The content lives on after its last close until it is removed.
    if (!(r = file_->Remove()).ok()) Fail("REMOVE", r);
    // The key and field pointers keep their old values until the next Open sets them, so no
    // workload may run in between.
    file_.reset();
  }

 private:
  [[noreturn]] static void Fail(const char* what, const orv::Result& r) {
    std::fprintf(stderr, "table_bench: ours: %s failed: %d %s\n", what, r.code, r.message.c_str());
    std::exit(1);
  }
  // The fields are plain byte addresses, and copying the bytes avoids assuming that they are
  // aligned for an integer.
  void SetId(int32_t v) { std::memcpy(id_, &v, 4); }
  // Sets all four fields, so an ADD carries nothing over from the row before.
  void Fill(const Data& d, int32_t id) {
    SetId(id);
    std::memcpy(name_, d.Name(id), kNameLen);
    int32_t date = d.Date(id);
    std::memcpy(date_, &date, 4);
    double amount = Data::Amount(id);
    std::memcpy(amount_, &amount, 8);
  }
  // What a program does with the row it read: takes its fields.
  void Read(Reads* reads) {
    // Add returns the scratch row when the room is used up, so the copies below have a valid
    // target either way.
    Row& row = reads->Add();
    std::memcpy(&row.id, id_, 4);
    std::memcpy(row.name, name_, kNameLen);
    std::memcpy(&row.date, date_, 4);
    std::memcpy(&row.amount, amount_, 8);
  }

  std::unique_ptr<orv::File> file_;
  FileKey* by_id_ = nullptr;
  FileKey* by_name_ = nullptr;
  // Addresses of the fields in the record buffer, used both to pass values in and to take rows
  // out.
  uint8_t* id_ = nullptr;
  uint8_t* name_ = nullptr;
  uint8_t* date_ = nullptr;
  uint8_t* amount_ = nullptr;
};

}  // namespace

std::unique_ptr<Engine> MakeOurs() {
  return std::make_unique<Ours>();
}

}  // namespace tb
