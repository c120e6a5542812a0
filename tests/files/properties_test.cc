// Properties of files, fields, keys and memos through the runtime's file
// statements (72, 71, 86, 110, 112).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/records.h"
#include "host/strings.h"
#include "tests/support/test_file.h"

namespace {

using memtest::FreshName;

struct Case {
  const char* property;
  int32_t index;
  std::string expected;
};

// Fields: 1 Id, 2 Name (external CUSTNAME), 3 Amount DECIMAL(9,2) in 5
// bytes, 4 Codes SHORT DIM(2,3), 5 Raw OVER(Codes), 6 Pic, 7 Grp, 8 X, 9 Y.
orv::FileDecl Customers() {
  orv::FileDecl d("CUST");
  d.Name(FreshName("CUST")).Driver("MEMORY", "/SOMESWITCH").Owner("owner1").Create();
  d.Long("Id").String("Name", 20).Ext("CUSTNAME").Decimal("Amount", 9, 2);
  d.Short("Codes").Dim({2, 3}).String("Raw", 6).Over("Codes");
  d.String("Pic", 10).Picture("@s10").Group("Grp").Byte("X").Byte("Y").End();
  d.Key("KeyId", {"+Id"}).Key("ByName", {"Name", "-Id"}, orv::kKeyDup | orv::kKeyNoCase);
  d.Index("ByPic", {"Pic"});
  d.Memo("Notes", 30).Memo("Raw2", 8, /*binary=*/true).Blob("Doc");
  return d;
}

TEST(FieldProperties, AnswerByFieldNumber) {
  orv::FileDecl d = Customers();
  auto f = memtest::DeclareAndOpen(d);
  const std::vector<Case> cases = {
      {"29462", 1, ""},  // no external name: empty, not the label
      {"29462", 2, "CUSTNAME"},
      {"29463", 2, "Name"},
      {"31929", 3, "9"},  // 5-byte decimal: nine digits
      {"29474", 3, "2"},
      {"29474", 1, ""},  // places only for decimals
      {"29475", 4, "6"},
      {"29475", 1, "0"},  // one element answers 0
      {"31929", 4, "2"},  // element size of the array
      {"29476", 5, "4"},  // Raw lies over field 4
      {"29476", 4, "0"},
      {"29523", 6, "@s10"},
      {"29458", 7, "2"},  // group members
      {"29458", 1, "1"},
      {"31929", 2, "20"},
      {"31745", 1, drv_GetTypeName(TYPE_LONG)},
      {"31745", 6, drv_GetTypeName(TYPE_STRING)},
      {"29463", 10, ""},  // beyond the field count
      {"29999", 1, ""},   // unknown property
  };
  for (const Case& c : cases) {
    orv::Result r = f->PropGet(c.property, c.index);
    EXPECT_TRUE(r.ok()) << c.property << "/" << c.index;
    EXPECT_EQ(r.text, c.expected) << c.property << "/" << c.index;
  }
}

TEST(FileProperties, AnswerTheFileAndTheDriver) {
  orv::FileDecl d = Customers();
  auto f = memtest::DeclareAndOpen(d);
  const std::string name = f->fcb()->name;
  char layout[80];
  snprintf(layout, sizeof layout, "%jd:%u:%jd",
           static_cast<intmax_t>(reinterpret_cast<intptr_t>(f->record())), f->record_length(),
           static_cast<intmax_t>(reinterpret_cast<intptr_t>(f->type_description())));
  const std::vector<Case> cases = {
      {"29453", 0, "MEMORY"},
      {"29455", 0, "3"},
      {"29456", 0, "1"},
      {"29457", 0, "2"},
      {"29458", 0, "9"},
      {"29462", 0, name},
      {"29460", 0, "/SOMESWITCH"},
      {"29461", 0, "owner1"},
      {"29441", 0, "0"},
      {"29447", 0, "0"},
      {"29446", 0, ""},
      {"29515", 0, layout},
      {"29512", 24, "1"},
      {"29512", 2, ""},
      {"29513", 18, "1"},
      {"29513", 12, ""},
      {"29522", 0, ""},
      {"29443", 0, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    orv::Result r = f->PropGet(c.property, c.index);
    EXPECT_TRUE(r.ok()) << c.property;
    EXPECT_EQ(r.text, c.expected) << c.property << "/" << c.index;
  }
  // 29440: the key whose order the file follows.
  EXPECT_EQ(f->PropGet("29440").text, "");
  ASSERT_TRUE(f->Set(f->KeyAt("ByName")).ok());
  EXPECT_EQ(f->PropGet("29440").text,
            std::to_string(reinterpret_cast<intptr_t>(f->KeyAt("ByName"))));
  // 29529 names the key that refused the last ADD.
  f->SetField("Id", 1);
  ASSERT_TRUE(f->Add().ok());
  EXPECT_EQ(f->Add().code, 40);
  EXPECT_EQ(f->PropGet("29529").text,
            std::to_string(reinterpret_cast<intptr_t>(f->KeyAt("KeyId"))));
}

// 29444 and 29445: a WATCH or HOLD that a read has brought onto the record
// read (not one only armed for the next read); CLOSE ends both. Neither can
// be set.
TEST(FileProperties, WatchedAndHeldFollowTheReads) {
  orv::FileDecl d("WATCH");
  d.Name(FreshName("WATCH")).Create().Long("Id").Key("KeyId", {"Id"});
  auto f = memtest::DeclareAndOpen(d);
  f->SetField("Id", 1);
  ASSERT_TRUE(f->Add().ok());
  const struct {
    const char* what;
    std::function<orv::Result()> statement;
    int32_t rc;
    const char *watched, *held;
  } steps[] = {
      {"open", [&] { return f->Records(); }, 0, "", ""},
      {"set is refused", [&] { return f->PropSet("29444", "1"); }, 0, "", ""},
      {"WATCH arms the next read", [&] { return f->Watch(); }, 0, "", ""},
      {"a failed read", [&] { return f->Get(9); }, 35, "", ""},
      {"a read", [&] { return f->Get(1); }, 0, "1", ""},
      {"HOLD arms the next read", [&] { return f->Hold(5); }, 0, "1", ""},
      {"a read by key", [&] { return f->GetByKey(f->KeyAt("KeyId")); }, 0, "1", "1"},
      {"set is refused", [&] { return f->PropSet("29445", ""); }, 0, "1", "1"},
      {"CLOSE", [&] { return f->Close(); }, 0, "", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.statement().code, s.rc);
    EXPECT_EQ(f->PropGet("29444").text, s.watched);
    EXPECT_EQ(f->PropGet("29445").text, s.held);
  }
}

// 29465 answers the declaration's flag bit 3 (attribute bit 2) alone; its
// neighbours answer their own bits. It cannot be set.
TEST(FileProperties, AttributeBitTwoIsTheDeclaredOne) {
  const struct {
    uint8_t flags;
    const char *bit2, *bit4, *thread;
  } cases[] = {
      {orv::kFileCreate, "", "", ""},
      {orv::kFileCreate | 0x08, "1", "", ""},
      {orv::kFileCreate | 0x20, "", "1", ""},
      {orv::kFileCreate | orv::kFileThread, "", "", "1"},
      {0xFE, "1", "1", "1"},
  };
  for (const auto& c : cases) {
    orv::FileDecl d("BITS");
    d.Name(FreshName("BITS")).Flags(c.flags).Long("Id");
    auto f = memtest::DeclareAndOpen(d);
    EXPECT_EQ(f->PropGet("29465").text, c.bit2) << std::hex << int{c.flags};
    EXPECT_EQ(f->PropGet("29464").text, c.bit4) << std::hex << int{c.flags};
    EXPECT_EQ(f->PropGet("31893").text, c.thread) << std::hex << int{c.flags};
    EXPECT_EQ(f->PropGet("31942").text, "1");  // every attach sets it
    EXPECT_TRUE(f->PropSet("29465", c.bit2[0] ? "0" : "1").ok());
    EXPECT_EQ(f->PropGet("29465").text, c.bit2) << std::hex << int{c.flags};
  }
}

// 29510 answers the string that the host keeps in the control block, as
// long as it is; the driver releases it when the file is let go. It cannot
// be set.
TEST(FileProperties, HostStringIsAnsweredAsTheHostKeepsIt) {
  orv::FileDecl d("HOSTSTR");
  d.Name(FreshName("HOSTSTR")).Create().Long("Id");
  auto f = memtest::DeclareAndOpen(d);
  EXPECT_EQ(f->PropGet("29510").text, "");  // none kept
  const std::string kept[] = {"kept by the host", "", std::string(300, 'h')};
  for (const std::string& text : kept) {
    free(f->fcb()->host_string);
    f->fcb()->host_string = strdup(text.c_str());
    orv::Result r = f->PropGet("29510");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.text, text);
  }
  EXPECT_TRUE(f->PropSet("29510", "other").ok());
  EXPECT_EQ(f->PropGet("29510").text, kept[2]);
}

TEST(FileProperties, SettersStoreCopiesAndFixTheStrings) {
  orv::FileDecl d = Customers();
  auto f = memtest::Declare(d);
  ASSERT_TRUE(f->PropSet("29461", "attr2").ok());
  ASSERT_TRUE(f->PropSet("29460", "/OTHER").ok());
  ASSERT_TRUE(f->PropSet("29462", "RENAMED").ok());
  Drv_FCB* fcb = f->fcb();
  EXPECT_STREQ(fcb->attribute_string, "attr2");
  EXPECT_STREQ(fcb->driver_string, "/OTHER");
  EXPECT_STREQ(fcb->name, "RENAMED");
  EXPECT_EQ(fcb->fixed_strings & 7u, 7u);
  // A name refresh (NAME refreshes while the content is closed) keeps them.
  f->Name();
  EXPECT_STREQ(fcb->name, "RENAMED");
  EXPECT_EQ(f->PropGet("29461").text, "attr2");
  // An empty value is a value too.
  ASSERT_TRUE(f->PropSet("29461", "").ok());
  EXPECT_STREQ(fcb->attribute_string, "");
  // Field and memo names.
  ASSERT_TRUE(f->PropSet("29462", "IDENT", 1).ok());
  EXPECT_STREQ(fcb->fields[0].name, "IDENT");
  ASSERT_TRUE(f->PropSet("29462", "REMARKS", -1).ok());
  EXPECT_EQ(f->PropGet("29462", -1).text, "REMARKS");
  // Out of range: nothing changes.
  ASSERT_TRUE(f->PropSet("29462", "X", 10).ok());
  ASSERT_TRUE(f->PropSet("29462", "X", -4).ok());
  EXPECT_EQ(f->PropGet("29462", -3).text, "Doc");
  EXPECT_EQ(f->PropSet("29441", "5").code, 80);
  // Attribute bits 0 and 4 follow the value as a number.
  for (const char* p : {"29459", "29464"}) {
    ASSERT_TRUE(f->PropSet(p, "7").ok());
    EXPECT_EQ(f->PropGet(p).text, "1") << p;
    ASSERT_TRUE(f->PropSet(p, "0").ok());
    EXPECT_EQ(f->PropGet(p).text, "") << p;
  }
}

TEST(FileProperties, BuildPriorityIsLimited) {
  orv::FileDecl d = Customers();
  auto f = memtest::Declare(d);
  const struct {
    const char* value;
    uint16_t stored;
  } cases[] = {{"250", 1}, {"-3", 100}, {"1", 100}, {"100", 1}, {"40", 61}};
  for (const auto& c : cases) {
    ASSERT_TRUE(f->PropSet("29446", c.value).ok());
    EXPECT_EQ(f->fcb()->host_value66, c.stored) << c.value;
    EXPECT_TRUE(f->fcb()->state & STATE_BUILD_REFUSE) << c.value;
  }
  ASSERT_TRUE(f->PropSet("29446", "0").ok());
  EXPECT_FALSE(f->fcb()->state & STATE_BUILD_REFUSE);
}

TEST(KeyProperties, AnswerByComponent) {
  orv::FileDecl d = Customers();
  auto f = memtest::DeclareAndOpen(d);
  FileKey* by_id = f->KeyAt("KeyId");
  FileKey* by_name = f->KeyAt("ByName");
  FileKey* by_pic = f->KeyAt("ByPic");
  const struct {
    FileKey* key;
    const char* property;
    int32_t index;
    std::string expected;
  } cases[] = {
      {by_pic, "31745", 0, "INDEX"},
      {by_id, "31745", 0, "KEY"},
      {by_name, "31745", 0, "KEY"},
      {by_name, "29462", 0, "ByName"},
      {by_name, "29466", 0, "2"},
      {by_name, "29471", 1, "2"},
      {by_name, "29471", 2, "1"},
      {by_name, "29471", 3, ""},
      {by_name, "29471", 0, ""},
      {by_name, "29472", 1, "1"},
      {by_name, "29472", 2, ""},
      {by_name, "29472", -1, ""},
      {by_name, "29467", 0, "1"},
      {by_id, "29467", 0, ""},
      {by_pic, "29467", 0, "1"},
      {by_name, "29469", 0, "1"},
      {by_id, "29469", 0, ""},
      {by_id, "29478", 0, std::to_string(reinterpret_cast<intptr_t>(f->object()))},
  };
  for (const auto& c : cases) {
    orv::Result r = f->KeyPropGet(c.key, c.property, c.index);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.text, c.expected) << c.property << "/" << c.index;
  }
  // Key property writes are accepted and change nothing.
  EXPECT_TRUE(f->KeyPropSet(by_id, "29462", "OTHER").ok());
  EXPECT_TRUE(f->KeyPropSetEx(by_id, "29462", "OTHER").ok());
  EXPECT_EQ(f->KeyPropGet(by_id, "29462").text, "KeyId");
  // 31851: the FileKey of key n, bounded by the key count; the program's
  // key list is kept.
  FileKey** list = f->object()->keys;
  EXPECT_EQ(f->PropGet("31851", 2).text, std::to_string(reinterpret_cast<intptr_t>(by_name)));
  EXPECT_EQ(f->PropGet("31851", 4).text, "");
  EXPECT_EQ(f->object()->keys, list);
}

