#include "core/install_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace {

// The record read from `text`, as ReadInstallRecord reads a file.
InstallRecord Read(const std::string& text) {
  InstallRecord record;
  ReadRecordText(text, &record);
  return record;
}

Fact Split(const std::string& line) {
  Fact fact;
  std::size_t pos = 0;
  for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos;
       pos = tab + 1)
    fact.push_back(line.substr(pos, tab - pos));
  fact.push_back(line.substr(pos));
  return fact;
}

// Each line the installer or the uninstaller writes, or an earlier package
// wrote, is a fact; each line that names a place outside the version's
// SETTINGS folder or the record's own folder, or that no package wrote, is
// refused, and nothing is done for it.
TEST(InstallRecord, AcceptsTheFactsWrittenAndRefusesAllElse) {
  // Four folders up from SETTINGS is the application-data folder.
  const std::string up = "..\\..\\..\\..\\Documents\\";
  struct Case {
    std::string line;
    bool accepted;
  } cases[] = {
      {"existed\tenu\\DEFAULT.JCF\tyes", true},
      {"existed\tVoiceProfiles.INI\tno", true},
      {"section\tenu\\DEFAULT.JCF\tyes", true},
      {"section\tVoiceProfiles.INI\tno", true},
      {"key\tActiveVoiceProfileName\tEloquence", true},
      {"key\tActive\t21", true},
      {"key\tActive", true},
      {"key\tActive\t", true},
      {"adopted", true},
      {"adopted\tactive", true},
      {"listed\tnone", true},
      {"listed\tVoiceProfile20", true},
      {"create\tVoiceProfiles.INI", true},
      {"folder\tVoiceProfiles", true},
      {"copy\tenu\\Ombrel.jss\tnew\t5c1e0a9b37d0a4f2", true},
      {"copy\tenu\\Ombrel.jsb\tkept\tkept-1\t0f3d6c2a9e81b745", true},
      {"copy\tenu\\Ombrel.jss\tsame\t5c1e0a9b37d0a4f2", true},
      {"claim\tVoiceProfile21\tempty", true},
      {"claim\tVoiceProfile80", true},
      {"append\tappend-1.txt\tyes", true},
      {"append\tappend-1.txt\tno\t3", true},
      {"append\tappend-1.txt\tyes\t0\t-", true},
      {"append\tappend-1.txt\tno\t0\t120", true},
      {"append\tappend-2.txt\tyes\t0\t-\tappend-1.txt", true},
      {"active\t20", true},
      {"active\t20\tset", true},
      {"undoing\tactive", true},
      {"undone\tactive", true},
      {"undoing\tappend\tappend-1.txt", true},
      {"undone\tappend\tappend-2.txt", true},
      {"removing", true},
      // The end-to-end cases of lines that reach outside.
      {"create\t" + up + "notes.txt", false},
      {"copy\t" + up + "notes.txt\tkept\tkept-1\t0123456789abcdef", false},
      {"copy\tenu\\Ombrel.jss\tkept\t..\\..\\notes\t0123456789abcdef", false},
      {"folder\t" + up + "Empty", false},
      {"section\t" + up + "other.ini\tno", false},
      {"create\t\\Documents\\notes.txt", false},
      {"create\tC:notes.txt", false},
      {"create\tenu\\DEFAULT.JCF:hidden", false},
      {"erase\teverything", false},
      // Other paths that leave SETTINGS or the record's folder.
      {"create\tenu\\..\\..\\notes.txt", false},
      {"create\t.\\notes.txt", false},
      {"create\tenu\\\\notes.txt", false},
      {"create\tenu/../notes.txt", false},
      {"create\t", false},
      {"existed\t" + up + "notes.txt\tyes", false},
      {"copy\tenu\\Ombrel.jss\tkept\tkept-1\\..\\x\t0123456789abcdef", false},
      {"append\t..\\append-1.txt\tyes", false},
      {"append\tappend-2.txt\tyes\t0\t-\t..\\notes.txt", false},
      {"undone\tappend\t..\\notes.txt", false},
      // Fields of the wrong shape, too few or too many.
      {"existed\tenu\\DEFAULT.JCF\tmaybe", false},
      {"key\tVoiceProfile20\tOmbrel", false},
      {"key\tActive\t21\t22", false},
      {"listed\tVoiceProfile19", false},
      {"listed\tVoiceProfile81", false},
      {"claim\tVoiceProfile021", false},
      {"claim\tVoiceProfile21\tfull", false},
      {"copy\tenu\\Ombrel.jss\tnew\t5C1E0A9B37D0A4F2", false},
      {"copy\tenu\\Ombrel.jss\tnew\t5c1e0a9b", false},
      {"copy\tenu\\Ombrel.jss\tkept\t5c1e0a9b37d0a4f2", false},
      {"copy\tenu\\Ombrel.jss\tsame\tkept-1\t5c1e0a9b37d0a4f2", false},
      {"append\tappend-1.txt", false},
      {"append\tappend-1.txt\tyes\t-1\t-", false},
      {"append\tappend-1.txt\tyes\t0\t-\tappend-1.txt\tx", false},
      {"active\t", false},
      {"active\t20\t21", false},
      {"active\t20\tset\tset", false},
      {"undoing\tclaim", false},
      {"undone", false},
      {"removing\tall", false},
      {"adopted\tyes", false},
      {"adopted\tactive\tactive", false},
      // Lines cut short, as a full disk leaves them.
      {"claim\tVoiceProf", false},
      {"copy\tenu\\Ombrel.jss\tnew\t5c1e0a9b37d0", false},
      {"append\tappend-1.txt\ty", false},
      {"existed\tenu\\DEFAULT.JCF\t", false},
      {"undo", false},
      // Lines of no record.
      {"", true},
      {"Existed\tenu\\DEFAULT.JCF\tyes", false},
      {"[Voice Profiles]", false},
      {"removing ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    InstallRecord record = Read("# comment\r\n" + c.line + "\r\n");
    EXPECT_TRUE(record.unreadable.empty());
    if (c.line.empty()) {
      EXPECT_TRUE(record.facts.empty() && record.refused.empty());
    } else if (c.accepted) {
      EXPECT_EQ(record.facts, std::vector<Fact>{Split(c.line)});
      EXPECT_TRUE(record.refused.empty());
    } else {
      EXPECT_TRUE(record.facts.empty());
      EXPECT_EQ(record.refused, std::vector<std::string>{c.line});
    }
  }
}

// Each kind's typed value makes the very line it was read from, so that a
// fact that an earlier run wrote compares equal to the same fact made now.
TEST(RecordFacts, MakeTheLinesTheyAreReadFrom) {
  auto same = [](const std::string& line, auto value) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(ParseFact(Split(line), &value));
    EXPECT_EQ(MakeFact(value), Split(line));
  };
  same("existed\tenu\\DEFAULT.JCF\tno", ExistedFact{});
  same("section\tVoiceProfiles.INI\tyes", SectionFact{});
  same("key\tActiveVoiceProfileName\tEloquence", KeyFact{});
  same("key\tActive", KeyFact{});
  same("key\tActive\t", KeyFact{});
  same("adopted", AdoptedFact{});
  same("adopted\tactive", AdoptedFact{});
  same("listed\tnone", ListedFact{});
  same("listed\tVoiceProfile33", ListedFact{});
  same("create\tVoiceProfiles.INI", CreateFact{});
  same("folder\tVoiceProfiles", FolderFact{});
  same("copy\tenu\\Ombrel.jss\tnew\t5c1e0a9b37d0a4f2", CopyFact{});
  same("copy\tenu\\Ombrel.jss\tsame\t5c1e0a9b37d0a4f2", CopyFact{});
  same("copy\tenu\\Ombrel.jsb\tkept\tkept-1\t0f3d6c2a9e81b745", CopyFact{});
  same("claim\tVoiceProfile21", ClaimFact{});
  same("claim\tVoiceProfile21\tempty", ClaimFact{});
  same("append\tappend-1.txt\tyes\t0\t-", AppendFact{});
  same("append\tappend-3.txt\tno\t2\t517\tappend-2.txt", AppendFact{});
  same("active\t20", ActiveFact{});
  same("active\t20\tset", ActiveFact{});
  same("undoing\tactive", StepFact{});
  same("undone\tappend\tappend-1.txt", StepFact{});
  same("removing", RemovingFact{});
  // A line of one kind is no fact of another.
  CopyFact copy;
  EXPECT_FALSE(ParseFact(Split("create\tVoiceProfiles.INI"), &copy));
  FolderFact folder;
  EXPECT_FALSE(ParseFact(Split("create\tVoiceProfiles.INI"), &folder));
}

