// Type descriptions: layouts, field descriptions and lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/records.h"
#include "host/typedesc.h"

namespace {

struct Built {
  std::unique_ptr<TypeDescBuilder> builder;
  uint32_t length = 0;
  std::unique_ptr<ClassDesc> desc;
};

template <typename F>
Built Build(F&& write) {
  Built b;
  b.builder = std::make_unique<TypeDescBuilder>(1, 1);
  write(*b.builder);
  b.length = b.builder->EndDeclaration();
  b.desc.reset(ClassDesc::Build(b.builder->Data(), 0));
  return b;
}

void ExpectField(const ClassDesc& d, uint32_t n, uint8_t type, uint32_t offset, uint32_t element,
                 const char* label) {
  SCOPED_TRACE("field " + std::to_string(n));
  const FieldDesc* f = d.Field(n);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, type);
  EXPECT_EQ(f->offset, offset);
  EXPECT_EQ(f->element_size, element);
  EXPECT_STREQ(f->label, label);
}

// A table row as the driver writes it: number field, the record's fields
// (a picture string, a nested group, a two-dimensional array, a decimal),
// then NULL flags and memo slots.
TEST(TypeDesc, TableRowLayoutAndFieldDescriptions) {
  Built b = Build([](TypeDescWriter& w) {
    w.StartGroup(nullptr, nullptr);
    w.AddSimple(6, nullptr, nullptr);          // 1 @0
    w.AddField(18, 10, "NAME", 0, "@s10", 0);  // 2 @4
    w.StartGroup("ADDR", nullptr);             // 3 @14
    w.AddSimple(2, "ZIP", nullptr);            // 4 @14
    w.StartGroup("INNER", nullptr);            // 5 @16
    w.AddSimple(1, "FLAG", nullptr);           // 6 @16
    w.AddField(20, 5, "CODE", 0, nullptr, 0);  // 7 @17
    w.EndGroup();
    w.EndGroup();
    w.AddArray(3);
    w.AddArray(2);
    w.AddSimple(9, "GRID", nullptr);             // 8 @22, 48 bytes
    w.AddField(10, 5, "AMOUNT", 0, nullptr, 2);  // 9 @70
    w.AddSimple(13, "BF4", nullptr);             // 10 @75
    w.AddSimple(14, "BF8", nullptr);             // 11 @79
    w.AddField(18, 11, nullptr, 0, nullptr, 0);  // 12 @87 NULL flags
    w.AddField(18, 0, nullptr, 0, nullptr, 0);   // 13 @98 memo slots
    w.EndGroup();
  });
  ASSERT_NE(b.desc, nullptr);
  EXPECT_EQ(b.length, 98u);
  const ClassDesc& d = *b.desc;
  EXPECT_EQ(d.NFields(), 13u);
  ExpectField(d, 0, TYPE_GROUP, 0, 98, "");
  EXPECT_EQ(d.Field(0)->members, 13u);
  ExpectField(d, 1, 6, 0, 4, "");
  ExpectField(d, 2, 18, 4, 10, "NAME");
  EXPECT_STREQ(d.Field(2)->picture, "@s10");
  ExpectField(d, 3, TYPE_GROUP, 14, 8, "ADDR");
  EXPECT_EQ(d.Field(3)->members, 4u);  // nested members included
  ExpectField(d, 4, 2, 14, 2, "ZIP");
  ExpectField(d, 5, TYPE_GROUP, 16, 6, "INNER");
  EXPECT_EQ(d.Field(5)->members, 2u);
  ExpectField(d, 6, 1, 16, 1, "FLAG");
  ExpectField(d, 7, 20, 17, 5, "CODE");
  ExpectField(d, 8, 9, 22, 8, "GRID");
  EXPECT_EQ(d.Field(8)->ndims, 2);
  EXPECT_EQ(d.Field(8)->dims[0], 3u);
  EXPECT_EQ(d.Field(8)->dims[1], 2u);
  EXPECT_EQ(d.FieldSize(8), 48u);
  ExpectField(d, 9, 10, 70, 5, "AMOUNT");
  EXPECT_EQ(d.Field(9)->places, 2);
  ExpectField(d, 10, 13, 75, 4, "BF4");
  ExpectField(d, 11, 14, 79, 8, "BF8");
  ExpectField(d, 12, 18, 87, 11, "");
  ExpectField(d, 13, 18, 98, 0, "");
  for (uint32_t n = 0; n <= d.NFields(); ++n) {
    EXPECT_STREQ(d.Field(n)->external_name, "") << n;
    ASSERT_NE(d.Field(n)->picture, nullptr) << n;
    if (n != 2) {
      EXPECT_STREQ(d.Field(n)->picture, "") << n;
    }
    if (d.Field(n)->type != 10) {
      EXPECT_EQ(d.Field(n)->places, 0) << n;
    }
  }
  EXPECT_EQ(d.Field(14), nullptr);
}

