// A session for input that nobody vouches for (the fuzz target's): with the
// runtime's file access off no statement reaches the file system, and the
// step limit ends a script that would run on.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "console/session.h"
#include "driver/registration.h"
#include "runtime/core/driver_registry.h"
#include "runtime/core/file_access.h"

namespace {

class FileAccessOff : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver this program links, so that nothing needs to be loaded;
    // a MEMORY loaded by an earlier test serves as well.
    orv::RegisterDriver(&MEM_DrvReg);
    orv::AllowFileAccess(false);
  }
  void TearDown() override { orv::AllowFileAccess(true); }
};

TEST_F(FileAccessOff, NoStatementTouchesAFile) {
  const std::string path = ::testing::TempDir() + "sandbox_" + std::to_string(getpid());
  {
    std::ofstream(path + ".msh") << "print 'read'\n";
  }
  std::ostringstream out, err;
  memsh::Session s(out, err);
  const std::string script[] = {
      "file T name 'sandbox' create; long Id; end",
      "create T; open T",
      "trace T on '" + path + ".trace'",
      "expect error",
      "prop T 29443 = '" + path + ".trace'",
      "expect error",
      "read '" + path + ".msh'",
      "cat '" + path + ".msh'",
      "file U driver 'NOSUCH'; long Id; end",
      "records U",
      "records T",
      "expect value 0",
  };
  for (const std::string& line : script) s.RunLine(line);
  s.EndSource();
  EXPECT_EQ(access((path + ".trace").c_str(), F_OK), -1) << "the trace file was made";
  EXPECT_NE(err.str().find("read: this session reads no files"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("cat: this session reads no files"), std::string::npos) << err.str();
  EXPECT_NE(out.str().find("error 46"), std::string::npos) << out.str();
  std::string why;
  EXPECT_EQ(orv::LoadDriver("NOSUCH", &why), 0);
  EXPECT_NE(why.find("loading is off"), std::string::npos) << why;
  EXPECT_EQ(out.str().find("'read'"), std::string::npos) << "the script was read";
  EXPECT_EQ(s.expectations(), 3);
  EXPECT_EQ(s.Summary(), "3 passed, 0 failed; 3 statements failed unexpectedly");
  std::remove((path + ".msh").c_str());
}

TEST(StepLimit, EndsRepeatsAndListings) {
  std::ostringstream out, err;
  memsh::Session s(out, err);
  s.set_step_limit(40);
  s.RunLine("file T name 'steps' create; long Id; key K +Id; end");
  s.RunLine("create T; open T");
  s.RunLine("repeat 10 { T.Id = $i; add T }");  // 1 + 20 steps
  EXPECT_FALSE(s.stopped());
  s.RunLine("list T");  // 1 + 10 rows
  EXPECT_FALSE(s.stopped());
  EXPECT_FALSE(s.RunLine("repeat 1000000000 print $i"));
  EXPECT_TRUE(s.stopped());
  EXPECT_NE(err.str().find("step limit"), std::string::npos) << err.str();
  EXPECT_FALSE(s.RunLine("records T"));

  // The threads of a parallel block spend the same steps.
  std::ostringstream out3, err3;
  memsh::Session p(out3, err3);
  p.set_step_limit(100);
  p.RunLine("parallel { on A repeat 1000000000 print 1; on B repeat 1000000000 print 2 }");
  EXPECT_FALSE(p.RunLine("print 3"));
  EXPECT_NE(err3.str().find("step limit"), std::string::npos) << err3.str();

  // Without a limit the same statements run to their end.
  std::ostringstream out2, err2;
  memsh::Session free_run(out2, err2);
  free_run.RunLine("file T name 'steps2' create; long Id; end");
  free_run.RunLine("create T; open T; repeat 100 { T.Id = $i; add T }; records T");
  EXPECT_NE(out2.str().find("100\n"), std::string::npos) << out2.str();
}

}  // namespace
