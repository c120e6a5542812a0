// NULL flags through the runtime's file statements: fields, groups and
// their members, fields that lie over others, the whole record, the flag
// array handed out and back in, and the flags that rows keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

// Fields: 0 A LONG, 1 G GROUP (2 M1 SHORT, 3 M2 STRING(4)), 4 S STRING(8),
// 5 O GROUP OVER(S) (6 D DATE, 7 T TIME), 8 B BYTE; key ByA on A.
class Nulls : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::FileDecl d("NULLS");
    d.Name(memtest::FreshName("NULLS")).Create();
    d.Long("A").Group("G").Short("M1").String("M2", 4).End();
    d.String("S", 8).Group("O").Over("S").Date("D").Time("T").End();
    d.Byte("B").Key("ByA", {"A"});
    f_ = memtest::DeclareAndOpen(d);
    ASSERT_NE(f_, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(f_->fcb()->nfields, 9u);
  }
  intptr_t IsNull(const char* label) { return f_->IsNull(label).value; }
  std::string Flags() {
    orv::Result r = f_->NullsGet();
    EXPECT_TRUE(r.ok());
    std::string s;
    for (char c : r.text) s += static_cast<char>('0' + c);
    return s;
  }
  std::unique_ptr<orv::File> f_;
};

TEST_F(Nulls, FieldsAnswerTheirOwnFlagStartingWithTheFirst) {
  EXPECT_EQ(Flags(), "000000000");
  ASSERT_TRUE(f_->SetNull("A").ok());
  EXPECT_EQ(IsNull("A"), 1);
  EXPECT_EQ(IsNull("B"), 0);
  ASSERT_TRUE(f_->SetNull("B").ok());
  EXPECT_EQ(Flags(), "100000001");
  ASSERT_TRUE(f_->SetNonNull("A").ok());
  EXPECT_EQ(Flags(), "000000001");
}

TEST_F(Nulls, GroupIsNullWhenEveryMemberIs) {
  ASSERT_TRUE(f_->SetNull("G").ok());
  EXPECT_EQ(Flags(), "011100000");
  EXPECT_EQ(IsNull("G"), 1);
  EXPECT_EQ(IsNull("M2"), 1);
  ASSERT_TRUE(f_->SetNonNull("M1").ok());
  EXPECT_EQ(IsNull("G"), 0);
  // Members made NULL one by one make the group NULL, whatever its own flag.
  ASSERT_TRUE(f_->SetNonNull("G").ok());
  ASSERT_TRUE(f_->SetNull("M1").ok());
  ASSERT_TRUE(f_->SetNull("M2").ok());
  EXPECT_EQ(Flags(), "001100000");
  EXPECT_EQ(IsNull("G"), 1);
}

TEST_F(Nulls, AnOverlaidGroupOfTheSameSizeNamesTheFieldBeneathIt) {
  // O has S's address and size: the earlier field, S, is meant.
  ASSERT_TRUE(f_->SetNull("O").ok());
  EXPECT_EQ(Flags(), "000010000");
  EXPECT_EQ(IsNull("S"), 1);
  EXPECT_EQ(IsNull("D"), 0);
  // The members of the overlaid group are fields of their own.
  ASSERT_TRUE(f_->SetNull("D").ok());
  EXPECT_EQ(IsNull("D"), 1);
  EXPECT_EQ(IsNull("T"), 0);
}

TEST_F(Nulls, TheWholeRecord) {
  ASSERT_TRUE(f_->SetNull("").ok());
  EXPECT_EQ(Flags(), "111111111");
  EXPECT_EQ(IsNull(""), 1);
  ASSERT_TRUE(f_->SetNonNull("T").ok());
  EXPECT_EQ(IsNull(""), 0);
  ASSERT_TRUE(f_->SetNonNull("").ok());
  EXPECT_EQ(Flags(), "000000000");
  // Every value NULL makes the record NULL; group flags are not values.
  for (const char* label : {"A", "M1", "M2", "S", "D", "T", "B"}) f_->SetNull(label);
  EXPECT_EQ(Flags(), "101110111");
  EXPECT_EQ(IsNull(""), 1);
}

TEST_F(Nulls, NamesThatMatchNoFieldChangeAndAnswerNothing) {
  uint32_t size = 0;
  uint8_t* s = f_->FieldAddress("S", &size);
  ASSERT_EQ(size, 8u);
  const intptr_t inside = reinterpret_cast<intptr_t>(s + 1);
  const intptr_t start = reinterpret_cast<intptr_t>(s);
  // Inside S, at S with a size no field there has, nowhere.
  for (auto items : {std::pair<intptr_t, intptr_t>{inside, 7}, {start, 5}, {start, 9}, {0, 0}}) {
    EXPECT_TRUE(f_->Op(69, {items.first, items.second}).ok());
    EXPECT_EQ(f_->Op(68, {items.first, items.second}).value, 0);
  }
  EXPECT_EQ(Flags(), "000000000");
}