// 29468 (blank values left out) and 29470 (the carried bit 0x10) answer
// their own attribute bit only, whatever component is named; key property
// writes change neither.
TEST(KeyProperties, BlankAndCarriedFlags) {
  orv::FileDecl d("KEYBITS");
  d.Name(FreshName("KEYBITS")).Create().Long("Id").String("Name", 10);
  d.Key("Plain", {"Id"});
  d.Key("Opt", {"Name"}, orv::kKeyOpt | orv::kKeyDup);
  d.Key("Carried10", {"Name", "Id"}, orv::kKeyCarried10 | orv::kKeyDup);
  d.Key("Neighbours", {"Name"}, orv::kKeyCarried8 | orv::kKeyNoCase | orv::kKeyDup);
  d.Index("OptIndex", {"Name"}, orv::kKeyOpt | orv::kKeyCarried10 | orv::kKeyDup);
  auto f = memtest::DeclareAndOpen(d);
  const struct {
    const char* key;
    const char *opt, *carried;
  } cases[] = {
      {"Plain", "", ""},      {"Opt", "1", ""},       {"Carried10", "", "1"},
      {"Neighbours", "", ""}, {"OptIndex", "1", "1"},
  };
  for (const auto& c : cases) {
    FileKey* k = f->KeyAt(c.key);
    ASSERT_NE(k, nullptr) << c.key;
    for (int32_t component : {0, 1, 2, 9}) {
      EXPECT_EQ(f->KeyPropGet(k, "29468", component).text, c.opt) << c.key << "/" << component;
      EXPECT_EQ(f->KeyPropGet(k, "29470", component).text, c.carried) << c.key << "/" << component;
    }
    EXPECT_TRUE(f->KeyPropSet(k, "29468", c.opt[0] ? "0" : "1").ok());
    EXPECT_TRUE(f->KeyPropSetEx(k, "29470", c.carried[0] ? "0" : "1").ok());
    EXPECT_EQ(f->KeyPropGet(k, "29468").text, c.opt) << c.key;
    EXPECT_EQ(f->KeyPropGetEx(k, "29470").text, c.carried) << c.key;
  }
}

