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

// A later run leaves the voice the user has made active since an install
// made Ombrel active, and tells it from an activation that a killed run
// left unfinished, before or between its two keys. Before the first
// install the user had Eloquence in slot 20; the install listed Ombrel in
// slot 21.
TEST(ActiveVoiceChosenSince, TellsTheUsersChoiceFromAnUnfinishedActivation) {
  const std::vector<Fact> before = {
      MakeFact(KeyFact{kActiveNameKey, true, "Eloquence"}),
      MakeFact(KeyFact{kActiveSlotKey, true, "20"})};
  const Fact ahead = MakeFact(ActiveFact{21, false});
  const Fact set = MakeFact(ActiveFact{21, true});
  struct Case {
    const char* name;
    std::vector<Fact> activations;
    std::string keys;
    bool chosen;
  } cases[] = {
      {"FirstInstall",
       {},
       "ActiveVoiceProfileName=Other\r\nActive=5\r\n",
       false},
      {"StillOurs",
       {ahead, set},
       "ActiveVoiceProfileName=Ombrel\r\nActive=21\r\n",
       false},
      {"BackToTheVoiceBefore",
       {ahead, set},
       "ActiveVoiceProfileName=Eloquence\r\nActive=20\r\n",
       true},
      {"AnotherVoice",
       {ahead, set},
       "ActiveVoiceProfileName=Other\r\nActive=22\r\n",
       true},
      {"OursInAnotherSlot",
       {ahead, set},
       "ActiveVoiceProfileName=Ombrel\r\nActive=22\r\n",
       true},
      {"NoVoiceNamed", {ahead, set}, "Active=22\r\n", false},
      {"KilledBeforeTheKeys",
       {ahead},
       "ActiveVoiceProfileName=Eloquence\r\nActive=20\r\n",
       false},
      {"KilledBetweenTheKeys",
       {ahead},
       "ActiveVoiceProfileName=Ombrel\r\nActive=20\r\n",
       false},
      {"KilledBetweenTheKeysOfANewSlot",
       {ahead, set, MakeFact(ActiveFact{23, false})},
       "ActiveVoiceProfileName=Ombrel\r\nActive=21\r\n",
       false},
      // An earlier package's record marks no activation set.
      {"AnotherVoiceAfterAnEarlierPackage",
       {ahead},
       "ActiveVoiceProfileName=Other\r\nActive=22\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string jcf = dir.path() + "DEFAULT.JCF";
    WriteFile(jcf,
              "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"
              "VoiceProfile21=Ombrel\r\n" +
                  c.keys);
    InstallRecord record;
    record.facts = before;
    record.facts.insert(record.facts.end(), c.activations.begin(),
                        c.activations.end());
    EXPECT_EQ(ActiveVoiceChosenSince(record, jcf), c.chosen);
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
