// The record copy keeps its own sizes: restoring into a file whose record,
// NULL flags or memos are now smaller (or of another kind) copies only
// what fits, and freeing never looks at the file. Hand-made control
// blocks, sized exactly, so that the sanitizer sees any byte too many.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blob/mem_blob.h"
#include "blob/memo_blob.h"
#include "host/records.h"
#include "snapshot/mem_record_copy.h"

namespace {

// A FileObject with its Drv_FCB: a record, NULL flags, one MEMO and one
// BLOB, every block exactly as long as it says.
struct Blocks {
  Blocks(uint32_t record_len, uint32_t nfields, uint32_t memo_size, bool memo_is_blob = false)
      : record(record_len, 'r'), flags(nfields, 0), memo_buffer(memo_size, 'm'), mcbs(2) {
    obj.record = record.data();
    obj.record_len = record_len;
    obj.fcb = &fcb;
    fcb.file = &obj;
    fcb.null_flags = flags.data();
    fcb.nfields = nfields;
    mcbs[0].buffer = memo_is_blob ? nullptr : memo_buffer.data();
    mcbs[0].size = memo_is_blob ? 0 : memo_size;
    mcbs[0].attributes = memo_is_blob ? uint32_t{MEMO_BLOB} : 0u;
    mcbs[1].attributes = MEMO_BLOB;
    fcb.memos = mcbs.data();
    fcb.nmemos = 2;
  }
  ~Blocks() {
    for (Drv_MCB& m : mcbs) {
      if (m.blob) static_cast<IMemBlob*>(m.blob)->Release();
    }
  }
  std::string Blob(int i) {
    Drv_MCB& m = mcbs[i];
    if (!m.blob) return "<none>";
    return std::string(reinterpret_cast<char*>(MemoBlobData(&m)), MemoBlobSize(&m));
  }

