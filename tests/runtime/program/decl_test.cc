// File declarations: the FileObject, FileKey and FileMemo records and the
// record description they produce, and field access by label.

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "host/typedesc.h"
#include "runtime/program/program.h"
#include "tests/support/test_file.h"

namespace {

using orv::File;
using orv::FileDecl;

// Builds declarations with FileDecl, turns them into a File and checks the results: the FileObject
// with its key and memo lists, the record layout read back through ClassDesc, and values stored
// and read by label. Three tests share the declaration from Customer, so its offsets, field
// numbers and flags reappear there as expected values and must change together with it.
// Declarations meant to fail go straight to File::Declare, which must return a code and a message
// and leave the file pointer null. Names in the host records carry a length, and Text reads -1 as
// zero-terminated.
std::string Text(const char* p, int32_t len) {
  return len == -1 ? std::string(p) : std::string(p, static_cast<size_t>(len));
}

using memtest::Declare;

// A record with a group, a nested group, a two-dimensional array, an
// OVER, external names and a picture.
FileDecl Customer() {
  FileDecl d("Cust");
  d.Name("customers").Driver("MEMORY", "/THREADEDCONTENT").Owner("secret").Create().Thread();
  // Ext, Dim, Over and Picture change the field added just before them, and End closes the
  // innermost open group. Groups take a field number too, so Addr is 3 and its first member,
  // Street, is 4. Addr spans 30 + 5 + 15 = 50 bytes from offset 24, which puts Codes at 74.
  d.Long("Id")  // 1 @0
      .String("Name", 20)
      .Ext("CUSTNAME")       // 2 @4
      .Group("Addr")         // 3 @24
      .String("Street", 30)  // 4 @24
      .Group("Town")
      .String("Zip", 5)
      .String("City", 15)
      .End()  // 5 @54: 6 @54, 7 @59
      .End()
      .Short("Codes")
      .Dim({2, 3})  // 8 @74, 12 bytes
      .String("Raw", 6)
      .Over("Codes")  // 9 @74, takes no space
      .Decimal("Amount", 9, 2)
      .Picture("@n12.2")  // 10 @86, 5 bytes
      .Date("Since");     // 11 @91
  // A component is a field label with an optional sign. A minus makes the stored field number
  // negative, so "-Since" becomes -11, while "+Id" and plain "Name" become 1 and 2.
  d.Key("KeyId", {"+Id"})
      .Key("KeyName", {"Name", "-Since"}, orv::kKeyDup | orv::kKeyNoCase, "NAMEKEY")
      .Index("IdxCity", {"City"}, orv::kKeyOpt)
      .DynamicIndex("Dyn");
  // The third argument of Memo marks it as binary. A Blob takes no size and is binary without
  // being told.
  d.Memo("Notes", 100).Memo("Pic", 50, true).Blob("Doc");
  return d;
}

TEST(DeclTest, FileObjectCarriesTheDeclaration) {
  auto f = Declare(Customer());
  const FileObject* o = f->object();
  EXPECT_EQ(o->fcb, nullptr);
  EXPECT_EQ(Text(o->name, o->name_len), "customers");
  EXPECT_EQ(Text(o->driver_string, o->driver_string_len), "/THREADEDCONTENT");
  EXPECT_EQ(Text(o->attribute_string, o->attribute_string_len), "secret");
  // Since starts at 91 and takes 4 bytes, which gives 95. Raw adds nothing because it lies over
  // Codes.
  EXPECT_EQ(o->record_len, 95u);
  // The host record and the File share one buffer, so a store through either is seen by both.
  EXPECT_EQ(o->record, f->record());
  // The index and the dynamic index count as keys, in one list with the two real ones.
  EXPECT_EQ(o->nkeys, 4);
  EXPECT_EQ(o->nmemos, 3);
  EXPECT_EQ(o->flags, orv::kFileCreate | orv::kFileThread);
  EXPECT_EQ(o->flags2, 0);
  EXPECT_EQ(o->host_word72, 0u);
  // A fresh record is cleared: strings blank, numbers zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o->record) + 4, 20), std::string(20, ' '));
  EXPECT_EQ(o->record[0], 0);
}

TEST(DeclTest, KeyAndMemoListsUseTheHostLayouts) {
  auto f = Declare(Customer());
  const FileObject* o = f->object();
  struct KeyCase {
    const char* name;
    const char* ext;
    uint32_t attrs;
    // Signed field numbers: the sign is the sort direction and the absolute value is the field's
    // place in the record description.
    std::vector<int32_t> components;
  } keys[] = {
      {"KeyId", "", 0, {1}},
      {"KeyName", "NAMEKEY", orv::kKeyDup | orv::kKeyNoCase, {2, -11}},
      {"IdxCity", "", orv::kKeyOpt | orv::kKeyIndex, {7}},
      {"Dyn", "", orv::kKeyIndex, {}},
  };
  for (int i = 0; i < 4; ++i) {
    const FileKey* k = o->keys[i];
    // The list keeps the order of declaration, and KeyAt finds the same object by position or by
    // label.
    EXPECT_EQ(k, f->KeyAt(i));
    EXPECT_EQ(k, f->KeyAt(keys[i].name));
    EXPECT_EQ(Text(k->name, k->name_len), keys[i].name);
    EXPECT_EQ(Text(k->second, k->second_len), keys[i].ext);
    EXPECT_EQ(k->kcb, nullptr);
    EXPECT_EQ(k->attributes, keys[i].attrs) << keys[i].name;
    ASSERT_EQ(k->ncomponents, keys[i].components.size()) << keys[i].name;
    for (size_t c = 0; c < keys[i].components.size(); ++c) {
      EXPECT_EQ(k->components[c], keys[i].components[c]) << keys[i].name;
    }
    // A dynamic index has no components yet, and its pointer must be null besides the count being
    // 0.
    if (keys[i].components.empty()) {
      EXPECT_EQ(k->components, nullptr);
    }
    EXPECT_EQ(k->file, o);
  }
  struct MemoCase {
    const char* name;
    uint8_t attrs;
    uint32_t size;
  } memos[] = {{"Notes", 0, 100}, {"Pic", MEMO_BINARY, 50}, {"Doc", MEMO_BLOB | MEMO_BINARY, 0}};
  for (int i = 0; i < 3; ++i) {
    const FileMemo* m = o->memos[i];
    EXPECT_EQ(Text(m->name, m->name_len), memos[i].name);
    EXPECT_EQ(m->attributes, memos[i].attrs);
    EXPECT_EQ(m->size, memos[i].size);
    EXPECT_EQ(m->buffer, nullptr);
    EXPECT_EQ(m->mcb, nullptr);
    // Memo numbers start at 1 although the list starts at 0: Notes is memos[0] and number 1.
    EXPECT_EQ(f->MemoNumber(memos[i].name), i + 1);
  }
}

TEST(DeclTest, FieldDescriptionsReadBackThroughClassDesc) {
  auto f = Declare(Customer());
  ClassDesc cd(f->type_description());
  // The count leaves out field 0, which is the record itself and carries the label given to
  // FileDecl.
  ASSERT_EQ(cd.NFields(), 11u);
  EXPECT_EQ(cd.Field(0)->type, TYPE_GROUP);
  EXPECT_STREQ(cd.Field(0)->label, "Cust");
  struct Case {
    const char* label;
    uint8_t type;
    // element_size is for one element: Codes has 2 here and takes 2 * 2 * 3 = 12 bytes in the
    // record. members includes nested fields, so Addr has 4: Street, Town, Zip and City.
    uint32_t offset, element_size, members;
    std::vector<uint32_t> dims;
    const char* ext;
  } cases[] = {
      {"Id", TYPE_LONG, 0, 4, 0, {}, ""},       {"Name", TYPE_STRING, 4, 20, 0, {}, "CUSTNAME"},
      {"Addr", TYPE_GROUP, 24, 50, 4, {}, ""},  {"Street", TYPE_STRING, 24, 30, 0, {}, ""},
      {"Town", TYPE_GROUP, 54, 20, 2, {}, ""},  {"Zip", TYPE_STRING, 54, 5, 0, {}, ""},
      {"City", TYPE_STRING, 59, 15, 0, {}, ""}, {"Codes", TYPE_SHORT, 74, 2, 0, {2, 3}, ""},
      {"Raw", TYPE_STRING, 74, 6, 0, {}, ""},   {"Amount", TYPE_DECIMAL, 86, 5, 0, {}, ""},
      {"Since", TYPE_DATE, 91, 4, 0, {}, ""},
  };
  for (uint32_t n = 1; n <= 11; ++n) {
    const FieldDesc* d = cd.Field(n);
    const Case& c = cases[n - 1];
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->label, c.label);
    EXPECT_EQ(d->type, c.type) << c.label;
    EXPECT_EQ(d->offset, c.offset) << c.label;
    EXPECT_EQ(d->element_size, c.element_size) << c.label;
    EXPECT_EQ(d->members, c.members) << c.label;
    // Must stop the test on a mismatch, because the loop below indexes the description's dims by
    // the expected count.
    ASSERT_EQ(d->ndims, c.dims.size()) << c.label;
    for (size_t i = 0; i < c.dims.size(); ++i) EXPECT_EQ(d->dims[i], c.dims[i]) << c.label;
    EXPECT_STREQ(d->external_name, c.ext) << c.label;
  }
  EXPECT_EQ(cd.Field(10)->places, 2);
  EXPECT_STREQ(cd.Field(10)->picture, "@n12.2");
}

