// Reading a declared structure: fields and their checks, keys, memos.
#include "files/structure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/attach.h"
#include "host/errors.h"
#include "tests/support/hand_file.h"

namespace {

// A description written field by field, with offsets as given (so that it
// can say what no builder writes: gaps, overlays into the middle).
class Fields {
 public:
  // Entry 0 describes the record itself as a group, so the fields added after it are numbered from
  // 1. Its size and member count stay 0; the record length is given to Read instead.
  Fields() { Add(TYPE_GROUP, 0, 0); }
  Fields& Add(uint8_t type, uint32_t offset, uint32_t element_size, uint32_t members = 0,
              std::vector<uint32_t> dims = {}) {
    FieldDesc d{};
    d.type = type;
    d.offset = offset;
    d.element_size = element_size;
    d.members = members;
    d.ndims = static_cast<uint8_t>(dims.size());
    for (size_t i = 0; i < dims.size(); ++i) d.dims[i] = dims[i];
    d.label = "F";
    d.external_name = "";
    d.picture = "";
    v_.push_back(d);
    return *this;
  }
  // Reads the fields into fcb_ (a record of record_len bytes).
  int32_t Read(uint64_t record_len) {
    // A second Read replaces the first result, so the earlier field list has to be freed before
    // its pointer is overwritten.
    Release();
    // The reader asks for descriptions by number, 0 being the record, and gets null past the last
    // one. The answers point into v_, so no Add may run during the read.
    auto source = [](const void* c, uint32_t n) -> const FieldDesc* {
      auto* v = static_cast<const std::vector<FieldDesc>*>(c);
      return n < v->size() ? &(*v)[n] : nullptr;
    };
    // The count leaves out entry 0: a LONG and a STRING make three entries and a count of 2.
    return mem_read_field_list(&fcb_, source, &v_, static_cast<uint32_t>(v_.size() - 1),
                               record_len);
  }
  // Counts from 0 without the record, so at(0) is field 1. Call it only after a Read that returned
  // 0.
  const Drv_FLD& at(size_t i) const { return fcb_.fields[i]; }
  ~Fields() { Release(); }

 private:
  // Pointer and count are cleared so that the call can be repeated, as when the destructor follows
  // a Read. A copy shares the pointer, so a Fields may be copied only before its Read, as the case
  // table does; otherwise two destructors would free one list.
  void Release() {
    mem_free_fields(fcb_.fields, fcb_.nfields);
    fcb_.fields = nullptr;
    fcb_.nfields = 0;
  }
  std::vector<FieldDesc> v_;
  Drv_FCB fcb_{};
};

TEST(Structure, FieldChecks) {
  struct Case {
    const char* what;
    Fields fields;
    uint64_t record_len;
    int32_t code;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"two fields", std::move(Fields().Add(TYPE_LONG, 0, 4).Add(TYPE_STRING, 4, 10)), 14, 0});
  cases.push_back({"a gap", std::move(Fields().Add(TYPE_LONG, 0, 4).Add(TYPE_LONG, 8, 4)), 12, 75});
  // Offset 2 is neither the start of the STRING, which would make an overlay, nor its end at 10,
  // where the next field would begin.
  cases.push_back({"over the middle",
                   std::move(Fields().Add(TYPE_STRING, 0, 10).Add(TYPE_LONG, 2, 4)), 10, 75});
  // The group claims five members but only one field follows it.
  cases.push_back({"members past the end",
                   std::move(Fields().Add(TYPE_GROUP, 0, 4, 5).Add(TYPE_LONG, 0, 4)), 4, 75});
  cases.push_back({"dimension 0", std::move(Fields().Add(TYPE_LONG, 0, 4, 0, {0})), 4, 75});
  cases.push_back({"past the record", std::move(Fields().Add(TYPE_LONG, 0, 4)), 2, 75});
  cases.push_back({"type not accepted", std::move(Fields().Add(12, 0, 4)), 4, 75});
  // Type 12, refused just above as a field of its own, passes here because it lies over bytes the
  // LONG already describes.
  cases.push_back(
      {"unknown type over another", std::move(Fields().Add(TYPE_LONG, 0, 4).Add(12, 0, 4)), 4, 0});
  cases.push_back({"empty cstring", std::move(Fields().Add(TYPE_CSTRING, 0, 0)), 4, 75});
  // 0x40000000 times 2 is 0x80000000 bytes. The record length of 2^33 leaves room for that, so the
  // refusal comes from the size of the field and not from the end of the record.
  cases.push_back(
      {"too large", std::move(Fields().Add(TYPE_STRING, 0, 0x40000000, 0, {2})), 1ull << 33, 75});
  // 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits and would hide the true size of
  // 2^33 bytes. The record length of 2^40 again rules out the record's end as the cause.
  cases.push_back({"dimension product beyond 32 bits",
                   std::move(Fields().Add(TYPE_BYTE, 0, 1, 0, {0x10000, 0x10000, 2})), 1ull << 40,
                   75});
  for (Case& c : cases) EXPECT_EQ(c.code, c.fields.Read(c.record_len)) << c.what;
}

