// BLOB contents and BLOB properties by memo number (75-79), and CLEAR of
// the record buffer with its memos and BLOBs (82).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/support/test_file.h"

namespace {

using memtest::FreshName;

// Memos: 1 Notes (text, 6 bytes), 2 Bin (binary, 4 bytes), 3 Doc, 4 Pic
// (BLOBs).
orv::FileDecl Docs() {
  // Each call takes a fresh name, so the tests do not share a table. Memo numbers count from 1 in
  // the order declared here, while fcb()->memos counts from 0: memo 2, Bin, is memos[1].
  orv::FileDecl d("DOCS");
  d.Name(FreshName("DOCS")).Create().Long("Id").String("Title", 5);
  d.Memo("Notes", 6).Memo("Bin", 4, /*binary=*/true).Blob("Doc").Blob("Pic");
  return d;
}

TEST(BlobProperties, SizeHandleAndChangedFlag) {
  orv::FileDecl d = Docs();
  auto f = memtest::DeclareAndOpen(d);
  EXPECT_EQ(f->BlobPropGet(3, "31929").text, "0");
  EXPECT_EQ(f->BlobPropGet(3, "31894").text, "0");  // an empty value has no block
  EXPECT_EQ(f->BlobPropGet(3, "31899").text, "0");
  // The leading digits of the text are the new size, so "12abc" gives 12; "abc" below has none and
  // gives 0.
  ASSERT_TRUE(f->BlobPropSet(3, "31929", "12abc").ok());
  EXPECT_EQ(f->BlobSize(3).value, 12);
  EXPECT_EQ(f->BlobPropGet(3, "31929").text, "12");
  EXPECT_EQ(f->BlobPropGet(3, "31899").text, "1");
  ASSERT_TRUE(f->BlobPropSet(3, "31929", "abc").ok());
  EXPECT_EQ(f->BlobSize(3).value, 0);
  // Bytes through the slices; a write marks the value changed.
  ASSERT_TRUE(f->BlobWrite(4, 0, 4, "hello").ok());
  EXPECT_EQ(f->BlobPropGet(4, "31899").text, "1");
  EXPECT_EQ(f->BlobRead(4, 1, 3).text, "ell");
  // 31894 copies from a live block: the other BLOB's token.
  const std::string token = f->BlobPropGet(4, "31894").text;
  // An empty value answers "0", so any other text shows that BLOB 4 has a block to copy from.
  ASSERT_NE(token, "0");
  ASSERT_TRUE(f->BlobPropSet(3, "31894", token).ok());
  // The end position may lie past the value; the read stops at its fifth byte.
  EXPECT_EQ(f->BlobRead(3, 0, 99).text, "hello");
  // A number that is no live token is refused and changes nothing.
  EXPECT_EQ(f->BlobPropSet(3, "31894", std::to_string(std::stoll(token) + 977)).code, 75);
  EXPECT_EQ(f->BlobRead(3, 0, 99).text, "hello");
}

TEST(BlobProperties, NumbersThatNameNoBlobAreRefused) {
  orv::FileDecl d = Docs();
  auto f = memtest::DeclareAndOpen(d);
  ASSERT_TRUE(f->SetMemo("Notes", "abc"));
  // 1 and 2 are memos but no BLOBs, 5 is one past the last memo, and 0x10000 has 0 in its low 16
  // bits.
  for (int memo : {0, 1, 2, 5, 0x10000}) {
    orv::Result r = f->BlobWrite(memo, 0, 2, "xyz");
    EXPECT_EQ(r.code, 75) << memo;
    // A refused call must still take its arguments off the stack.
    EXPECT_EQ(r.stack_left, 0) << memo;
    r = f->BlobRead(memo, 0, 2);
    EXPECT_EQ(r.code, 75) << memo;
    EXPECT_EQ(r.text, "") << memo;
    EXPECT_EQ(r.stack_left, 0) << memo;
    EXPECT_EQ(f->BlobSize(memo).code, 75) << memo;
    // BLOB properties of a memo that is no BLOB: nothing happens.
    EXPECT_TRUE(f->BlobPropSet(memo, "31929", "0").ok()) << memo;
    EXPECT_EQ(f->BlobPropGet(memo, "31899").text, "") << memo;
  }
  // The refused writes to number 1 must not have reached the text memo of that number.
  EXPECT_EQ(f->Memo("Notes"), "abc");
  // The low 16 bits are the number: 0x10003 is BLOB 3.
  ASSERT_TRUE(f->BlobWrite(0x10003, 0, 1, "ok").ok());
  EXPECT_EQ(f->BlobRead(3, 0, 9).text, "ok");
}

TEST(Clear, BlankEmptiesBlobsAndFillsMemosByKind) {
  orv::FileDecl d = Docs();
  auto f = memtest::DeclareAndOpen(d);
  f->SetField("Id", 7);
  f->SetField("Title", "abcde");
  ASSERT_TRUE(f->SetMemo("Notes", "note"));
  // Bin is filled directly with non-zero bytes, so that the zeros expected after CLEAR can only
  // come from CLEAR.
  memcpy(f->fcb()->memos[1].buffer, "\1\2\3\4", 4);
  ASSERT_TRUE(f->BlobWrite(3, 0, 2, "xyz").ok());
  ASSERT_TRUE(f->Clear(0).ok());
  EXPECT_EQ(f->FieldAsNumber("Id"), 0);
  // Title starts at byte 4, after the LONG Id.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f->record()) + 4, 5), "     ");
  EXPECT_EQ(std::string(f->fcb()->memos[0].buffer, 6), std::string(6, ' '));
  EXPECT_EQ(std::string(f->fcb()->memos[1].buffer, 4), std::string(4, '\0'));
  EXPECT_EQ(f->BlobSize(3).value, 0);
}

TEST(Clear, HighestAndLowestFillEveryField) {
  orv::FileDecl d("FILL");
  d.Name(FreshName("FILL")).Create();
  d.Long("L").ULong("U").Short("S").Decimal("D", 5, 2).String("T", 3).CString("C", 4);
  d.Memo("Notes", 3);
  auto f = memtest::DeclareAndOpen(d);
  ASSERT_TRUE(f->Clear(1).ok());
  EXPECT_EQ(f->FieldAsNumber("L"), INT32_MAX);
  EXPECT_EQ(f->FieldAsNumber("U"), UINT32_MAX);
  EXPECT_EQ(f->FieldAsNumber("S"), INT16_MAX);
  // DECIMAL(5,2) holds five digits, two of them decimals, so its limits are 999.99 and -999.99.
  EXPECT_EQ(f->Field("D"), "999.99");
  EXPECT_EQ(f->Field("T"), "\xFF\xFF\xFF");
  uint32_t size = 0;
  const uint8_t* c = f->FieldAddress("C", &size);
  // The length is given so that all four bytes are compared: the highest CSTRING fills three and
  // keeps the last for its terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c), 4),
            "\xFF\xFF\xFF" + std::string(1, '\0'));
  EXPECT_EQ(std::string(f->fcb()->memos[0].buffer, 3), "\xFF\xFF\xFF");
  ASSERT_TRUE(f->Clear(-1).ok());
  EXPECT_EQ(f->FieldAsNumber("L"), INT32_MIN);
  EXPECT_EQ(f->FieldAsNumber("U"), 0);
  EXPECT_EQ(f->Field("D"), "-999.99");
  // A string built without a length would stop at the first zero byte and come out empty.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->FieldAddress("T")), 3),
            std::string(3, '\0'));
  EXPECT_EQ(std::string(f->fcb()->memos[0].buffer, 3), std::string(3, '\0'));
}

TEST(Clear, OverlaidFieldsKeepTheClearOfTheFieldBeneathAndGroupArraysClearEveryElement) {
  orv::FileDecl d("OVER");
  d.Name(FreshName("OVER")).Create();
  d.Long("L").String("Raw", 4).Over("L");
  d.Group("G").Dim(3).Short("X").String("Y", 2).End();
  auto f = memtest::DeclareAndOpen(d);
  // A byte that CLEAR misses stays 'z' and shows up in the comparison of the whole record.
  memset(f->record(), 'z', f->record_length());
  ASSERT_TRUE(f->Clear(0).ok());
  const std::string rec(reinterpret_cast<char*>(f->record()), f->record_length());
  const std::string element = std::string(2, '\0') + "  ";
  // The first four bytes stay the zeros of L; clearing Raw as a string of its own would have left
  // spaces there. Each element is a zero SHORT and two spaces, so the record is 4 + 3 * 4 = 16
  // bytes.
  EXPECT_EQ(rec, std::string(4, '\0') + element + element + element);
}

}  // namespace
