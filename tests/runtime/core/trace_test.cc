// Trace lines of a file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/trace.h"

namespace {

// Runs a TraceFile against a temporary file and reads the lines back to check their text. The
// fixture builds a file block with a four-byte record and a key block, and hands them to WriteOp
// together with an operation code, a result and a token from StartTiming. Each test stops logging
// before it calls Lines, so the log is complete when it is read.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the chosen name into this array, so it must be writable and cannot be a
    // pointer to a literal.
    char tmpl[] = "/tmp/core-trace-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Only the name is needed from here on. The empty file stays on disk, and the trace opens it
    // by path.
    close(fd);
    path_ = tmpl;
    fcb_.name = name_;
    fcb_.record = record_;
    fcb_.record_len = sizeof(record_);
    key_.name = key_name_;
    trace_ = new TraceFile("MEMORY", &fcb_);
  }
  void TearDown() override {
    trace_->Release();
    std::remove(path_.c_str());
  }
  std::vector<std::string> Lines() {
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::string path_;
  char name_[10] = "CUSTOMERS";
  char key_name_[11] = "CUS:BYNAME";
  uint8_t record_[4] = {0x41, 0x00, 0xFF, 0x7A};
  Drv_FCB fcb_{};
  Drv_KCB key_{};
  TraceFile* trace_ = nullptr;
};

TEST_F(TraceTest, OneLinePerOperationUntilAnEmptyNameStops) {
  EXPECT_FALSE(trace_->Logging());
  EXPECT_STREQ(trace_->FileNameText(), "");
  ASSERT_TRUE(trace_->StartLogging(path_.c_str()));
  EXPECT_TRUE(trace_->Logging());
  EXPECT_EQ(trace_->FileNameText(), path_);

  int32_t token = trace_->StartTiming(nullptr);
  EXPECT_NE(token, 0);
  trace_->WriteOp(&fcb_, nullptr, 1, 0, token);
  // A key block adds the key= part between the operation name and the result.
  trace_->WriteOp(&fcb_, &key_, 24, 33, trace_->StartTiming(nullptr));
  // Code 250 has no name, so the line shows the number, as OP250.
  trace_->WriteOp(&fcb_, nullptr, 250, 80, trace_->StartTiming(nullptr));
  trace_->Message("checkpoint", 1);

  // An empty name counts as success although it ends the logging, unlike a name that cannot be
  // opened, which returns false.
  EXPECT_TRUE(trace_->StartLogging(""));
  EXPECT_FALSE(trace_->Logging());
  EXPECT_STREQ(trace_->FileNameText(), "");
  trace_->WriteOp(&fcb_, nullptr, 1, 0, trace_->StartTiming(nullptr));  // not written

  std::vector<std::string> lines = Lines();
  // Three operations and one message make four lines; the WriteOp after the stop adds none.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("MEMORY CUSTOMERS ADD result=0 elapsed="), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("CUSTOMERS NEXT key=CUS:BYNAME result=33 elapsed="), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("CUSTOMERS OP250 result=80"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("MESSAGE level=1 checkpoint"), std::string::npos) << lines[3];
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("record["), std::string::npos);
    EXPECT_EQ(l.find("start="), std::string::npos);
  }
}

TEST_F(TraceTest, OptionsAddRecordDumpAndTiming) {
  ASSERT_TRUE(trace_->StartLogging(path_.c_str()));
  // Option1 and Option2 return references, so a switch set here applies from the next WriteOp on.
  trace_->Option1() = 1;
  trace_->WriteOp(&fcb_, nullptr, 30, 0, trace_->StartTiming(nullptr));
  trace_->Option1() = 0;
  trace_->Option2() = 1;
  trace_->WriteOp(&fcb_, nullptr, 30, 0, trace_->StartTiming(nullptr));
  trace_->StopLogging();
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("PUT result=0"), std::string::npos) << lines[0];
  // The dump follows record_len and not a terminator: the zero in the second byte appears as 00
  // and the bytes after it are still written.
  EXPECT_NE(lines[0].find("record[4]=4100FF7A"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" start="), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" end="), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find("record["), std::string::npos) << lines[1];
}

TEST_F(TraceTest, LoggingAppendsAndABadNameKeepsTheCurrentLog) {
  {
    std::ofstream out(path_);
    out << "earlier line\n";
  }
  ASSERT_TRUE(trace_->StartLogging(path_.c_str()));
  EXPECT_FALSE(trace_->StartLogging("/nonexistent-dir/x/trace.log"));
  EXPECT_TRUE(trace_->Logging());
  EXPECT_EQ(trace_->FileNameText(), path_);
  std::string too_long(300, 'a');
  EXPECT_FALSE(trace_->StartLogging(too_long.c_str()));
  // Neither failed start may have closed or redirected the log, so this line has to land in path_,
  // after the line that was there before.
  trace_->WriteOp(&fcb_, nullptr, 7, 0, trace_->StartTiming(nullptr));
  trace_->StopLogging();
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_NE(lines[1].find("CLOSE"), std::string::npos);
}

TEST(OpNameTest, NamesOfTheDriverOperations) {
  struct Case {
    int32_t op;
    const char* name;
  } cases[] = {{1, "ADD"},       {4, "APPEND"},          {24, "NEXT"},
               {31, "PREVIOUS"}, {25, "OPEN"},           {44, "SETk"},
               {63, "RESET"},    {72, "PROPGET"},        {99, "STATE_RESTORE"},
               {104, "DETACH"},  {112, "KEY_PROPGET_EX"}};
  for (const Case& c : cases) EXPECT_STREQ(Orv$OpName(c.op), c.name) << c.op;
  // A code without a name gives null, both in a gap between known codes and far above them, so
  // callers must test the result before printing it.
  EXPECT_EQ(Orv$OpName(2), nullptr);
  EXPECT_EQ(Orv$OpName(1000), nullptr);
}

}  // namespace