TEST(Structure, RecordMustBeAGroup) {
  Drv_FCB fcb{};
  FieldDesc rec{};
  rec.type = TYPE_LONG;
  auto source = [](const void* c, uint32_t n) -> const FieldDesc* {
    return n == 0 ? static_cast<const FieldDesc*>(c) : nullptr;
  };
  // With a field count of 0, only the record's own type can cause the refusal.
  EXPECT_EQ(75, mem_read_field_list(&fcb, source, &rec, 0, 0));
}

TEST(Structure, OverlaidFieldsGroupsAndArrays) {
  // 1 ID LONG; 2 ALT LONG OVER(ID); 3 G GROUP (4 NAME STRING(6), 5 SUB GROUP
  // (6 A BYTE DIM(2,3))); 7 D DECIMAL(5,2)
  Fields f;
  // The layout fills the record without a gap: 4 bytes shared by ID and ALT, 12 for G and 3 for D,
  // 19 in all.
  f.Add(TYPE_LONG, 0, 4).Add(TYPE_LONG, 0, 4).Add(TYPE_GROUP, 4, 12, 3);
  f.Add(TYPE_STRING, 4, 6).Add(TYPE_GROUP, 10, 6, 1).Add(TYPE_BYTE, 10, 1, 0, {2, 3});
  f.Add(TYPE_DECIMAL, 16, 3);
  ASSERT_EQ(0, f.Read(19));
  EXPECT_EQ(0u, f.at(0).over);
  EXPECT_EQ(1u, f.at(1).over);
  // The target is a field number counted from 1, so 1 means ID, which is at(0).
  EXPECT_EQ(1u, f.at(1).over_target);
  // Nested members count too: NAME, SUB and A, although A sits inside SUB.
  EXPECT_EQ(3u, f.at(2).members);
  EXPECT_EQ(1u, f.at(4).members);
  EXPECT_EQ(6u, f.at(5).elements);
  EXPECT_EQ(6u, f.at(5).size);
  EXPECT_EQ(6u, f.at(3).u.element_size);
  // Five digits and a sign, two to a byte, take three bytes.
  EXPECT_EQ(3, f.at(6).u.dec.element_bytes);
  // Unlike over_target, number counts from 0.
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(i, f.at(i).number);
}

TEST(Structure, GroupOverAnotherPassesItsFlagToMembers) {
  // 1 S STRING(8); 2 G GROUP OVER(S) (3 D DATE, 4 T TIME)
  Fields f;
  f.Add(TYPE_STRING, 0, 8).Add(TYPE_GROUP, 0, 8, 2).Add(TYPE_DATE, 0, 4).Add(TYPE_TIME, 4, 4);
  ASSERT_EQ(0, f.Read(8));
  EXPECT_EQ(1u, f.at(1).over_target);
  EXPECT_EQ(1u, f.at(2).over);
  // D is marked as overlaid but names no target; only the group leads to S.
  EXPECT_EQ(0u, f.at(2).over_target);
  EXPECT_EQ(1u, f.at(3).over);
}

