#include "installer/entry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "installer/run_log.h"
#include "tests/temp_dir.h"
#include "tools/tools.h"

namespace {

const std::string kStart =
    "****start*************************************************\r\n";
const std::string kEnd =
    "****End*************************************************\r\n";

int sweptWith = -1;

bool CodePageLog(int) { return false; }
bool UnicodeLog(int) { return true; }

bool QuietSweep(int folderKind) {
  sweptWith = folderKind;
  return true;
}

bool FailingActionSweep(int) {
  LogFailure("copy a", "Access is denied");
  return true;
}

bool FailingWriteSweep(int) {
  WriteLine("before");
  IniWriteString("/nonexistent-folder/DEFAULT.JCF", "Voice Profiles", "Active",
                 "20");
  WriteLine("never");
  return true;
}

bool MissingDataSweep(int) {
  LogFailure("find Sapi/MainSection.txt", "missing");
  return false;
}

const Job kQuiet = {false, CodePageLog, QuietSweep};

TEST(RunInstaller, FramesTheSweepInTheLog) {
  TempDir dir;
  WriteFile(dir.path() + "Log.txt", "an earlier run's lines\r\n");
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt", kQuiet), kExitDone);
  EXPECT_EQ(sweptWith, kRoamingAppData);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"), kStart + kEnd);
}

TEST(RunInstaller, AFailedActionGoesOnToTheEndWithExitCode2) {
  TempDir dir;
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt",
                         {false, CodePageLog, FailingActionSweep}),
            kExitActionsFailed);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            kStart + "*** failed   copy a: Access is denied\r\n" + kEnd);
  // The next run starts clean.
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt", kQuiet), kExitDone);
}

TEST(RunInstaller, AFailedSettingsWriteEndsTheRunWithExitCode1) {
  TempDir dir;
  testing::internal::CaptureStderr();
  int code = RunInstaller(dir.path() + "Log.txt",
                          {false, CodePageLog, FailingWriteSweep});
  std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kExitStopped);
  EXPECT_EQ(stderrText, "Unable to write to /nonexistent-folder/DEFAULT.JCF\n");
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            kStart +
                "before\r\n*** failed   Unable to write to "
                "/nonexistent-folder/DEFAULT.JCF\r\n");
}

TEST(RunInstaller, ALogThatCannotBeOpenedIsNoFailure) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "Log.txt");
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt", kQuiet), kExitDone);
}

TEST(RunInstaller, MissingDataEndsTheLogAndGivesExitCode3) {
  TempDir dir;
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt",
                         {false, CodePageLog, MissingDataSweep}),
            kExitDataMissing);
  EXPECT_EQ(
      ReadFile(dir.path() + "Log.txt"),
      kStart + "*** failed   find Sapi/MainSection.txt: missing\r\n" + kEnd);
}

// Lines are UTF-8 inside the installer; the log keeps the code page unless
// a path in it needs more, and then says so with its mark.
TEST(RunInstaller, WritesTheLogInTheEncodingTheJobAsksFor) {
  TempDir dir;
  auto sweep = [](int) {
    WriteLine("C:\\Users\\Jos\xc3\xa9");
    return true;
  };
  ASSERT_EQ(RunInstaller(dir.path() + "Log.txt", {false, CodePageLog, sweep}),
            kExitDone);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            kStart + "C:\\Users\\Jos\xe9\r\n" + kEnd);
  ASSERT_EQ(RunInstaller(dir.path() + "Log.txt", {false, UnicodeLog, sweep}),
            kExitDone);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            "\xef\xbb\xbf" + kStart + "C:\\Users\\Jos\xc3\xa9\r\n" + kEnd);
}

}  // namespace
