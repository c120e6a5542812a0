// The driver string builder: reading a driver string into the check box,
// the messages about invalid switches, and the string OK writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "design/driver_switch_list.h"
#include "host/records.h"
#include "registry/threaded_content_switch.h"
#include "tests/design/design_fixture.h"

namespace {

constexpr char kSwitch[] = "/THREADEDCONTENT ";

std::string Invalid(const std::string& name) {
  return "Poorly formed driver string.  " + name + " is not a valid switch";
}

class Builder : public ScriptedWindows {
 protected:
  void SetUp() override {
    ScriptedWindows::SetUp();
    object_ = NewObject();
    ASSERT_NE(nullptr, object_);
  }
  void TearDown() override {
    object_->Release();
    ScriptedWindows::TearDown();
  }

  // Runs the builder on text in a buffer of size bytes (filled with 'X'
  // past the text, so that a write past the terminator shows). The script
  // must be queued before.
  uint8_t Edit(const std::string& text, int32_t size = 256) {
    buffer_.assign(static_cast<size_t>(size) + 8, 'X');
    size_t n = std::min(text.size(), static_cast<size_t>(size));
    std::memcpy(buffer_.data(), text.data(), n);
    if (n < static_cast<size_t>(size)) buffer_[n] = '\0';
    uint8_t r = object_->EditDriverString(0, size, buffer_.data());
    shown_ = orv::TakeShown();
    return r;
  }
  std::string Result() const { return std::string(buffer_.data()); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const orv::Shown& s : Only(shown_, orv::Shown::kMessage)) out.push_back(s.text);
    return out;
  }
  bool BoxShownChecked() const {
    for (const orv::Shown& s : shown_)
      if (s.kind == orv::Shown::kControl && s.number == 1) return s.checked;
    ADD_FAILURE() << "no check box shown";
    return false;
  }

  IDriverDesign* object_ = nullptr;
  std::vector<char> buffer_;
  std::vector<orv::Shown> shown_;
};

TEST_F(Builder, WindowShowsItsResource) {
  orv::QueueAccept(4);
  EXPECT_EQ(0, Edit(""));
  ASSERT_GE(shown_.size(), 6u);
  EXPECT_EQ(orv::Shown::kWindow, shown_[0].kind);
  EXPECT_EQ("Memory Driver String Builder", shown_[0].title);
  EXPECT_EQ("MS Shell Dlg", shown_[0].text);
  EXPECT_EQ("~DrvStrMem", shown_[0].help);
  struct Want {
    int32_t number;
    int32_t kind;
    const char* text;
  } want[] = {{1, ORV_CONTROL_CHECK, "&Unique data on each thread"},
              {2, ORV_CONTROL_BUTTON, "&Help"},
              {3, ORV_CONTROL_BUTTON, "&OK"},
              {4, ORV_CONTROL_BUTTON, "Cancel"}};
  for (size_t i = 0; i < 4; ++i) {
    const orv::Shown& c = shown_[i + 1];
    EXPECT_EQ(orv::Shown::kControl, c.kind);
    EXPECT_EQ(want[i].number, c.number);
    EXPECT_EQ(want[i].kind, c.kind_of_control);
    EXPECT_EQ(want[i].text, c.text);
  }
  EXPECT_EQ(
      "The data stored in the file is only accessible\nin the current thread.\n\n"
      "Only applies to files with THREAD attribute.",
      shown_[1].tip);
  EXPECT_EQ(orv::Shown::kClosed, shown_.back().kind);
}