// A, S (8-byte string), G (group over S: D, T), B: one date-time pair.
TEST(DateTimeColumns, FoldThePairIntoOneColumn) {
  orv::FileDecl d("DT");
  d.Name(FreshName("DT")).Create();
  d.Long("A").String("S", 8).Group("G").Over("S").Date("D").Time("T").End().Byte("B");
  d.Key("ByB", {"B"}).Key("ByD", {"D"}, orv::kKeyDup);
  auto f = memtest::DeclareAndOpen(d);
  EXPECT_EQ(f->PropGet("29458").text, "6");
  EXPECT_EQ(f->PropGetEx("29458").text, "3");
  const std::vector<Case> extended = {
      {"31745", 1, drv_GetTypeName(TYPE_LONG)},
      {"31745", 2, "System.DateTime"},
      {"31745", 3, drv_GetTypeName(TYPE_BYTE)},
      {"29463", 1, "A"},
      {"29463", 2, "S"},
      {"29463", 3, "B"},
      {"29463", 4, ""},  // beyond the last field
  };
  for (const Case& c : extended) {
    EXPECT_EQ(f->PropGetEx(c.property, c.index).text, c.expected) << c.property << "/" << c.index;
  }
  // Without the extended form the fields are themselves.
  EXPECT_EQ(f->PropGet("31745", 2).text, drv_GetTypeName(TYPE_STRING));
  EXPECT_EQ(f->PropGet("29463", 3).text, "G");
  // Key components: B is column 3; D lies inside the pair, column 2.
  EXPECT_EQ(f->KeyPropGetEx(f->KeyAt("ByB"), "29471", 1).text, "3");
  EXPECT_EQ(f->KeyPropGet(f->KeyAt("ByB"), "29471", 1).text, "6");
  EXPECT_EQ(f->KeyPropGetEx(f->KeyAt("ByD"), "29471", 1).text, "2");
  ASSERT_NE(f->fcb()->datetime_table, nullptr);
  ASSERT_EQ(f->fcb()->datetime_count, 1u);
  EXPECT_EQ(f->fcb()->datetime_table[0], 2);
}

