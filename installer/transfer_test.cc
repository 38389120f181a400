#include "installer/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/run_log.h"
#include "installer/voice_profile.h"
#include "tests/temp_dir.h"

namespace {

// Every text is fed whole and a byte at a time: a line end split between
// two blocks is still one line end.
TEST(LineSplitter, EndsLinesAtCrLfOrLoneLf) {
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
      {"a\r\r\n", {"a\r"}},
  };
  for (const Case& c : cases) {
    for (std::size_t blockSize : {c.text.size() + 1, std::size_t{1}}) {
      LineSplitter splitter;
      Lines lines;
      auto take = [&lines](const std::string& line) { lines.push_back(line); };
      for (std::size_t pos = 0; pos < c.text.size(); pos += blockSize)
        splitter.Feed(std::string_view(c.text).substr(pos, blockSize), take);
      splitter.Finish(take);
      EXPECT_EQ(lines, c.lines)
          << testing::PrintToString(c.text) << " in blocks of " << blockSize;
    }
  }
}

TEST(AppendMainSection, ATargetThatCannotBeOpenedLogsOneFailureAndNoLines) {
  TempDir dir;
  std::string target = dir.path() + "VoiceProfiles.INI";
  std::filesystem::create_directory(target);
  OpenRunLog(dir.path() + "Log.txt", LogEncoding::kCodePage);
  InstallRecord record;
  record.folder = dir.path() + "record/";
  record.version = 13;
  Shipped run;
  AppendMainSection(target, &record, {}, nullptr, &run);
  EXPECT_TRUE(RunFailed());
  CloseRunLog();
  std::string log = ReadFile(dir.path() + "Log.txt");
  EXPECT_EQ(log.rfind("*** failed   append to " + target + ": ", 0), 0u) << log;
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
}

}  // namespace
