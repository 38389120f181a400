#include "installer/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "installer/run_log.h"
#include "tests/temp_dir.h"

namespace {

TEST(SplitLines, EndsLinesAtCrLfOrLoneLf) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {""}},
      {"\r\n", {""}},
      {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
      {"a\r\nb\r\nc", {"a", "b", "c"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n\nz", {"", "", "z"}},
      {"a\rb\r\n", {"a\rb"}},
      {"a\r", {"a\r"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(AppendMainSection, ATargetThatCannotBeOpenedLogsOneFailureAndNoLines) {
  TempDir dir;
  std::string target = dir.path() + "VoiceProfiles.INI";
  std::filesystem::create_directory(target);
  OpenRunLog(dir.path() + "Log.txt");
  AppendMainSection(target);
  EXPECT_TRUE(RunFailed());
  CloseRunLog();
  std::string log = ReadFile(dir.path() + "Log.txt");
  EXPECT_EQ(log.rfind("*** failed   append to " + target + ": ", 0), 0u) << log;
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
}

}  // namespace
