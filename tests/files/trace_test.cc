// Tracing one file to a log through its properties: 29443 starts and
// stops the log, 29442 writes a message, 29481 and 29518 add the record
// buffer and timing detail to every line; a file declared without trace
// writes no operation lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_file.h"

namespace {

using memtest::FreshName;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  return lines;
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + FreshName("trace") + "_" + std::to_string(getpid()) + ".log";
    orv::FileDecl d("TRACED");
    d.Name(FreshName("TRACED")).Create().Long("Id").Key("KeyId", {"Id"});
    f_ = memtest::DeclareAndOpen(d);
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
  std::unique_ptr<orv::File> f_;
};

TEST_F(Trace, OneLinePerOperationUntilAnEmptyValueStopsIt) {
  ASSERT_TRUE(f_->PropSet("29443", path_).ok());
  EXPECT_EQ(f_->PropGet("29443").text, path_);
  f_->SetField("Id", 5);
  ASSERT_TRUE(f_->Add().ok());
  ASSERT_TRUE(f_->Set(f_->KeyAt("KeyId")).ok());
  ASSERT_TRUE(f_->Next().ok());
  EXPECT_EQ(f_->Next().code, 33);
  ASSERT_TRUE(f_->PropSet("29442", "checkpoint reached").ok());
  ASSERT_TRUE(f_->PropSet("29443", "").ok());
  EXPECT_EQ(f_->PropGet("29443").text, "");
  ASSERT_TRUE(f_->Records().ok());  // not logged any more

  const std::vector<std::string> lines = Lines(path_);
  // The starting PROPSET, PROPGET, ADD, SET, NEXT, NEXT, the message and
  // the PROPSET that wrote it; the stopping PROPSET writes no line.
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 6) continue;  // the message line names the driver only
    EXPECT_NE(lines[i].find(f_->fcb()->name), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines[2].find("result=0"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("elapsed="), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("key=KeyId"), std::string::npos) << lines[3];
  EXPECT_NE(lines[5].find("result=33"), std::string::npos) << lines[5];
  EXPECT_NE(lines[6].find("checkpoint reached"), std::string::npos) << lines[6];
  for (const std::string& l : lines) EXPECT_EQ(l.find("record["), std::string::npos) << l;
}

TEST_F(Trace, OptionBytesAddRecordAndTiming) {
  ASSERT_TRUE(f_->PropSet("29481", "1").ok());
  ASSERT_TRUE(f_->PropSet("29518", "257").ok());  // the low byte: 1
  EXPECT_EQ(f_->PropGet("29481").text, "1");
  EXPECT_EQ(f_->PropGet("29518").text, "1");
  ASSERT_TRUE(f_->PropSet("29443", path_).ok());
  f_->SetField("Id", 0x41424344);
  ASSERT_TRUE(f_->Add().ok());
  ASSERT_TRUE(f_->PropSet("29443", "").ok());
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("record[4]=44434241"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("start="), std::string::npos) << lines[1];
  ASSERT_TRUE(f_->PropSet("29518", "256").ok());
  EXPECT_EQ(f_->PropGet("29518").text, "");
}

// A file declared without trace writes no operation lines, although its
// log is started and stopped as for any file; a message asked for by
// property is still written.
TEST(TraceSwitch, NoTraceFileWritesNoOperationLines) {
  const struct {
    bool no_trace;
    std::vector<std::string> lines;  // the operation or MESSAGE of each line
  } cases[] = {
      {false, {"PROPSET", "PROPGET", "ADD", "RECORDS", "MESSAGE", "PROPSET"}},
      {true, {"MESSAGE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.no_trace ? "no trace" : "traced");
    const std::string path =
        ::testing::TempDir() + FreshName("notrace") + "_" + std::to_string(getpid()) + ".log";
    orv::FileDecl d("QUIET");
    d.Name(FreshName("QUIET")).Create().Long("Id").Key("KeyId", {"Id"});
    if (c.no_trace) d.NoTrace();
    auto f = memtest::DeclareAndOpen(d);
    ASSERT_TRUE(f->PropSet("29443", path).ok());
    EXPECT_EQ(f->PropGet("29443").text, path);  // logging is on all the same
    f->SetField("Id", 1);
    ASSERT_TRUE(f->Add().ok());
    ASSERT_TRUE(f->Records().ok());
    ASSERT_TRUE(f->PropSet("29442", "mark").ok());
    ASSERT_TRUE(f->PropSet("29443", "").ok());
    const std::vector<std::string> lines = Lines(path);
    unlink(path.c_str());
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(" " + c.lines[i] + " "), std::string::npos) << lines[i];
    }
  }
}

TEST_F(Trace, ALogThatCannotBeOpenedIsReported) {
  EXPECT_EQ(f_->PropSet("29443", "/nonexistent-dir/x/trace.log").code, 5);
  EXPECT_EQ(f_->PropGet("29443").text, "");
  // A message while nothing is logged goes nowhere.
  EXPECT_TRUE(f_->PropSet("29442", "lost").ok());
}

}  // namespace