// Two pairs back to back, then X: columns 1 and 2 are the pairs, 3 is X.
TEST(DateTimeColumns, PairsBackToBack) {
  orv::FileDecl d("DT2");
  d.Name(FreshName("DT2")).Create();
  d.String("S1", 8).Group("G1").Over("S1").Date("D1").Time("T1").End();
  d.String("S2", 8).Group("G2").Over("S2").Date("D2").Time("T2").End();
  d.Long("X").Key("ByT2", {"T2"}, orv::kKeyDup).Key("ByX", {"X"});
  auto f = memtest::DeclareAndOpen(d);
  EXPECT_EQ(f->PropGetEx("29458").text, "3");
  EXPECT_EQ(f->PropGetEx("29463", 1).text, "S1");
  EXPECT_EQ(f->PropGetEx("29463", 2).text, "S2");
  EXPECT_EQ(f->PropGetEx("29463", 3).text, "X");
  EXPECT_EQ(f->PropGetEx("31745", 2).text, "System.DateTime");
  EXPECT_EQ(f->KeyPropGetEx(f->KeyAt("ByT2"), "29471", 1).text, "2");
  EXPECT_EQ(f->KeyPropGetEx(f->KeyAt("ByX"), "29471", 1).text, "3");
}

TEST(MemoProperties, MemoNumbersReachEveryMemoAndNoFurther) {
  orv::FileDecl d("MANY");
  d.Name(FreshName("MANY")).Create().Long("Id");
  for (int i = 1; i <= 200; ++i) d.Memo("M" + std::to_string(i), 4);
  auto f = memtest::DeclareAndOpen(d);
  EXPECT_EQ(f->PropGet("29462", -200).text, "M200");
  EXPECT_EQ(f->PropGet("29462", -201).text, "");
  EXPECT_EQ(f->BlobPropGet(200, "29462").text, "M200");
  EXPECT_EQ(f->BlobPropGet(0x10000 + 200, "29462").text, "M200");  // low 16 bits
  EXPECT_EQ(f->BlobPropGet(201, "29462").text, "");
  EXPECT_EQ(f->BlobPropGet(0, "29462").text, "");
  EXPECT_EQ(f->PropGet("31745", -200).text, "MEMO");
  EXPECT_EQ(f->PropGet("31929", -200).text, "4");
}