// Strings that hold the switch set the box and are written back as the
// switch alone; strings without it clear the box and OK writes "".
TEST_F(Builder, ReadsTheSwitchAndOkWritesIt) {
  struct Case {
    const char* text;
    bool set;
    std::vector<std::string> messages;
  } cases[] = {
      {"", false, {}},
      {"   \t", false, {}},
      {"THREADEDCONTENT", true, {}},
      {"/THREADEDCONTENT", true, {}},
      {"threadedcontent", true, {}},
      {"/ThreadedContent", true, {}},
      {"  /THREADEDCONTENT  ", true, {}},
      {"\tTHREADEDCONTENT\t", true, {}},
      {"/THREADEDCONTENT=", true, {}},
      {"/THREADEDCONTENT =", true, {}},
      {"/THREADEDCONTENT /THREADEDCONTENT", true, {}},
      {"/THREADEDCONTENT=TRUE", true, {Invalid("TRUE")}},
      {"FOO=1 /THREADEDCONTENT", true, {Invalid("FOO")}},
      {"/foo = 1 /THREADEDCONTENT /bar", true, {Invalid("foo"), Invalid("bar")}},  // as typed
      {"//", false, {Invalid("")}},
      {"=", false, {Invalid("")}},
      {"/", false, {}},
      {"/THREADED", false, {Invalid("THREADED")}},
      // An invalid switch's value runs to the next "/": it swallows a
      // switch name that has no "/" of its own.
      {"FOO=1 THREADEDCONTENT", false, {Invalid("FOO")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    orv::QueueAccept(3);
    EXPECT_EQ(1, Edit(c.text));
    EXPECT_EQ(c.set, BoxShownChecked());
    EXPECT_EQ(c.messages, Messages());
    EXPECT_EQ(c.set ? kSwitch : "", Result());
  }
}

TEST_F(Builder, MessagesComeBeforeTheWindowAndHaveNoCaption) {
  orv::QueueAccept(3);
  Edit("FOO=1 /THREADEDCONTENT");
  ASSERT_GE(shown_.size(), 2u);
  EXPECT_EQ(orv::Shown::kMessage, shown_[0].kind);
  EXPECT_EQ("", shown_[0].title);
  EXPECT_EQ(orv::Shown::kWindow, shown_[1].kind);
}

TEST_F(Builder, ToggleChangesWhatOkWrites) {
  orv::QueueToggle(1);
  orv::QueueAccept(3);
  EXPECT_EQ(1, Edit(""));
  EXPECT_EQ(kSwitch, Result());

  orv::QueueToggle(1);
  orv::QueueAccept(3);
  EXPECT_EQ(1, Edit("/THREADEDCONTENT"));
  EXPECT_EQ("", Result());
}

// Cancel, Escape and a window that runs out of events leave every byte of
// the caller's buffer as it was.
TEST_F(Builder, EndingWithoutOkLeavesTheBuffer) {
  const std::string text = "FOO /THREADEDCONTENT";
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    orv::QueueToggle(1);
    if (how == 0) orv::QueueAccept(4);
    if (how == 1) orv::QueueClose();
    EXPECT_EQ(0, Edit(text, 40));
    std::vector<char> want(48, 'X');
    std::memcpy(want.data(), text.c_str(), text.size() + 1);
    EXPECT_EQ(want, buffer_);
  }
}

TEST_F(Builder, HelpShowsTheTopicAndTheLoopGoesOn) {
  orv::QueueAccept(2);
  orv::QueueAccept(3);
  EXPECT_EQ(1, Edit("/THREADEDCONTENT"));
  std::vector<orv::Shown> help = Only(shown_, orv::Shown::kHelp);
  ASSERT_EQ(1u, help.size());
  EXPECT_EQ("~DrvStrMem", help[0].help);
  EXPECT_NE(std::string::npos, help[0].text.find("THREADEDCONTENT"));
  EXPECT_NE(std::string::npos, help[0].text.find("THREAD attribute"));
  EXPECT_EQ(kSwitch, Result());
}

// The new string is cut to the buffer and stays terminated inside it; the
// bytes past the size are never touched.
TEST_F(Builder, StringLongerThanTheBufferIsCut) {
  struct Case {
    int32_t size;
    std::string want;
  } cases[] = {{18, kSwitch}, {17, "/THREADEDCONTENT"}, {5, "/THR"}, {1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    orv::QueueToggle(1);
    orv::QueueAccept(3);
    EXPECT_EQ(1, Edit("", c.size));
    EXPECT_EQ(c.want, std::string(buffer_.data(), c.want.size()));
    EXPECT_EQ('\0', buffer_[c.want.size()]);
    for (size_t i = static_cast<size_t>(c.size); i < buffer_.size(); ++i)
      ASSERT_EQ('X', buffer_[i]) << i;
  }
  // Size 0: nothing is read or written.
  orv::QueueAccept(3);
  EXPECT_EQ(1, Edit("", 0));
  EXPECT_EQ(std::vector<char>(8, 'X'), buffer_);
}

TEST_F(Builder, UnterminatedBufferIsReadWithinItsSize) {
  // 15 bytes "THREADEDCONTENT" and no terminator: the box is set.
  orv::QueueAccept(4);
  Edit("THREADEDCONTENT", 15);
  EXPECT_TRUE(BoxShownChecked());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Builder, EveryCallStartsFromTheString) {
  orv::QueueAccept(3);
  Edit("/THREADEDCONTENT");
  orv::QueueAccept(4);
  Edit("");
  EXPECT_FALSE(BoxShownChecked());
}

// The switch table on its own: the names it keeps and what Write stores.
TEST(DriverSwitchListBuilder, FlagNamesAndWrite) {
  uint8_t a = 7, b = 7;
  DriverSwitchList list;
  ASSERT_TRUE(list.AddFlag("zeta  ", &a));
  ASSERT_TRUE(list.AddFlag("alpha", &b));
  EXPECT_EQ(0, a);
  EXPECT_EQ(0, b);
  EXPECT_STREQ("ZETA", list.entries()[0].NAME);
  EXPECT_STREQ("0", list.entries()[0].DEFAULTVALUE);
  EXPECT_EQ(kFlagSwitch, list.entries()[0].DTYPE);
  list.Parse("/Zeta /ALPHA", 12);
  EXPECT_EQ(1, a);
  EXPECT_EQ(1, b);
  char out[32];
  list.Write(out, sizeof out);
  EXPECT_STREQ("/ALPHA /ZETA ", out);  // in the sorted order of the parse
  b = 0;
  list.Write(out, sizeof out);
  EXPECT_STREQ("/ZETA ", out);
  EXPECT_TRUE(list.IsDefault(list.entries()[0]));
}

TEST(DriverSwitchListBuilder, LongNamesAreCutInTheMessage) {
  orv::UseScriptedWindows(true);
  orv::TakeShown();
  uint8_t v = 0;
  DriverSwitchList list;
  list.AddFlag(std::string(40, 'N').c_str(), &v);
  EXPECT_EQ(std::string(30, 'N'), list.entries()[0].NAME);
  std::string text = "/" + std::string(300, 'a');
  list.Parse(text.c_str(), static_cast<int32_t>(text.size()));
  std::vector<orv::Shown> shown = orv::TakeShown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(Invalid(std::string(254, 'a')), shown[0].text);
  orv::UseScriptedWindows(false);
}

// Every string means the same to the builder as to the driver at run time.
TEST_F(Builder, AgreesWithTheRuntimeParser) {
  const char* texts[] = {"",
                         "THREADEDCONTENT",
                         "threadedcontent = x",
                         "/THREADEDCONTENT=TRUE",
                         "FOO=1 /THREADEDCONTENT",
                         "FOO=1 THREADEDCONTENT",
                         "FOO THREADEDCONTENT",
                         "FOO /THREADEDCONTENT",
                         "//THREADEDCONTENT",
                         "/ THREADEDCONTENT",
                         "=THREADEDCONTENT",
                         "= /THREADEDCONTENT",
                         "/THREADEDCONTENTX",
                         "/A=B=C /threadedcontent\t/D"};
  for (const char* t : texts) {
    SCOPED_TRACE(std::string("\"") + t + "\"");
    orv::QueueAccept(4);
    Edit(t);
    Drv_FCB fcb;
    std::memset(&fcb, 0, sizeof fcb);
    ThreadedContentSwitch parser(&fcb);
    parser.Parse(t, 1);
    EXPECT_EQ(BoxShownChecked(), fcb.threaded_content != 0);
  }
}

}  // namespace