TEST(DeclTest, InconsistentDeclarationsAreRefused) {
  struct Case {
    const char* what;
    FileDecl decl;
  } cases[] = {
      {"open group", FileDecl("T").Group("G").Long("A")},
      {"end without group", FileDecl("T").Long("A").End()},
      {"unknown OVER", FileDecl("T").Long("A").Long("B").Over("Nope")},
      {"OVER of a later field", FileDecl("T").Long("A").Over("B").Long("B")},
      {"unknown key component", FileDecl("T").Long("A").Key("K", {"+B"})},
      {"label twice", FileDecl("T").Long("A").Long("A")},
      {"string without length", FileDecl("T").String("S", 0)},
      {"zero dimension", FileDecl("T").Long("A").Dim(0)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    orv::Result r = File::Declare(c.decl, &f);
    // Every refusal has the same code, so only the message tells the reasons apart.
    EXPECT_EQ(r.code, 75) << c.what;
    EXPECT_FALSE(r.message.empty()) << c.what;
    EXPECT_EQ(f, nullptr) << c.what;
  }
}

// Declarations whose fields would not fit the record they build: refused
// with a message that names the field, before a record is allocated (under
// ASan a blanking or store past the record would be reported here).
TEST(DeclTest, FieldsThatDoNotFitTheRecordAreRefused) {
  // An OVER field adds nothing to the record length, so it has to end within the space the other
  // fields take. With LONG A at 0 and BYTE B at 4 the record has 5 bytes; a LONG over B would need
  // bytes 4 to 7 and is refused. Where sizes are multiplied, the limit applies to the product:
  // 1024 * 1024 * 65 is 68157440, above 67108864, though no single factor is.
  struct Case {
    const char* what;
    FileDecl decl;
    const char* message;  // a part of the message
  } cases[] = {
      {"string OVER a byte", FileDecl("T").Byte("B").String("S", 100).Over("B"),
       "the field S (100 bytes at offset 0) lies OVER B and ends past the end of the record (1 "
       "byte)"},
      {"OVER past the last field", FileDecl("T").Long("A").Byte("B").Long("L").Over("B"),
       "the field L (4 bytes at offset 4) lies OVER B"},
      {"group OVER a shorter field", FileDecl("T").Short("H").Group("G").Over("H").Long("X").End(),
       "the field G (4 bytes"},
      {"array OVER a shorter field", FileDecl("T").Long("A").Byte("B").Dim(5).Over("A"),
       "the field B (5 bytes at offset 0) lies OVER A"},
      {"LONG of length 1", FileDecl("T").Field(TYPE_LONG, "L", 1),
       "the field L has a type of 4 bytes and cannot have a length of 1"},
      {"BYTE of length 4", FileDecl("T").Field(TYPE_BYTE, "B", 4), "the field B has a type of 1"},
      {"REAL of length 4", FileDecl("T").Field(TYPE_REAL, "R", 4), "the field R has a type of 8"},
      {"string longer than a record", FileDecl("T").String("S", 2147483647),
       "the field S is longer than a record may be"},
      {"record longer than the maximum",
       FileDecl("T").String("A", orv::kMaxRecordLength).String("B", 1),
       "is longer than a record may be (67108864 bytes)"},
      {"array longer than the maximum", FileDecl("T").String("A", 1024).Dim({1024, 65}),
       "is longer than a record may be"},
      {"memo longer than the maximum", FileDecl("T").Long("A").Memo("M", 2147483647),
       "the memo M of 2147483647 bytes is longer than a memo may be"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    orv::Result r = File::Declare(c.decl, &f);
    EXPECT_EQ(r.code, 75) << c.what;
    // Only a part of the message is compared, enough to pin down the field and the reason.
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
    EXPECT_EQ(f, nullptr) << c.what;
  }
}

// What does fit: an OVER that covers the fields after its target inside the
// record, a fixed-size type given its own size, and a picture on a number
// (which keeps the type's size instead of a length of 0).
TEST(DeclTest, FixedSizeTypesKeepTheirSize) {
  FileDecl d("T");
  // AB starts at A and has 8 bytes, so it covers A and B together and ends inside the record.
  d.Long("A").Long("B").String("AB", 8).Over("A");
  d.Field(TYPE_LONG, "L4", 4).Long("P").Picture("@n6").Real("R").Picture("@n12.2");
  auto f = Declare(d);
  ASSERT_NE(f, nullptr);
  // A and B take 8 bytes, L4 and P another 8, and R the last 8 from offset 16. AB adds none.
  EXPECT_EQ(f->record_length(), 24u);
  ClassDesc cd(f->type_description());
  EXPECT_EQ(cd.Field(5)->element_size, 4u);
  EXPECT_STREQ(cd.Field(5)->picture, "@n6");
  EXPECT_EQ(cd.Field(6)->offset, 16u);
  EXPECT_TRUE(f->SetField("P", -123456));
  EXPECT_TRUE(f->SetField("R", 2.5));
  EXPECT_EQ(f->Field("P"), "-123456");
  EXPECT_EQ(f->FieldAsNumber("R"), 2.5);
  EXPECT_TRUE(f->SetField("AB", "12345678"));
  // Shows that the overlay shares storage: bytes 4 to 7 of AB are B, so the text stored through AB
  // appears there.
  EXPECT_EQ(std::memcmp(f->FieldAddress("B"), "5678", 4), 0);
}

TEST(DeclTest, FieldsRoundTripByType) {
  FileDecl d("T");
  d.Byte("B").Short("S").UShort("US").Long("L").ULong("UL").Date("D").Time("Tm");
  d.SReal("F").Real("R").BFloat4("BF4").BFloat8("BF8").Decimal("Dec", 7, 2).PDecimal("PDec", 9, 3);
  // The length of a CString or PString includes its terminator or count byte, so 5 leaves room for
  // 4 characters, while a String of 5 holds 5. That is why "abcdefg" reads back as "abcde" from
  // Str but as "abcd" from CStr.
  d.String("Str", 5).CString("CStr", 5).PString("PStr", 5).Long("Arr").Dim({2, 2});
  auto f = Declare(d);
  struct Case {
    const char* label;
    const char* in;
    // Since "" marks a refusal, a value that is stored and reads back empty cannot be tested
    // through this table.
    const char* out;  // "" = refused
  } cases[] = {
      {"B", "255", "255"},
      {"B", "256", ""},
      {"S", "-32768", "-32768"},
      {"US", "-1", ""},
      {"L", "-7", "-7"},
      {"UL", "4294967295", "4294967295"},
      {"D", "80000", "80000"},
      {"Tm", "360001", "360001"},
      {"F", "1.5", "1.5"},
      // Read as a float, not as a double rounded again to a float.
      {"F", "7.038531e-26", "7.038530691851209e-26"},
      {"R", "-2.25", "-2.25"},
      {"BF4", "0.75", "0.75"},
      {"BF8", "123.125", "123.125"},
      {"Dec", "-12.5", "-12.50"},
      {"PDec", "3.14159", "3.142"},
      {"Str", "abcdefg", "abcde"},
      {"Str", "ab", "ab"},
      {"CStr", "abcdefg", "abcd"},
      {"PStr", "xyzuvw", "xyzu"},
      {"L", "12x", ""},
      {"Nope", "1", ""},
  };
  // The cases run in order on one record, so a later store replaces an earlier one. The check of
  // the padding after the loop depends on "ab" being the last value stored in Str.
  for (const Case& c : cases) {
    bool stored = f->SetField(c.label, c.in);
    // Numbers out of range are refused, not wrapped or cut: 256 does not fit a BYTE, nor -1 a
    // USHORT. Text that is too long is cut and still counts as stored.
    EXPECT_EQ(stored, *c.out != '\0') << c.label << " <- " << c.in;
    if (stored) {
      EXPECT_EQ(f->Field(c.label), c.out) << c.label << " <- " << c.in;
    }
  }
  // Fixed strings are padded in the buffer; numbers set as numbers.
  EXPECT_EQ(std::memcmp(f->FieldAddress("Str"), "ab   ", 5), 0);
  // Two decimal places cannot hold 99.999, so it is rounded, and the carry runs through to 100.00.
  EXPECT_TRUE(f->SetField("Dec", 99.999));
  EXPECT_EQ(f->Field("Dec"), "100.00");
  EXPECT_DOUBLE_EQ(f->FieldAsNumber("Dec"), 100.0);
  EXPECT_TRUE(f->SetField("R", 0.1));
  EXPECT_DOUBLE_EQ(f->FieldAsNumber("R"), 0.1);
  // Array elements are addressed flat; out of range is refused.
  EXPECT_TRUE(f->SetField("Arr", 40, 3));
  // Dim({2, 2}) gives four elements with flat indexes 0 to 3, so 3 is the last one and 4 is
  // refused below.
  EXPECT_EQ(f->FieldAsNumber("Arr", 3), 40);
  // Element 0 still holds the zero of the fresh record, so the store to element 3 touched only its
  // own place.
  EXPECT_EQ(f->FieldAsNumber("Arr", 0), 0);
  EXPECT_FALSE(f->SetField("Arr", 1, 4));
  // Above 2147483647, the largest signed 32-bit value, so the number must not pass through a
  // signed 32-bit type on its way in or out.
  EXPECT_TRUE(f->SetField("UL", 4000000000u));
  EXPECT_EQ(f->Field("UL"), "4000000000");
  EXPECT_TRUE(f->SetField("Str", std::string("xy")));
  EXPECT_EQ(f->Field("Str"), "xy");
}

}  // namespace
