// The installer run as a user runs it: copied into a fresh folder, started
// without arguments, judged by its log, the files it leaves and its exit
// code. The same cases run against the native and the Windows program.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/program_runner.h"
#include "tests/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kStart =
    "****start*************************************************\r\n";
const std::string kEnd =
    "****End*************************************************\r\n";

class Installer : public testing::Test {
 protected:
  Installer() : runner_(ProgramRunner::Get()) {}
  RunResult Run() { return runner_.Run(app_.path()); }
  std::string Log() const { return ReadFile(app_.path() + "Log.txt"); }

  ProgramRunner& runner_;
  TempDir app_;
};

TEST_F(Installer, LogsTheRunAndPrintsNothing) {
  RunResult result = Run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(Log(), kStart + kEnd);
}

TEST_F(Installer, ASecondRunReplacesTheLog) {
  WriteFile(app_.path() + "Log.txt", std::string(5000, 'x'));
  ASSERT_EQ(Run().exitCode, 0);
  std::string first = Log();
  ASSERT_EQ(Run().exitCode, 0);
  EXPECT_EQ(Log(), first);
  EXPECT_EQ(first.substr(0, kStart.size()), kStart);
}

TEST_F(Installer, ALogThatCannotBeCreatedStillEndsWithExitCode0) {
  // A folder where the log should be stops even root.
  fs::create_directory(app_.path() + "Log.txt");
  EXPECT_EQ(Run().exitCode, 0);
}

}  // namespace