// Keys and memos through a full attach of a described file.
class Declared : public ::testing::Test {
 protected:
  // AddArray and OverField apply to the field added next, so they must come before it. The tests
  // below name these fields in keys by the numbers on the right.
  void Describe() {
    h_.desc().AddSimple(TYPE_LONG, "ID", nullptr);               // 1
    h_.desc().AddField(TYPE_STRING, 10, "NAME", 0, nullptr, 0);  // 2
    h_.desc().AddArray(3);
    h_.desc().AddSimple(TYPE_SHORT, "ARR", nullptr);  // 3
    h_.desc().OverField(1);
    h_.desc().AddSimple(TYPE_SHORT, "PART", nullptr);  // 4, over ARR
  }
  HandFile h_;
};

TEST_F(Declared, KeyComponentsAndAttributes) {
  Describe();
  // A component is a field number from 1, and a minus sign makes it descending: -2 is NAME, stored
  // as fields[1] with descending set.
  h_.Key("K1", 0x4000 | 0x05, {1, -2}).Key("DYN", 0x4000, {}).Finish();
  ASSERT_EQ(0, h_.Call(92)) << Orv$FILEERROR();
  ASSERT_EQ(2u, h_.fcb()->nkeys);
  const Drv_KCB& k = h_.fcb()->keys[0];
  EXPECT_EQ(KEY_INDEX | KEY_DUPLICATES | KEY_NOCASE, k.attributes);
  ASSERT_EQ(2u, k.ncomponents);
  EXPECT_EQ(&h_.fcb()->fields[0], k.components[0].field);
  EXPECT_EQ(0u, k.components[0].descending);
  EXPECT_EQ(&h_.fcb()->fields[1], k.components[1].field);
  EXPECT_EQ(1u, k.components[1].descending);
  EXPECT_EQ(&k, h_.key(0)->kcb);
  // K1 has the same 0x4000 bit but is not dynamic; the empty component list makes the difference.
  EXPECT_EQ(KEY_INDEX | KEY_DYNAMIC, h_.fcb()->keys[1].attributes);
  // The overlaid short lies over the array's start.
  EXPECT_EQ(3u, h_.fcb()->fields[3].over_target);
  EXPECT_EQ(FCB_ATTR_CREATE, h_.fcb()->attribute_bits & FCB_ATTR_CREATE);
}

// A failed attach gives 75 with one message: a key component by its
// position in the key (from 1) and the word of what it names; a field that
// fails its own check by the field, whichever key uses it.
TEST(Attach, StructureErrorsNameTheComponentOrTheField) {
  // Chooses what is added as field 3. With kNone there are only two fields, so component 5 names
  // nothing.
  enum Third { kNone, kEmptyCString, kWideDecimal };
  struct Case {
    const char* what;
    Third third;
    std::vector<int32_t> components;
    const char* want;
  };
  const Case cases[] = {
      {"the only component an array", kNone, {2},
       "File \"hand\", key \"BAD\" component 1: not accepted (ARRAY)"},
      {"an array first of two", kNone, {2, 1},
       "File \"hand\", key \"BAD\" component 1: not accepted (ARRAY)"},
      {"an array second", kNone, {1, 2},
       "File \"hand\", key \"BAD\" component 2: not accepted (ARRAY)"},
      {"an array second, descending", kNone, {1, -2},
       "File \"hand\", key \"BAD\" component 2: not accepted (ARRAY)"},
      {"field 0 first", kNone, {0},
       "File \"hand\", key \"BAD\" component 1: not accepted (FIELD)"},
      {"no such field second", kNone, {1, 5},
       "File \"hand\", key \"BAD\" component 2: not accepted (FIELD)"},
      {"no such field third, descending", kNone, {1, 1, -5},
       "File \"hand\", key \"BAD\" component 3: not accepted (FIELD)"},
      {"empty cstring first", kEmptyCString, {3},
       "Field \"S\": string element size not acceptable"},
      {"empty cstring second", kEmptyCString, {1, 3},
       "Field \"S\": string element size not acceptable"},
      {"wide decimal second", kWideDecimal, {1, 3}, "Field \"D\": too large (SIZE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandFile h;
    h.desc().AddSimple(TYPE_LONG, "ID", nullptr);  // 1
    h.desc().AddArray(2);
    h.desc().AddSimple(TYPE_SHORT, "TAGS", nullptr);  // 2
    if (c.third == kEmptyCString) h.desc().AddField(TYPE_CSTRING, 0, "S", 0, nullptr, 0);
    if (c.third == kWideDecimal) h.desc().AddField(TYPE_DECIMAL, 300, "D", 0, nullptr, 0);
    // GOOD comes first, so the message has to pick out the second key and not just the first one.
    h.Key("GOOD", 0, {1}).Key("BAD", 0, c.components).Finish();
    h.Call(92);
    EXPECT_EQ(75, Orv$ERRORCODE());
    EXPECT_STREQ(c.want, Orv$FILEERROR());
    // A refused attach must leave no control block on the file object.
    EXPECT_EQ(nullptr, h.fcb());
  }
}

TEST_F(Declared, MemoBuffers) {
  Describe();
  h_.Memo("TEXT", 8).Memo("BIN", 4, MEMO_BINARY).Memo("EMPTY", 0).Memo("BLOB", 0, MEMO_BLOB);
  h_.Finish();
  ASSERT_EQ(0, h_.Call(92));
  ASSERT_EQ(4u, h_.fcb()->nmemos);
  // A text memo starts as spaces and a binary one as zero bytes; a memo of size 0 gets no buffer
  // at all.
  EXPECT_EQ(std::string(8, ' '), std::string(h_.memo(0)->buffer, 8));
  EXPECT_EQ(std::string(4, '\0'), std::string(h_.memo(1)->buffer, 4));
  EXPECT_EQ(nullptr, h_.memo(2)->buffer);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(i + 1, h_.memo(i)->number);
    EXPECT_EQ(&h_.fcb()->memos[i], h_.memo(i)->mcb);
  }
  EXPECT_EQ(MEMO_BLOB, h_.fcb()->memos[3].attributes);
}