TEST_F(Nulls, FlagStringInIsCheckedForLengthAndHeldToZeroOrOne) {
  EXPECT_EQ(f_->NullsSet(std::string("\1\0\1\0\0\0\0\0", 8)).code, 75);
  EXPECT_EQ(Flags(), "000000000");
  ASSERT_TRUE(f_->NullsSet(std::string("\1\0\0\0\7\0\0\0\0", 9)).ok());
  EXPECT_EQ(Flags(), "100010000");
  EXPECT_EQ(IsNull("S"), 1);
  // A longer string is cut at the field count.
  ASSERT_TRUE(f_->NullsSet(std::string("\0\0\0\0\0\0\0\0\1\1\1", 11)).ok());
  EXPECT_EQ(Flags(), "000000001");
  // A byte such as '0' is not 0: it counts as NULL, and is stored as 1.
  ASSERT_TRUE(f_->NullsSet("0000000000").ok());
  EXPECT_EQ(Flags(), "111111111");
}

// Every read gives the record buffer the flags of the row it read, not
// those the buffer held before.
TEST_F(Nulls, ReadsBringTheRowsFlagsBack) {
  const std::string one("\1\0\0\0\0\0\0\0\1", 9), two("\0\1\1\1\0\0\0\0\0", 9);
  for (int a : {1, 2}) {
    f_->SetField("A", a);
    ASSERT_TRUE(f_->NullsSet(a == 1 ? one : two).ok());
    ASSERT_TRUE(f_->Add().ok());
  }
  FileKey* by_a = f_->KeyAt("ByA");
  ASSERT_TRUE(f_->Get(1).ok());
  const std::string file_pos = f_->Position().text;
  const std::string key_pos = f_->Position(by_a).text;
  enum Read {
    kGet,
    kGetByKey,
    kGetByEntry,
    kGetByFilePos,
    kGetByKeyPos,
    kNext,
    kPrev,
    kNextByKey,
    kNextWithoutMemos
  };
  auto read = [&](Read how) -> orv::Result {
    switch (how) {
      case kGet:
        return f_->Get(1);
      case kGetByKey:
        f_->SetField("A", 2);
        return f_->GetByKey(by_a);
      case kGetByEntry:
        return f_->GetByEntry(by_a, 1);
      case kGetByFilePos:
        return f_->GetByPosition(file_pos);
      case kGetByKeyPos:
        return f_->GetByPosition(by_a, key_pos);
      case kNext:
        f_->Set();
        return f_->Next();
      case kPrev:
        f_->Set();
        return f_->Previous();
      case kNextByKey:
        f_->Set(by_a);
        return f_->Next();
      case kNextWithoutMemos:
        f_->Set(by_a);
        f_->OmitMemos();
        return f_->Next();
    }
    return {};
  };
  const struct {
    const char* what;
    Read how;
    const char* flags;
  } cases[] = {
      {"GET by row id", kGet, "100000001"},
      {"GET by key value", kGetByKey, "011100000"},
      {"GET by key entry", kGetByEntry, "100000001"},
      {"GET by file position", kGetByFilePos, "100000001"},
      {"GET by key position", kGetByKeyPos, "100000001"},
      {"NEXT in file order", kNext, "100000001"},
      {"PREVIOUS in file order", kPrev, "011100000"},
      {"NEXT by key", kNextByKey, "100000001"},
      {"NEXT without memos", kNextWithoutMemos, "100000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer holds the opposite of what the row gives back.
    std::string opposite(9, '\0');
    for (size_t i = 0; i < 9; ++i) opposite[i] = c.flags[i] == '1' ? 0 : 1;
    ASSERT_TRUE(f_->NullsSet(opposite).ok());
    orv::Result r = read(c.how);
    ASSERT_TRUE(r.ok()) << r.code << " " << r.message;
    EXPECT_EQ(Flags(), c.flags);
  }
  // A failed read leaves the buffer's flags alone.
  ASSERT_TRUE(f_->NullsSet(std::string(9, '\1')).ok());
  EXPECT_EQ(f_->Get(7).code, 35);
  EXPECT_EQ(Flags(), "111111111");
}

}  // namespace