// A record of the second package on has no version line and reads; so does
// one of this version. A record of a later version is refused whole: its
// lines may mean what this program cannot tell, and nothing is done for
// them.
TEST(InstallRecord, ReadsItsOwnVersionsAndRefusesLaterOnes) {
  const std::string facts = "section\tenu\\DEFAULT.JCF\tno\r\nactive\t20\r\n";
  struct Case {
    std::string first;
    bool read;
  } cases[] = {
      {"# What the Ombrel installer found and changed in JAWS 17's settings.",
       true},
      {"# ombrel record v1", true},
      {"# ombrel record v2: what the Ombrel installer found and changed in "
       "JAWS 17's settings.",
       true},
      {"# ombrel record v2", true},
      // Cut short before its number by a killed run, then ended.
      {"# ombrel record v\r\n# The line above was cut short.", true},
      {"# ombrel record v3", false},
      {"# ombrel record v3: what a later installer found.", false},
      {"# ombrel record v10", false},
      {"# ombrel record v99999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    InstallRecord record = Read(c.first + "\r\n" + facts);
    if (c.read) {
      EXPECT_TRUE(record.unreadable.empty()) << record.unreadable;
      EXPECT_EQ(record.facts.size(), 2u);
    } else {
      EXPECT_NE(record.unreadable, "");
      EXPECT_TRUE(record.facts.empty() && record.refused.empty());
    }
  }
  // Only the first line gives the version.
  InstallRecord record = Read(facts + "# ombrel record v3\r\n");
  EXPECT_TRUE(record.unreadable.empty());
  EXPECT_EQ(record.facts.size(), 2u);
}

// A line cut short is left out while it is the last; once the next run has
// ended it and marked it cut, it is passed over, fact or not.
TEST(InstallRecord, PassesOverALineCutShort) {
  InstallRecord record = Read("# v\r\nactive\t20\r\nclaim\tVoiceProfile2");
  EXPECT_TRUE(record.cut);
  EXPECT_EQ(record.facts, (std::vector<Fact>{{"active", "20"}}));
  EXPECT_TRUE(record.refused.empty());
  for (const char* cut : {"claim\tVoiceProf", "claim\tVoiceProfile2"}) {
    SCOPED_TRACE(cut);
    record = Read("active\t20\r\n" + std::string(cut) +
                  "\r\n# The line above was cut short.\r\nremoving\r\n");
    EXPECT_FALSE(record.cut);
    EXPECT_EQ(record.facts,
              (std::vector<Fact>{{"active", "20"}, {"removing"}}));
    EXPECT_TRUE(record.refused.empty());
  }
}

// A new record starts with its version line, which the second package's
// reader takes for a comment as it takes every line that starts with "#";
// facts added later go below it, and the record reads back as written.
TEST(InstallRecord, StartsANewRecordWithItsVersionLine) {
  TempDir dir;
  InstallRecord record = ReadInstallRecord(dir.path(), 17);
  std::string reason;
  ASSERT_TRUE(AddFacts(&record,
                       {MakeFact(SectionFact{"enu\\DEFAULT.JCF", true}),
                        MakeFact(ClaimFact{21, false})},
                       &reason))
      << reason;
  ASSERT_TRUE(AddFact(&record, MakeFact(ActiveFact{21}), &reason)) << reason;
  ASSERT_TRUE(SyncRecord(&record, &reason)) << reason;
  EXPECT_EQ(ReadFile(record.folder + "record.txt"),
            "# ombrel record v2: what the Ombrel installer found and changed "
            "in JAWS 17's settings.\r\n"
            "section\tenu\\DEFAULT.JCF\tyes\r\n"
            "claim\tVoiceProfile21\r\n"
            "active\t21\r\n");
  InstallRecord again = ReadInstallRecord(dir.path(), 17);
  EXPECT_EQ(again.facts, record.facts);
  EXPECT_TRUE(again.unreadable.empty() && again.refused.empty());
  std::vector<ClaimFact> claims = FactsOf<ClaimFact>(again);
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0].slot, 21);
  EXPECT_FALSE(claims[0].listedEmpty);
}

}  // namespace