  std::vector<uint8_t> record;
  std::vector<uint8_t> flags;
  std::vector<char> memo_buffer;
  std::vector<Drv_MCB> mcbs;
  FileObject obj{};
  Drv_FCB fcb{};
};

TEST(RecordCopyTest, RestoresOnlyWhatFitsTheFileNow) {
  Blocks saved_from(16, 4, 20);
  memcpy(saved_from.record.data(), "0123456789ABCDEF", 16);
  saved_from.flags = {1, 0, 1, 1};
  memcpy(saved_from.memo_buffer.data(), "memo text, 20 bytes.", 20);
  ASSERT_EQ(MemoBlobAssign(&saved_from.mcbs[1], "blob!", 5), 0);

  MemRecordCopy copy;
  ASSERT_EQ(SaveRecordCopy(&copy, &saved_from.obj, true), 0);
  EXPECT_EQ(copy.record_len, 16u);
  EXPECT_EQ(copy.nnull_flags, 4u);
  ASSERT_EQ(copy.nmemos, 2u);
  EXPECT_EQ(copy.memos[0].size, 20u);
  EXPECT_EQ(copy.memos[1].size, 5u);

  struct Case {
    const char* what;
    uint32_t record_len, nfields, memo_size, nmemos;
    bool memo_is_blob;
    std::string record, flags, memo, blob;
  } cases[] = {
      {"same sizes", 16, 4, 20, 2, false, "0123456789ABCDEF", std::string("\1\0\1\1", 4),
       "memo text, 20 bytes.", "blob!"},
      {"all smaller", 8, 2, 5, 2, false, "01234567", std::string("\1\0", 2), "memo ", "blob!"},
      {"all larger", 20, 6, 24, 2, false, "0123456789ABCDEFrrrr", std::string("\1\0\1\1\0\0", 6),
       "memo text, 20 bytes.mmmm", "blob!"},
      {"fewer memos", 16, 4, 20, 1, false, "0123456789ABCDEF", std::string("\1\0\1\1", 4),
       "memo text, 20 bytes.", "<none>"},
      {"memo is a BLOB now", 16, 4, 20, 2, true, "0123456789ABCDEF", std::string("\1\0\1\1", 4), "",
       "blob!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks now(c.record_len, c.nfields, c.memo_size, c.memo_is_blob);
    now.fcb.nmemos = c.nmemos;
    copy.file = &now.obj;
    EXPECT_EQ(RestoreRecordCopy(copy), 0);
    EXPECT_EQ(std::string(now.record.begin(), now.record.end()), c.record);
    EXPECT_EQ(std::string(now.flags.begin(), now.flags.end()), c.flags);
    if (!c.memo_is_blob) {
      EXPECT_EQ(std::string(now.memo_buffer.begin(), now.memo_buffer.end()), c.memo);
    } else {
      EXPECT_EQ(now.Blob(0), "<none>") << "a memo of another kind is left alone";
    }
    EXPECT_EQ(now.Blob(1), c.blob);
  }
  // Freed long after the file it came from is gone.
  copy.file = nullptr;
  FreeRecordCopy(&copy);
  EXPECT_EQ(copy.memos, nullptr);
  EXPECT_EQ(copy.record, nullptr);
}

TEST(RecordCopyTest, BlobsWithoutBytesSavedAreLeftAlone) {
  Blocks from(4, 1, 4);
  ASSERT_EQ(MemoBlobAssign(&from.mcbs[1], "old", 3), 0);
  MemRecordCopy copy;
  ASSERT_EQ(SaveRecordCopy(&copy, &from.obj, false), 0);
  ASSERT_EQ(MemoBlobAssign(&from.mcbs[1], "new", 3), 0);
  EXPECT_EQ(RestoreRecordCopy(copy), 0);
  EXPECT_EQ(from.Blob(1), "new");
  FreeRecordCopy(&copy);

  // An empty BLOB that was never touched is saved as empty without being
  // given a value, and emptied again by the restore.
  Blocks empty(4, 1, 4);
  ASSERT_EQ(SaveRecordCopy(&copy, &empty.obj, true), 0);
  EXPECT_EQ(empty.mcbs[1].blob, nullptr);
  ASSERT_EQ(MemoBlobAssign(&empty.mcbs[1], "later", 5), 0);
  EXPECT_EQ(RestoreRecordCopy(copy), 0);
  EXPECT_EQ(empty.Blob(1), "");
  FreeRecordCopy(&copy);
}

// The copy holds the BLOB's value instead of its bytes: a write through the
// buffer after the save gets its own value (copy on write) and leaves the
// saved one alone; the restore hands the saved value itself back, and the
// free drops the copy's count.
TEST(RecordCopyTest, BlobValuesAreHeldNotCopied) {
  Blocks file(4, 1, 4);
  ASSERT_EQ(MemoBlobAssign(&file.mcbs[1], "saved", 5), 0);
  IMemBlob* saved = static_cast<IMemBlob*>(file.mcbs[1].blob);
  saved->ClearChanged();
  MemRecordCopy copy;
  ASSERT_EQ(SaveRecordCopy(&copy, &file.obj, true), 0);
  EXPECT_EQ(copy.memos[1].blob, saved);
  EXPECT_EQ(copy.memos[1].bytes, nullptr);
  EXPECT_EQ(saved->GetUsage(), 2);

  ASSERT_EQ(MemoBlobAssign(&file.mcbs[1], "written", 7), 0);
  EXPECT_NE(file.mcbs[1].blob, saved);
  EXPECT_EQ(file.Blob(1), "written");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(saved->GetData()), saved->GetSize()), "saved");

  EXPECT_EQ(RestoreRecordCopy(copy), 0);
  EXPECT_EQ(file.mcbs[1].blob, saved);
  EXPECT_EQ(saved->GetChanged(), 0) << "the value comes back as it was";
  EXPECT_EQ(saved->GetUsage(), 2);
  FreeRecordCopy(&copy);
  EXPECT_EQ(saved->GetUsage(), 1);
}

}  // namespace