TEST(MemoProperties, ValueIsTheMemoTextAndIsAssignedPadded) {
  orv::FileDecl d = Customers();
  auto f = memtest::DeclareAndOpen(d);
  ASSERT_TRUE(f->SetMemo("Notes", "hello"));
  orv::Result r = f->PropGet("31935", -1);
  EXPECT_EQ(r.text, "hello" + std::string(25, ' '));
  ASSERT_TRUE(f->BlobPropSet(1, "31744", "replaced").ok());
  EXPECT_EQ(f->Memo("Notes"), "replaced");
  EXPECT_EQ(f->PropGet("31744", -1).text.size(), 30u);
  EXPECT_EQ(f->PropGet("29473", -2).text, "1");
  EXPECT_EQ(f->PropGet("29473", -1).text, "");
  EXPECT_EQ(f->PropGet("31745", -3).text, "BLOB");
  // A BLOB's value by property: its bytes.
  ASSERT_TRUE(f->BlobPropSet(3, "31935", std::string("a\0b", 3)).ok());
  EXPECT_EQ(f->BlobSize(3).value, 3);
  EXPECT_EQ(f->PropGet("31935", -3).text, std::string("a\0b", 3));
  EXPECT_EQ(f->BlobPropGet(3, "31945").text,
            std::to_string(reinterpret_cast<intptr_t>(f->object())) + ":3");
  EXPECT_EQ(f->BlobPropGet(1, "31945").text, "");
}

}  // namespace
