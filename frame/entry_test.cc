#include "frame/entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "frame/run_log.h"
#include "tests/temp_dir.h"
#include "tools/tools.h"

namespace {

const std::string kStart =
    "****start*************************************************\r\n";
const std::string kEnd =
    "****End*************************************************\r\n";

const char kTempLog[] = "ombrel-setup.log";

int sweptWith = -1;

// Points the temporary folder at `folder` while it lives.
class TempFolderAt {
 public:
  explicit TempFolderAt(const std::string& folder) {
    if (const char* old = getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempFolderAt() {
    if (old_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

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

TEST(RunProgram, FramesTheSweepInTheLog) {
  TempDir dir;
  WriteFile(dir.path() + "Log.txt", "an earlier run's lines\r\n");
  EXPECT_EQ(RunProgram(dir.path() + "Log.txt", kTempLog, kQuiet), kExitDone);
  EXPECT_EQ(sweptWith, kRoamingAppData);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"), kStart + kEnd);
}

TEST(RunProgram, AFailedActionGoesOnToTheEndWithExitCode2) {
  TempDir dir;
  EXPECT_EQ(RunProgram(dir.path() + "Log.txt", kTempLog,
                       {false, CodePageLog, FailingActionSweep}),
            kExitActionsFailed);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            kStart + "*** failed   copy a: Access is denied\r\n" + kEnd);
  // The next run starts clean.
  EXPECT_EQ(RunProgram(dir.path() + "Log.txt", kTempLog, kQuiet), kExitDone);
}

TEST(RunProgram, AFailedSettingsWriteEndsTheRunWithExitCode1) {
  TempDir dir;
  testing::internal::CaptureStderr();
  int code = RunProgram(dir.path() + "Log.txt", kTempLog,
                        {false, CodePageLog, FailingWriteSweep});
  std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kExitStopped);
  EXPECT_EQ(stderrText, "Unable to write to /nonexistent-folder/DEFAULT.JCF\n");
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            kStart +
                "before\r\n*** failed   Unable to write to "
                "/nonexistent-folder/DEFAULT.JCF\r\n");
}

// Where the log beside the program cannot be had, the same lines go to the
// temporary folder, and a log that another run holds keeps its own lines.
TEST(RunProgram, ALogThatCannotBeHadBesideTheProgramGoesToTheTempFolder) {
  struct Case {
    const char* name;
    // Makes Log.txt in `dir` one that cannot be had; gives a descriptor to
    // close afterwards, or -1.
    std::function<int(const std::string& dir)> arrange;
  } cases[] = {
      {"AFolderInItsPlace",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "Log.txt");
         return -1;
       }},
      {"HeldByAnotherRun",
       [](const std::string& dir) {
         int fd = open((dir + "Log.txt").c_str(), O_WRONLY | O_CREAT, 0644);
         EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
         EXPECT_EQ(write(fd, "another run's line\r\n", 20), 20);
         return fd;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, temp;
    TempFolderAt at(temp.path());
    WriteFile(temp.path() + kTempLog, "an earlier run's lines\r\n");
    int held = c.arrange(dir.path());
    EXPECT_EQ(RunProgram(dir.path() + "Log.txt", kTempLog, kQuiet), kExitDone);
    EXPECT_EQ(ReadFile(temp.path() + kTempLog), kStart + kEnd);
    if (held >= 0) {
      EXPECT_EQ(ReadFile(dir.path() + "Log.txt"), "another run's line\r\n");
      close(held);
    }
  }
}

TEST(RunProgram, ALogThatCannotBeOpenedAnywhereIsNoFailure) {
  TempDir dir;
  TempFolderAt at(dir.path() + "no-such-folder/");
  std::filesystem::create_directory(dir.path() + "Log.txt");
  EXPECT_EQ(RunProgram(dir.path() + "Log.txt", kTempLog, kQuiet), kExitDone);
}

TEST(RunProgram, MissingDataEndsTheLogAndGivesExitCode3) {
  TempDir dir;
  EXPECT_EQ(RunProgram(dir.path() + "Log.txt", kTempLog,
                       {false, CodePageLog, MissingDataSweep}),
            kExitDataMissing);
  EXPECT_EQ(
      ReadFile(dir.path() + "Log.txt"),
      kStart + "*** failed   find Sapi/MainSection.txt: missing\r\n" + kEnd);
}

// Lines are UTF-8 inside the installer; the log keeps the code page unless
// a path in it needs more, and then says so with its mark.
TEST(RunProgram, WritesTheLogInTheEncodingTheJobAsksFor) {
  TempDir dir;
  auto sweep = [](int) {
    WriteLine("C:\\Users\\Jos\xc3\xa9");
    return true;
  };
  ASSERT_EQ(
      RunProgram(dir.path() + "Log.txt", kTempLog, {false, CodePageLog, sweep}),
      kExitDone);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            kStart + "C:\\Users\\Jos\xe9\r\n" + kEnd);
  ASSERT_EQ(
      RunProgram(dir.path() + "Log.txt", kTempLog, {false, UnicodeLog, sweep}),
      kExitDone);
  EXPECT_EQ(ReadFile(dir.path() + "Log.txt"),
            "\xef\xbb\xbf" + kStart + "C:\\Users\\Jos\xc3\xa9\r\n" + kEnd);
}

}  // namespace
