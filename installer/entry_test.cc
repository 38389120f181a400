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

void QuietSweep(int folderKind) { sweptWith = folderKind; }

void FailingActionSweep(int) { LogFailure("copy a", "Access is denied"); }

void FailingWriteSweep(int) {
  WriteLine("before");
  IniWriteString("/nonexistent-folder/DEFAULT.JCF", "Voice Profiles", "Active",
                 "20");
  WriteLine("never");
}

TEST(RunInstaller, FramesTheSweepInTheLog) {
  TempDir dir;
  WriteFile(dir.path() + "Log.txt", "an earlier run's lines\r\n");
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt", QuietSweep), kExitDone);
  EXPECT_EQ(sweptWith, kRoamingAppData);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"), kStart + kEnd);
}

TEST(RunInstaller, AFailedActionGoesOnToTheEndWithExitCode2) {
  TempDir dir;
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt", FailingActionSweep),
            kExitActionsFailed);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            kStart + "*** failed   copy a: Access is denied\r\n" + kEnd);
  // The next run starts clean.
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt", QuietSweep), kExitDone);
}

TEST(RunInstaller, AFailedSettingsWriteEndsTheRunWithExitCode1) {
  TempDir dir;
  testing::internal::CaptureStderr();
  int code = RunInstaller(dir.path() + "Log.txt", FailingWriteSweep);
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
  EXPECT_EQ(RunInstaller(dir.path() + "Log.txt", QuietSweep), kExitDone);
}

}  // namespace
