// Fuzz target: the two readers of a driver string. The input is the text,
// handed over as a buffer of exactly its size (no terminator), to
//   - the runtime's splitter (DriverStringSplit, host/drvstring.h) and its
//     parser object (DriverStringParser::Parse, on a copy that a zero ends),
//   - the registry's parser of the THREADEDCONTENT switch,
//   - the builder's switch table (design/driver_switch_list.h): Parse on the
//     exact buffer, then Write into buffers of every small size and Text.
// Checks: every name and value lies inside the text; Parse sees what the
// splitter sees up to the first zero byte; the splitter never reports more
// switches than it called back for; the builder and the run time agree on
// whether the string sets THREADEDCONTENT (a string means the same to
// both); what Write stores is a cut of Text, terminated, and never longer
// than the buffer; reading the builder's own text gives the same flag.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/driver_switch_list.h"
#include "fuzz/harness.h"
#include "host/drvstring.h"
#include "host/records.h"
#include "registry/threaded_content_switch.h"

namespace {

struct Seen {
  const char* begin;
  const char* end;
  std::vector<std::string> names, values;
  bool threaded = false;
};

bool Record(void* user, const char* name, int32_t name_len, const char* value,
            int32_t value_len) {
  auto* s = static_cast<Seen*>(user);
  FUZZ_CHECK(name != nullptr && name_len > 0, "a switch without a name was reported");
  FUZZ_CHECK(name >= s->begin && name + name_len <= s->end, "a name outside the text");
  if (value != nullptr) {
    FUZZ_CHECK(value_len >= 0 && value >= s->begin && value + value_len <= s->end,
               "a value outside the text");
  } else {
    FUZZ_CHECK(value_len == 0, "a null value with a length");
  }
  s->names.emplace_back(name, static_cast<size_t>(name_len));
  s->values.emplace_back(value != nullptr ? std::string(value, static_cast<size_t>(value_len))
                                          : std::string("\x01null"));
  if (name_len == 15 && strncasecmp(name, "THREADEDCONTENT", 15) == 0) s->threaded = true;
  return true;
}

class Collect : public DriverStringParser {
 public:
  explicit Collect(Seen* seen) : seen_(seen) {}
  bool Switch(const char* name, int32_t name_len, const char* value, int32_t value_len) override {
    return Record(seen_, name, name_len, value, value_len);
  }

 private:
  Seen* seen_;
};

// The builder's reading of text (exactly len bytes): whether the flag is set.
bool BuilderFlag(const char* text, int32_t len) {
  DriverSwitchList list;
  uint8_t threaded = 0xAA;
  FUZZ_CHECK(list.AddFlag("threadedcontent  ", &threaded), "AddFlag");
  FUZZ_CHECK(threaded == 0, "AddFlag clears the variable");
  list.Parse(text, len);
  FUZZ_CHECK(threaded == 0 || threaded == 1, "the flag holds 0 or 1");
  return threaded == 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  const int32_t len = static_cast<int32_t>(size);
  // Exactly the input's bytes: a read past them is a heap overflow.
  std::vector<char> exact(data, data + size);
  const char* text = exact.data();

  Seen split{text, text + size, {}, {}, false};
  const int32_t count = DriverStringSplit(text, len, Record, &split);
  FUZZ_CHECK(count == static_cast<int32_t>(split.names.size()), "the splitter's count");

  // Parse reads up to the first zero byte.
  const size_t zero = std::strlen(std::string(text, size).c_str());
  std::vector<char> terminated(text, text + zero);
  terminated.push_back('\0');
  Seen parsed{terminated.data(), terminated.data() + zero, {}, {}, false};
  Collect collect(&parsed);
  const int32_t parsed_count = collect.Parse(terminated.data(), 1);
  Seen split_to_zero{text, text + zero, {}, {}, false};
  DriverStringSplit(text, static_cast<int32_t>(zero), Record, &split_to_zero);
  FUZZ_CHECK(parsed_count == static_cast<int32_t>(parsed.names.size()), "Parse's count");
  FUZZ_CHECK(parsed.names == split_to_zero.names && parsed.values == split_to_zero.values,
             "Parse and the splitter read the same text differently");

  // The registry's switch, as OPEN reads it for a per-thread file.
  Drv_FCB fcb;
  std::memset(&fcb, 0, sizeof fcb);
  ThreadedContentSwitch registry_switch(&fcb);
  registry_switch.Parse(terminated.data(), 1);
  FUZZ_CHECK((fcb.threaded_content != 0) == parsed.threaded,
             "the registry's switch and the parser disagree on THREADEDCONTENT");

  // The builder reads the exact buffer (it stops at a zero byte itself).
  const bool builder = BuilderFlag(text, len);
  FUZZ_CHECK(builder == parsed.threaded,
             std::string("the builder and the run time disagree on THREADEDCONTENT: ") +
                 (builder ? "builder sets it" : "run time sets it"));

  // Writing back: the text, and every cut of it.
  DriverSwitchList list;
  uint8_t threaded = 0;
  list.AddFlag("THREADEDCONTENT", &threaded);
  list.Parse(text, len);
  std::vector<char> whole;
  list.Text(&whole);
  for (int32_t cap = 0; cap <= static_cast<int32_t>(whole.size()) + 2; ++cap) {
    std::vector<char> out(static_cast<size_t>(cap) + 1, '\x7f');
    list.Write(out.data(), cap);
    if (cap == 0) {
      FUZZ_CHECK(out[0] == '\x7f', "Write into a buffer of size 0 wrote");
      continue;
    }
    FUZZ_CHECK(out[static_cast<size_t>(cap)] == '\x7f', "Write ran past its buffer");
    const size_t n = strnlen(out.data(), static_cast<size_t>(cap));
    FUZZ_CHECK(n < static_cast<size_t>(cap), "Write left no terminator");
    FUZZ_CHECK(n == std::min(whole.size(), static_cast<size_t>(cap - 1)) &&
                   (n == 0 || std::memcmp(out.data(), whole.data(), n) == 0),
               "Write stored something else than a cut of Text");
  }
  FUZZ_CHECK(BuilderFlag(whole.data(), static_cast<int32_t>(whole.size())) == (threaded == 1),
             "the builder's own text reads back differently");
  fuzz::ForgetWindows();
  return 0;
}
