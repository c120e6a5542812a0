// Blank values by field type, blank keys and the date-time pair.
#include "files/blank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/compare.h"

namespace {

// Checks the blank tests on hand-built control blocks, without opening a table. A Record holds a
// 16-byte buffer, an FCB that points at it and one field at offset 0; Fill and Put prepare the
// bytes, then Blank asks mem_is_blank. The FCB points into the object itself, so a copied Record
// still refers to the source's bytes until Blank sets the pointer again.
struct Record {
  Drv_FCB fcb{};
  uint8_t bytes[16] = {};
  Drv_FLD field{};
  Record(uint8_t type, uint32_t size) {
    fcb.record = bytes;
    fcb.record_len = sizeof bytes;
    field.type = type;
    field.size = size;
  }
  // Overwrites just sizeof v bytes from offset 0, so Fill('x').Put<uint8_t>(0) gives one zero byte
  // followed by 15 x's; Fill has to come first.
  template <typename T>
  Record& Put(T v) {
    memcpy(bytes, &v, sizeof v);
    return *this;
  }
  Record& Fill(uint8_t b) {
    memset(bytes, b, sizeof bytes);
    return *this;
  }
  bool Blank() {
    fcb.record = bytes;  // the record may have been copied
    return mem_is_blank(&fcb, &field);
  }
};

TEST(Blank, ByType) {
  struct Case {
    const char* what;
    Record r;
    bool blank;
  };
  // -0.0 has its sign bit set and must still be blank, so a real is judged by value, not by its
  // bytes. In a CSTRING or PSTRING a zero first byte is enough, whatever follows it.
  std::vector<Case> cases = {
      {"long 0", Record(TYPE_LONG, 4), true},
      {"long 1", Record(TYPE_LONG, 4).Put<int32_t>(1), false},
      {"decimal with a byte set", Record(TYPE_DECIMAL, 3).Put<uint8_t>(0x0C), false},
      {"sreal -0.0", Record(TYPE_SREAL, 4).Put(-0.0f), true},
      {"sreal 0.5", Record(TYPE_SREAL, 4).Put(0.5f), false},
      {"sreal NaN", Record(TYPE_SREAL, 4).Put(std::nanf("")), false},
      {"real -0.0", Record(TYPE_REAL, 8).Put(-0.0), true},
      {"real 2", Record(TYPE_REAL, 8).Put(2.0), false},
      {"string of spaces", Record(TYPE_STRING, 10).Fill(' '), true},
      {"string of zeros", Record(TYPE_STRING, 10), false},
      {"group of spaces", Record(TYPE_GROUP, 10).Fill(' '), true},
      {"cstring empty", Record(TYPE_CSTRING, 10).Fill('x').Put<uint8_t>(0), true},
      {"cstring", Record(TYPE_CSTRING, 10).Fill('x'), false},
      {"pstring length 0", Record(TYPE_PSTRING, 10).Fill('x').Put<uint8_t>(0), true},
      {"other type", Record(12, 4).Fill(0x55), true},
  };
  for (Case& c : cases) EXPECT_EQ(c.blank, c.r.Blank()) << c.what;
}

TEST(Blank, HostFloatingFormats) {
  for (uint8_t type : {TYPE_BFLOAT4, TYPE_BFLOAT8}) {
    uint32_t size = type == TYPE_BFLOAT4 ? 4 : 8;
    Record r(type, size);
    auto store = [&](double v) {
      if (type == TYPE_BFLOAT4) {
        Orv$bstorefloat4(r.bytes, v);
      } else {
        Orv$bstorefloat(r.bytes, v);
      }
    };
    store(0.0);
    EXPECT_TRUE(r.Blank()) << int(type);
    store(1.25);
    EXPECT_FALSE(r.Blank()) << int(type);
  }
}

TEST(Blank, KeyIsBlankWhenEveryComponentIs) {
  Record r(TYPE_LONG, 4);
  Drv_FLD second{};
  second.type = TYPE_STRING;
  second.offset = 4;
  second.size = 4;
  memset(r.bytes + 4, ' ', 4);
  Drv_KCOMP comps[2] = {{&r.field, 0}, {&second, 1}};
  r.Blank();
  Drv_KCB key{};
  key.file = &r.fcb;
  key.components = comps;
  key.ncomponents = 2;
  EXPECT_TRUE(mem_key_is_blank(&key));
  // Byte 5 is the second byte of the string at offset 4; the LONG in bytes 0 to 3 stays zero, so
  // one non-blank component decides.
  r.bytes[5] = 'a';
  EXPECT_FALSE(mem_key_is_blank(&key));
  key.ncomponents = 0;
  EXPECT_TRUE(mem_key_is_blank(&key));
}

TEST(Blank, DateTimePair) {
  // 0 ID LONG; 1 S STRING(8); 2 G GROUP(8) OVER(S); 3 D DATE; 4 T TIME
  Drv_FLD f[5] = {};
  f[0].type = TYPE_LONG;
  f[1].type = TYPE_STRING;
  f[1].size = 8;
  f[2].type = TYPE_GROUP;
  f[2].size = 8;
  f[2].over = 1;
  // over_target counts from 1 and the field number given to the call from 0: 2 here means f[1],
  // the string.
  f[2].over_target = 2;
  f[3].type = TYPE_DATE;
  f[4].type = TYPE_TIME;
  Drv_FCB fcb{};
  fcb.fields = f;
  fcb.nfields = 5;
  EXPECT_TRUE(mem_is_datetime_pair(&fcb, 1));
  EXPECT_FALSE(mem_is_datetime_pair(&fcb, 0));
  // 5 to 7 lie past nfields and must answer false too.
  for (uint32_t n = 2; n < 8; ++n) EXPECT_FALSE(mem_is_datetime_pair(&fcb, n)) << n;
  f[2].over_target = 1;  // over another field than the string
  EXPECT_FALSE(mem_is_datetime_pair(&fcb, 1));
}

}  // namespace