TEST(TypeDesc, SimpleFieldLengths) {
  const struct {
    uint8_t type;
    uint32_t length;
  } cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 4},  {5, 4}, {6, 4},
               {7, 4}, {8, 4}, {9, 8}, {13, 4}, {14, 8}};
  for (const auto& c : cases) {
    Built b = Build([&](TypeDescWriter& w) { w.AddSimple(c.type, "F", nullptr); });
    ASSERT_NE(b.desc, nullptr);
    EXPECT_EQ(b.length, c.length) << int{c.type};
    EXPECT_EQ(b.desc->Field(1)->element_size, c.length) << int{c.type};
  }
}

// OVER at the top level: value 1 lies over the previous field that took
// space, a field number over that field; neither adds to the length.
TEST(TypeDesc, OverFieldsTakeNoSpace) {
  Built b = Build([](TypeDescWriter& w) {
    w.StartGroup("REC", nullptr);
    w.AddSimple(6, "A", nullptr);  // 1 @0
    w.AddSimple(6, "B", nullptr);  // 2 @4
    w.OverField(1);
    w.AddSimple(3, "C", nullptr);  // 3 over B @4
    w.OverField(3);
    w.AddSimple(1, "D", nullptr);  // 4 over C @4
    w.OverField(1);
    w.AddSimple(2, "E", nullptr);  // 5 over B (the last that took space)
    w.AddSimple(6, "F", nullptr);  // 6 @8
    w.EndGroup();
  });
  ASSERT_NE(b.desc, nullptr);
  EXPECT_EQ(b.length, 12u);
  EXPECT_STREQ(b.desc->Field(0)->label, "REC");
  const uint32_t offsets[] = {0, 0, 4, 4, 4, 4, 8};
  for (uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(b.desc->Field(n)->offset, offsets[n]) << n;
}

// The date-time pair a program declares: a string, a group over it holding
// a date and a time. The group's members keep their places inside the
// group whether they get no over call (a program's declaration) or the
// inherited OverField(1) (the driver's field walk).
TEST(TypeDesc, OverlaidGroupMembersKeepTheirOffsets) {
  for (bool inherited : {false, true}) {
    SCOPED_TRACE(inherited ? "driver walk" : "declaration");
    Built b = Build([&](TypeDescBuilder& w) {
      w.StartGroup(nullptr, nullptr);
      w.AddSimple(6, nullptr, nullptr);        // 1 @0
      w.AddField(18, 8, "DT", 0, nullptr, 0);  // 2 @4
      w.OverField(inherited ? 1 : 2);
      w.StartGroup("G", nullptr);  // 3 over DT @4
      if (inherited) w.OverField(1);
      w.AddSimple(4, "D", nullptr);  // 4 @4
      if (inherited) w.OverField(1);
      w.AddSimple(5, "T", nullptr);  // 5 @8
      w.OverFieldNumber(4);
      w.AddSimple(6, "DL", nullptr);  // 6 over D @4 (a real OVER inside)
      w.EndGroup();
      w.AddSimple(6, "AFTER", nullptr);  // 7 @12
      w.EndGroup();
    });
    ASSERT_NE(b.desc, nullptr);
    EXPECT_EQ(b.length, 16u);
    const ClassDesc& d = *b.desc;
    ExpectField(d, 3, TYPE_GROUP, 4, 8, "G");
    EXPECT_EQ(d.Field(3)->members, 3u);
    ExpectField(d, 4, 4, 4, 4, "D");
    ExpectField(d, 5, 5, 8, 4, "T");
    ExpectField(d, 6, 6, 4, 4, "DL");
    ExpectField(d, 7, 6, 12, 4, "AFTER");
  }
}

// An array of groups: the group's size is its members' times the elements,
// members lie in the first element.
TEST(TypeDesc, ArrayOfGroups) {
  Built b = Build([](TypeDescWriter& w) {
    w.AddArray(4);
    w.StartGroup("LINE", nullptr);
    w.AddSimple(6, "QTY", nullptr);
    w.AddField(19, 6, "ITEM", 0, "@s5", 0);
    w.EndGroup();
    w.AddSimple(1, "END", nullptr);
  });
  ASSERT_NE(b.desc, nullptr);
  EXPECT_EQ(b.length, 41u);
  const ClassDesc& d = *b.desc;
  EXPECT_EQ(d.NFields(), 4u);  // the record is implicit here
  ExpectField(d, 1, TYPE_GROUP, 0, 10, "LINE");
  EXPECT_EQ(d.Field(1)->ndims, 1);
  EXPECT_EQ(d.FieldSize(1), 40u);
  ExpectField(d, 3, 19, 4, 6, "ITEM");
  ExpectField(d, 4, 1, 40, 1, "END");
}

TEST(TypeDesc, LabelsExternalNamesAndLookup) {
  Built b = Build([](TypeDescBuilder& w) {
    w.StartGroup(nullptr, nullptr);
    w.SetExternalName("cust_name");
    w.AddField(18, 20, "Name", 0, "@s20", 0);
    w.AddSimple(6, nullptr, nullptr);
    w.AddSimple(6, "Id", "ext_id");   // the second name is an external name
    w.AddSimple(2, "Name", nullptr);  // a second field of the same label
    w.EndGroup();
  });
  ASSERT_NE(b.desc, nullptr);
  const ClassDesc& d = *b.desc;
  EXPECT_STREQ(d.Field(1)->label, "Name");
  EXPECT_STREQ(d.Field(1)->external_name, "cust_name");
  EXPECT_STREQ(d.Field(2)->external_name, "");
  EXPECT_STREQ(d.Field(3)->external_name, "ext_id");
  EXPECT_EQ(d.Find("Name"), 1u);  // the first of that label
  EXPECT_EQ(d.Find("name"), 0u);  // case-sensitive
  EXPECT_EQ(d.Find("Id"), 3u);
  EXPECT_EQ(d.Find("Idx", 2), 3u);
  EXPECT_EQ(d.Find("cust_name"), 0u);  // by label only
  EXPECT_EQ(d.Find(""), 0u);
  EXPECT_EQ(d.RecordLength(), 30u);
}

TEST(TypeDesc, RefusesWhatCannotBeLaidOut) {
  const struct {
    const char* what;
    void (*write)(TypeDescBuilder&);
  } cases[] = {
      {"21 dimensions",
       [](TypeDescBuilder& w) {
         for (int i = 0; i < 21; ++i) w.AddArray(1);
         w.AddSimple(1, "A", nullptr);
       }},
      {"dimension 0",
       [](TypeDescBuilder& w) {
         w.AddArray(0);
         w.AddSimple(1, "A", nullptr);
       }},
      {"over with nothing before",
       [](TypeDescBuilder& w) {
         w.AddSimple(1, "A", nullptr);
         w.StartGroup("G", nullptr);
         w.OverField(1);
         w.AddSimple(1, "B", nullptr);
         w.EndGroup();
       }},
      {"over a later field",
       [](TypeDescBuilder& w) {
         w.AddSimple(1, "A", nullptr);
         w.OverField(5);
         w.AddSimple(1, "B", nullptr);
       }},
      {"end without group",
       [](TypeDescBuilder& w) {
         w.AddSimple(1, "A", nullptr);
         w.EndGroup();
       }},
      {"record over 4 GiB",
       [](TypeDescBuilder& w) {
         w.AddArray(65536);
         w.AddArray(65536);
         w.AddSimple(1, "A", nullptr);
       }},
      {"modifier left at the end", [](TypeDescBuilder& w) { w.AddArray(3); }},
  };
  for (const auto& c : cases) {
    TypeDescBuilder w(1, 1);
    c.write(w);
    EXPECT_EQ(w.EndDeclaration(), 0u) << c.what;
    EXPECT_FALSE(w.Valid()) << c.what;
    EXPECT_EQ(ClassDesc::Build(w.Data(), 0), nullptr) << c.what;
    ClassDesc d(w.Data());
    EXPECT_EQ(d.Field(0), nullptr) << c.what;
    EXPECT_EQ(d.NFields(), 0u) << c.what;
  }
}

TEST(TypeDesc, ReadingRefusesDamagedBytes) {
  TypeDescBuilder w(1, 1);
  w.AddField(18, 4, "A", 0, "@s4", 0);
  w.EndDeclaration();
  std::string bytes(reinterpret_cast<const char*>(w.Data()), w.Size());
  std::unique_ptr<ClassDesc> intact(
      ClassDesc::Build(reinterpret_cast<const uint8_t*>(bytes.data()), 0));
  ASSERT_NE(intact, nullptr);
  EXPECT_STREQ(intact->Field(1)->picture, "@s4");
  std::string bad_magic = bytes;
  bad_magic[0] ^= 1;
  EXPECT_EQ(ClassDesc::Build(reinterpret_cast<const uint8_t*>(bad_magic.data()), 0), nullptr);
  std::string short_size = bytes;  // the stated size cuts off the last string
  short_size[4] = static_cast<char>(bytes.size() - 2);
  EXPECT_EQ(ClassDesc::Build(reinterpret_cast<const uint8_t*>(short_size.data()), 0), nullptr);
  EXPECT_EQ(ClassDesc::Build(nullptr, 0), nullptr);
}

}  // namespace