TEST(Attach, NoKeysNoMemosNoFields) {
  HandFile h;
  h.Finish();
  ASSERT_EQ(0, h.Call(92));
  EXPECT_EQ(nullptr, h.fcb()->keys);
  EXPECT_EQ(0u, h.fcb()->nkeys);
  EXPECT_EQ(nullptr, h.fcb()->memos);
  EXPECT_EQ(nullptr, h.fcb()->fields);
  // The full attach provides null_flags even without fields, whereas the light attach leaves it
  // null.
  EXPECT_NE(nullptr, h.fcb()->null_flags);
}

TEST(Attach, KeyCountWithoutListCountsAsNone) {
  HandFile h;
  h.desc().AddSimple(TYPE_LONG, "ID", nullptr);
  h.Finish();
  // No key was added, so the object now claims three keys with no list behind them. The attach
  // must take the count as 0 and not follow the missing list.
  h.obj()->nkeys = 3;
  ASSERT_EQ(0, h.Call(92));
  EXPECT_EQ(0u, h.fcb()->nkeys);
}

// Attach and detach leave nothing behind (the sanitizer build checks the
// heap at exit); a detach of a file never attached only tells the host.
TEST(Attach, LightAttachAndDetachLeaveNothing) {
  HandFile h;
  h.desc().AddField(TYPE_STRING, 10, "NAME", 0, "@s10", 0);
  h.Key("K", 0, {1}).Memo("M", 10).Finish();
  ASSERT_EQ(0, mem_attach_light(h.obj()));
  EXPECT_EQ(h.obj(), h.fcb()->file);
  EXPECT_NE(nullptr, h.fcb()->trace);
  EXPECT_EQ(nullptr, h.fcb()->null_flags);
  EXPECT_STREQ("hand", h.fcb()->name);
  EXPECT_EQ(0, mem_detach(h.obj()));
  EXPECT_EQ(nullptr, h.fcb());
  // Full attach and final release, and a detach of a file never attached.
  EXPECT_EQ(0, h.Call(92));
  EXPECT_EQ(0, h.Call(104));
  EXPECT_EQ(nullptr, h.fcb());
  // The memo belongs to the program's side and outlives the control block, so its buffer pointer
  // must be cleared with the release.
  EXPECT_EQ(nullptr, h.memo(0)->buffer);
  EXPECT_EQ(0, mem_detach(h.obj()));
}

}  // namespace
