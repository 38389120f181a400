// The installer run as a user runs it: copied into a fresh folder beside its
// data, started without arguments, judged by its log, the files it leaves
// and its exit code. The same cases run against the native and the Windows
// program, and again from the runner built for Windows, which lays them out
// with Windows' own calls; the cases only Linux can lay out are in
// e2e_linux_test.cc. Settings files here are laid out as the Windows profile
// functions write them, so both programs must leave the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "platform/settings.h"
#include "platform/system.h"
#include "tests/e2e_scenario.h"
#include "tests/e2e_world.h"
#include "tests/program_runner.h"
#include "tests/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// Text of code page 1252's first 256 characters as UTF-16 LE.
std::string Utf16(const std::string& latin1) {
  std::string bytes;
  for (char c : latin1) bytes += std::string{c, '\0'};
  return bytes;
}

// Today's local date as the list of apps takes it, YYYYMMDD.
std::string Today() {
  std::time_t now = std::time(nullptr);
  char date[16] = "";
  std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
  return date;
}

std::string FullSlots() {
  std::string slots;
  for (int slot = 20; slot <= 80; ++slot)
    slots += "VoiceProfile" + std::to_string(slot) + "=Voice" +
             std::to_string(slot) + "\r\n";
  return slots;
}

// A version 10 whose DEFAULT.JCF holds `slots`, run with the shipped data.
Scenario SlotCase(const char* name, const std::string& slots, int claimed,
                  int active) {
  return Scenario{
      name,
      [slots](const World& w) {
        w.ShipData();
        w.Put(w.Jcf(10), "[Voice Profiles]\r\n" + slots);
      },
      claimed || active <= 80 ? 0 : 2,
      [claimed, active](const World& w) {
        ExpectedLog log(w);
        log.Banners(kFirstVersion, 9).Banner(10).Copies(10);
        if (claimed) log.Slot(10, w.Jcf(10), claimed);
        if (active > 80) log.Fail("register the voice in " + w.Prog(w.Jcf(10)));
        log.Appends(w.Jcf(10))
            .Active(10, active)
            .Banners(11, kLastVersion)
            .End();
        return log;
      },
      [slots, claimed, active](const World& w) {
        std::string added =
            claimed ? "VoiceProfile" + std::to_string(claimed) + "=Ombrel\r\n"
                    : "";
        EXPECT_EQ(ReadFile(w.Jcf(10)),
                  VoiceProfiles(slots + added, active) + kSectionText);
      }};
}

// A version 13 run with `sectionText` as the section file; the
// lines of `appended` end up in VoiceProfiles.INI, each ending in CR LF.
Scenario SectionCase(const char* name, const std::string& sectionText,
                     const std::vector<std::string>& appended) {
  return Scenario{name,
                  [sectionText](const World& w) {
                    w.ShipData();
                    w.Put(w.App("Sapi/MainSection.txt"), sectionText);
                    w.Folder(w.Enu(13));
                  },
                  0,
                  [appended](const World& w) {
                    ExpectedLog log(w);
                    log.Banners(kFirstVersion, 12)
                        .Handled(13, {true, true, 20, 20, appended})
                        .Banners(14, kLastVersion)
                        .End();
                    return log;
                  },
                  [appended](const World& w) {
                    std::string tail;
                    for (const std::string& line : appended)
                      tail += line + "\r\n";
                    EXPECT_EQ(
                        ReadFile(w.Ini(13)),
                        "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n" + tail);
                  }};
}

// A version 12, whose DEFAULT.JCF is the list file and gets the active
// keys too, run with `sectionText` as the section file, which goes in
// after the keys as the lines of `appended`: none of the installer's keys
// lands among them, so a second run finds the section there already.
Scenario ListFileSectionCase(const char* name, const std::string& sectionText,
                             const std::vector<std::string>& appended) {
  auto secondLog = [](const World& w) {
    ExpectedLog log(w);
    log.Banners(kFirstVersion, 11)
        .Handled(12, {false, false, 0, 20, {}, true})
        .Banners(13, kLastVersion)
        .End();
    return log;
  };
  return Scenario{
      name,
      [sectionText](const World& w) {
        w.ShipData();
        w.Put(w.App("Sapi/MainSection.txt"), sectionText);
        w.Put(w.Jcf(12), "[Options]\r\nRate=40\r\n");
      },
      0,
      [appended](const World& w) {
        ExpectedLog log(w);
        log.Banners(kFirstVersion, 11)
            .Handled(12, {false, false, 20, 20, appended})
            .Banners(13, kLastVersion)
            .End();
        return log;
      },
      [appended, secondLog](const World& w) {
        std::string tail;
        for (const std::string& line : appended) tail += line + "\r\n";
        EXPECT_EQ(ReadFile(w.Jcf(12)),
                  "[Options]\r\nRate=40\r\n" +
                      VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) + tail);
        ExpectLog(w, secondLog(w));
      }};
}

const Scenario kScenarios[] = {
    {"NoSettingsAtAll", [](const World&) {}, 0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, kLastVersion).End();
       return log;
     },
     [](const World& w) {
       EXPECT_FALSE(fs::exists(Local(w.Vendor())));
       EXPECT_FALSE(fs::exists(Local(w.Records())));
       // The programs and the log.
       EXPECT_EQ(std::distance(fs::directory_iterator(Local(w.App())),
                               fs::directory_iterator()),
                 w.runner().ShipsUninstaller() ? 3 : 2);
     }},

    {"Version12InDefaultJcfBesideVersion13InVoiceProfilesIni",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Jcf(12), "[Options]\r\nRate=40\r\n");
       w.Folder(w.Enu(13));
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 11)
           .Handled(12, {false, false, 20, 20})
           .Handled(13)
           .Banners(14, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Jcf(12)),
                 "[Options]\r\nRate=40\r\n" +
                     VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) +
                     kSectionText);
       EXPECT_EQ(
           ReadFile(w.Ini(13)),
           "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n" + kSectionText);
       EXPECT_EQ(ReadFile(w.Jcf(13)), VoiceProfiles("", 20));
       EXPECT_FALSE(fs::exists(Local(w.Ini(12))));
       for (int n : {12, 13}) {
         EXPECT_EQ(ReadFile(w.Enu(n) + "Ombrel.jss"), kJss);
         EXPECT_EQ(ReadFile(w.Enu(n) + "Ombrel.jsb"), kJsb);
         EXPECT_FALSE(fs::exists(Local(w.Settings(n, "VoiceProfiles"))));
       }
     }},

    {"ProfileFileForVersions16And17Only",
     [](const World& w) {
       w.ShipData();
       w.Folder(w.Enu(15));
       w.Folder(w.Enu(16));  // without a VoiceProfiles folder
       w.Folder(w.Enu(17));
       w.Put(w.Vpf(17), "an older profile");
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 14).Handled(15).Handled(16).Handled(17).End();
       return log;
     },
     [](const World& w) {
       EXPECT_FALSE(fs::exists(Local(w.Settings(15, "VoiceProfiles"))));
       EXPECT_EQ(ReadFile(w.Vpf(16)), kVpf);
       EXPECT_EQ(ReadFile(w.Vpf(17)), kVpf);
     }},

    {"SettingsWithoutEnuAreSkipped",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Ini(14), "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, kLastVersion).End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Ini(14)),
                 "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
       EXPECT_FALSE(fs::exists(Local(w.Enu(14))));
     }},

    SlotCase("VoiceFoundWhateverItsCase",
             "VoiceProfile20=Eloquence\r\nVoiceProfile21=OMBREL\r\n", 0, 21),
    SlotCase("NearMissesAreOtherVoices",
             "VoiceProfile20=Ombrel2\r\nVoiceProfile21=Ombre\r\n"
             "VoiceProfile22=xombrel\r\n",
             23, 23),
    SlotCase("FreeSlotBeforeTheVoiceIsNotClaimed",
             "VoiceProfile20=\r\nVoiceProfile25=ombrel\r\n", 0, 25),
    SlotCase("AllSlotsHeldByOtherVoices", FullSlots(), 0, 81),

    {"AnEmptySlotIsClaimedInItsPlace",
     [](const World& w) {
       w.ShipData();
       w.Folder(w.Enu(17));
       w.Put(w.Ini(17),
             "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"
             "VoiceProfile21=\r\nVoiceProfile22=Other\r\n");
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 16).Handled(17, {true, false, 21, 21}).End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Ini(17)),
                 "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"
                 "VoiceProfile21=Ombrel\r\nVoiceProfile22=Other\r\n" +
                     kSectionText);
     }},

    {"VoiceAlreadyListedInATargetWithoutFinalLineBreak",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Jcf(13), "");
       w.Put(w.Ini(13), "[Voice Profiles]\r\nVoiceProfile20=Ombrel");
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 12)
           .Handled(13, {false, false, 0, 20})
           .Banners(14, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(
           ReadFile(w.Ini(13)),
           "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n" + kSectionText);
     }},

    SectionCase("SectionFileWithLoneLineFeedsAndNoFinalBreak",
                "[Ombrel]\nVoice=Ombrel\n\nRate=50",
                {"[Ombrel]", "Voice=Ombrel", "", "Rate=50"}),
    SectionCase("EmptySectionFileAppendsOneEmptyLine", "", {""}),
    ListFileSectionCase("SectionTextStartingWithKeys",
                        "Key=1\r\n[Ombrel]\r\nVoice=Ombrel\r\n",
                        {"Key=1", "[Ombrel]", "Voice=Ombrel"}),
    ListFileSectionCase("SectionTextStartingWithABlankLine",
                        "\r\n[Ombrel]\r\nVoice=Ombrel\r\n",
                        {"", "[Ombrel]", "Voice=Ombrel"}),
    ListFileSectionCase(
        "SectionTextWithABlankLineBetweenTwoSections",
        "[Ombrel]\r\nVoice=Ombrel\r\n\r\n[Ombrel Options]\r\nRate=50\r\n",
        {"[Ombrel]", "Voice=Ombrel", "", "[Ombrel Options]", "Rate=50"}),
    ListFileSectionCase("EmptySectionTextInDefaultJcf", "", {""}),

    {"Utf16ListFileGetsTheSectionInUtf16",
     [](const World& w) {
       w.ShipData();
       w.Put(w.App("Sapi/MainSection.txt"), "[Ombrel]\r\nName=Caf\xe9\r\n");
       w.Put(w.Jcf(14), "");
       w.Put(
           w.Ini(14),
           "\xff\xfe" + Utf16("[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n"));
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 13)
           .Handled(14, {false, false, 0, 20, {"[Ombrel]", "Name=Caf\xc3\xa9"}})
           .Banners(15, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(
           ReadFile(w.Ini(14)),
           "\xff\xfe" + Utf16("[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n"
                              "[Ombrel]\r\nName=Caf\xe9\r\n"));
       EXPECT_EQ(ReadFile(w.Jcf(14)), VoiceProfiles("", 20));
     }},

    {"OnlyOrdinaryScriptsAreCopiedAndReplaceOldOnes",
     [](const World& w) {
       w.ShipData();
       w.Put(w.App("Scripts/.Hidden.jss"), "hidden");
       w.Attribute(w.App("Scripts/.Hidden.jss"), 'h');
       w.Put(w.App("Scripts/Sub/Inner.jss"), "inner");
       w.Put(w.Enu(11) + "Ombrel.jss", "an older script");
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 10)
           .Handled(11)
           .Banners(12, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Enu(11) + "Ombrel.jss"), kJss);
       EXPECT_FALSE(fs::exists(Local(w.Enu(11) + ".Hidden.jss")));
       EXPECT_FALSE(fs::exists(Local(w.Enu(11) + "Sub")));
       EXPECT_FALSE(fs::exists(Local(w.Enu(11) + "Inner.jss")));
     }},

    {"FailedScriptCopyIsLoggedAndTheRunGoesOn",
     [](const World& w) {
       w.ShipData();
       w.Folder(w.Enu(9) + "Ombrel.jss");  // stops even root
       w.Folder(w.Enu(10));
     },
     2,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banner(9)
           .Copies(9)
           .Fail("copy " + w.Prog(w.App("Scripts/Ombrel.jss")) + " to " +
                 w.Prog(w.Enu(9) + "Ombrel.jss"))
           .Create(9, w.Jcf(9))
           .Slot(9, w.Jcf(9), 20)
           .Appends(w.Jcf(9))
           .Active(9, 20)
           .Handled(10)
           .Banners(11, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Enu(9) + "Ombrel.jsb"), kJsb);
       EXPECT_EQ(ReadFile(w.Enu(10) + "Ombrel.jss"), kJss);
     }},

    {"ProgramWithoutItsDataChangesNothing",
     [](const World& w) { w.Lay(kUserWith12And17); }, 3,
     [](const World& w) {
       ExpectedLog log(w);
       return log.MissingData("Sapi/MainSection.txt")
           .MissingData("Sapi/Ombrel.VPF")
           .End();
     },
     [](const World& w) { w.ExpectTree(kUserWith12And17); }},

    {"MissingProfileFileWithVersion17ChangesNothing",
     [](const World& w) {
       w.ShipData();
       fs::remove(Local(w.App("Sapi/Ombrel.VPF")));
       w.Lay(kUserWith12And17);
     },
     3,
     [](const World& w) {
       ExpectedLog log(w);
       return log.MissingData("Sapi/Ombrel.VPF").End();
     },
     [](const World& w) { w.ExpectTree(kUserWith12And17); }},

    {"MissingProfileFileWithOnlyVersion12InstallsNormally",
     [](const World& w) {
       w.ShipData();
       fs::remove(Local(w.App("Sapi/Ombrel.VPF")));
       w.Folder(w.Enu(12));
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 11)
           .Handled(12)
           .Banners(13, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Jcf(12)),
                 VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) + kSectionText);
     }},

    {"FailedSettingsWriteEndsTheRun",
     [](const World& w) {
       w.ShipData();
       w.Folder(w.Jcf(10));  // a folder where DEFAULT.JCF must be
       w.Folder(w.Enu(12));
     },
     1,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banner(9)
           .Banner(10)
           .Copies(10)
           .Create(10, w.Jcf(10))
           .Fail("create " + w.Prog(w.Jcf(10)))
           .Stop(w.Jcf(10));
       return log;
     },
     [](const World& w) { EXPECT_TRUE(fs::is_empty(Local(w.Enu(12)))); }},
    // The cases below need permissions, which count as the runner starts
    // the program as an ordinary user.
    {"ReadOnlyDefaultJcfStopsTheRunAndStaysAsItWas",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Jcf(10), "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
       w.ReadOnly(w.Jcf(10));
       w.Folder(w.Enu(12));
     },
     1,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banner(9).Banner(10).Copies(10).Stop(w.Jcf(10));
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Jcf(10)),
                 "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
       EXPECT_TRUE(fs::is_empty(Local(w.Enu(12))));
     }},

    {"ReadOnlyVoiceProfilesIniStopsTheRunAndStaysAsItWas",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Ini(13), "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
       w.ReadOnly(w.Ini(13));
       w.Folder(w.Enu(13));
       w.Folder(w.Enu(14));
     },
     1,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 12)
           .Banner(13)
           .Copies(13)
           .Create(13, w.Jcf(13))
           .Stop(w.Ini(13));
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Ini(13)),
                 "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
       EXPECT_EQ(ReadFile(w.Jcf(13)), "");
       EXPECT_TRUE(fs::is_empty(Local(w.Enu(14))));
     }},

    {"ReadOnlyScriptInEnuIsAFailedCopy",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Enu(11) + "Ombrel.jss", "an older script");
       w.ReadOnly(w.Enu(11) + "Ombrel.jss");
     },
     2,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 10)
           .Banner(11)
           .Copies(11)
           .CopyFailed(11, "Ombrel.jss")
           .Settled(11)
           .Banners(12, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Enu(11) + "Ombrel.jss"), "an older script");
       EXPECT_EQ(ReadFile(w.Enu(11) + "Ombrel.jsb"), kJsb);
     }},

    {"HiddenAndSystemScriptsStayWhileDotNamesAndReadOnlyOnesAreCopied",
     [](const World& w) {
       w.ShipData();
       for (const char* name : {"Hidden.jss", "System.jss", ".Dot.jss"})
         w.Put(w.App("Scripts/") + name, name);
       w.Attribute(w.App("Scripts/Hidden.jss"), 'h');
       w.Attribute(w.App("Scripts/System.jss"), 's');
       w.Put(w.App("Scripts/ReadOnly.jss"), "read-only");
       w.ReadOnly(w.App("Scripts/ReadOnly.jss"));
       w.Folder(w.Enu(9));
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banner(9)
           .Copy(9, ".Dot.jss")
           .Copies(9)
           .Copy(9, "ReadOnly.jss")
           .Settled(9)
           .Banners(10, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Enu(9) + ".Dot.jss"), ".Dot.jss");
       // Read-only as on Windows: the second run finds it right and leaves
       // it.
       EXPECT_EQ(ReadFile(w.Enu(9) + "ReadOnly.jss"), "read-only");
       EXPECT_FALSE(fs::exists(Local(w.Enu(9) + "Hidden.jss")));
       EXPECT_FALSE(fs::exists(Local(w.Enu(9) + "System.jss")));
     }},

};
// Every case, run twice, then the uninstaller: the second run changes
// nothing that the first did, and the uninstaller gives back the user's
// tree as it was before.
TEST_P(Installer, DoesItsJobOnceAndTheUninstallerGivesEverythingBack) {
  const Scenario& s = GetParam();
  World w;
  s.arrange(w);
  World::Tree before = w.Snapshot();
  RunResult result = w.Run();
  EXPECT_EQ(result.exitCode, s.exitCode);
  EXPECT_EQ(result.standardOutput, "");
  ExpectLog(w, s.log(w));
  if (s.exitCode == 1) {
    // The error that stopped the run, as the log's last line gives it.
    std::string error = s.log(w).lines().back().substr(kFailed.size());
    EXPECT_NE(result.standardError.find(error), std::string::npos)
        << result.standardError;
  } else {
    EXPECT_EQ(result.standardError, "");
  }
  World::Tree once = w.Snapshot();
  RunResult again = w.Run();
  EXPECT_EQ(again.exitCode,
            s.secondExitCode < 0 ? s.exitCode : s.secondExitCode)
      << w.Log();
  ExpectSameTree(w.Snapshot(), once);
  s.check(w);
  RunResult undo = w.Uninstall();
  EXPECT_EQ(undo.exitCode, 0) << w.Log();
  ExpectSameTree(w.Snapshot(), before);
  // Nobody changed a thing since an install that went to its end: nothing
  // of it is the user's.
  if (s.exitCode != 1) {
    EXPECT_EQ(w.Log().find("changed since"), std::string::npos) << w.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Installer, testing::ValuesIn(kScenarios),
                         ScenarioName);

// A second run finds the voice listed and its section where the first put
// it, so it appends nothing and says so.
TEST(InstallerRunTwice, SecondRunFindsTheVoiceAndTheSectionAndAppendsNothing) {
  World w;
  w.ShipData();
  w.Lay(kUserWith12And17);
  w.Folder(w.Enu(16));
  World::Tree before = w.Snapshot();
  ASSERT_EQ(w.Run().exitCode, 0);
  // Two runs, then one uninstall, give everything back.
  {
    World::Tree once = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0);
    ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
    ASSERT_EQ(w.Run().exitCode, 0);
    ExpectSameTree(w.Snapshot(), once);
    RemoveTree(w.Vendor());
    RemoveTree(w.Records());
    w.Folder(w.Enu(17));
  }
  ASSERT_EQ(w.Run().exitCode, 0);
  ASSERT_EQ(w.Run().exitCode, 0);
  ExpectedLog log(w);
  log.Banners(kFirstVersion, 16)
      .Handled(17, {false, false, 0, 20, {}, true})
      .End();
  ExpectLog(w, log);
  EXPECT_EQ(ReadFile(w.Ini(17)),
            "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n" + kSectionText);
  EXPECT_EQ(ReadFile(w.Jcf(17)), VoiceProfiles("", 20));
  EXPECT_EQ(ReadFile(w.Vpf(17)), kVpf);
}

// What a second run finds of the section the first one put into version
// 13's list file, and what the uninstaller then gives back: the block the
// record names, wherever other copies of its text stand.
TEST(InstallerRunTwice, FindsTheSectionWhereTheFirstRunPutIt) {
  const std::string kList = "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n";
  const std::string kNewText =
      "[Ombrel]\r\nSynthesizer=SAPI5\r\nVoice=Ombrel 2\r\n";
  const std::string kMine = "[Mine]\r\nx=1\r\n";
  const std::string kOther = "[Other]\r\nk=1\r\n";
  auto changeLast = [](const World& w) {
    std::string ini = ReadFile(w.Ini(13));
    ini.replace(ini.rfind("Voice=Ombrel"), 12, "Voice=Mine");
    w.Put(w.Ini(13), ini);
  };
  auto add = [](const std::string& text) {
    return [text](const World& w) {
      w.Put(w.Ini(13), ReadFile(w.Ini(13)) + text);
    };
  };
  std::string changed = kSectionText;
  changed.replace(changed.find("Voice=Ombrel"), 12, "Voice=Mine");
  struct Case {
    const char* name;
    std::string section, before;  // the section file, the list file
    std::function<void(const World&)> between;
    std::string afterSecond;
    std::string line;            // of the second run's log, after the list file
    std::string afterUninstall;  // empty: as before the install
  } cases[] = {
      {"SameTextStays", kSectionText, kList, [](const World&) {},
       kList + kSectionText, "section there already", ""},
      {"NewTextReplacesTheBlockWhereItStands", kNewText, kList, add(kMine),
       kList + kNewText + kMine, "section replaced", kList + kMine},
      {"ChangedBlockStays", kSectionText, kList, changeLast, kList + changed,
       "section left as the user has it", kList + changed},
      {"ExtendedBlockStays", kSectionText, kList, add("Rate=50\r\n"),
       kList + kSectionText + "Rate=50\r\n", "section left as the user has it",
       kList + kSectionText + "Rate=50\r\n"},
      {"TextAtTheEndWithoutARecordIsThere", kSectionText, kList + kSectionText,
       [](const World&) {}, kList + kSectionText, "section there already", ""},
      {"TheSameTextBeforeTheInstallIsNotTheBlock", kSectionText,
       kList + kSectionText + kMine, changeLast,
       kList + kSectionText + kMine + changed,
       "section left as the user has it",
       kList + kSectionText + kMine + changed},
      {"AnEmptySectionFilesLineIsTheInstallersOwn", "", kList + "\r\n" + kOther,
       add(kMine), kList + "\r\n" + kOther + "\r\n" + kMine,
       "section there already", kList + "\r\n" + kOther + kMine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ShipData();
    w.Folder(w.Enu(13));
    w.Put(w.Jcf(13), "");
    w.Put(w.Ini(13), c.before);
    w.Put(w.App("Sapi/MainSection.txt"), kSectionText);
    if (c.section.empty()) w.Put(w.App("Sapi/MainSection.txt"), "");
    World::Tree before = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
    c.between(w);
    w.Put(w.App("Sapi/MainSection.txt"), c.section);
    ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
    EXPECT_EQ(ReadFile(w.Ini(13)), c.afterSecond);
    std::string log = w.UnicodeLog() ? w.Log().substr(3)
                                     : platform::TextFromCodePage(w.Log());
    std::string line = "***  13** " + c.line + "  " + w.Prog(w.Ini(13));
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("write in   " + w.Prog(w.Ini(13)) + "   [Ombrel]") ==
                  std::string::npos,
              c.line != "section replaced")
        << log;
    ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
    if (c.afterUninstall.empty())
      ExpectSameTree(w.Snapshot(), before);
    else
      EXPECT_EQ(ReadFile(w.Ini(13)), c.afterUninstall);
  }
}

// Up to version 12 the active keys go into the list file itself, before
// the block: a newer text then replaces a block whose first lines stand
// before its first header, and the uninstaller takes it out.
TEST(InstallerRunTwice, ANewerTextReplacesABlockThatStartsBeforeItsHeader) {
  const std::string kBefore = "[Options]\r\nRate=40\r\n";
  const std::string kKeys = VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20);
  struct Case {
    const char* name;
    std::string first, newer;
  } cases[] = {
      {"StartingWithKeys", "Key=1\r\n[Ombrel]\r\nVoice=Ombrel\r\n",
       "Key=2\r\n[Ombrel]\r\nVoice=Ombrel 2\r\n"},
      {"StartingWithABlankLine", "\r\n[Ombrel]\r\nVoice=Ombrel\r\n",
       "\r\n[Ombrel]\r\nVoice=Ombrel 2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ShipData();
    w.Put(w.App("Sapi/MainSection.txt"), c.first);
    w.Put(w.Jcf(12), kBefore);
    World::Tree before = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
    w.Put(w.App("Sapi/MainSection.txt"), c.newer);
    ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
    EXPECT_EQ(ReadFile(w.Jcf(12)), kBefore + kKeys + c.newer);
    std::string log = w.UnicodeLog() ? w.Log().substr(3)
                                     : platform::TextFromCodePage(w.Log());
    std::string line = "***  12** section replaced  " + w.Prog(w.Jcf(12));
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
  }
}

// A list file whose last line had no line break gets back its very bytes,
// though the voice's slot put one there.
TEST(Uninstaller, GivesBackAListFileWithoutItsFinalLineBreak) {
  World w;
  w.ShipData();
  w.Put(w.Jcf(12), "[Options]\r\nRate=40");
  w.Put(w.Jcf(13), "");
  w.Put(w.Ini(13), "[Voice Profiles]\r\nVoiceProfile20=Other");
  World::Tree before = w.Snapshot();
  ASSERT_EQ(w.Run().exitCode, 0);
  EXPECT_EQ(ReadFile(w.Jcf(12)),
            "[Options]\r\nRate=40\r\n" +
                VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) + kSectionText);
  ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
  ExpectSameTree(w.Snapshot(), before);
}

// What the user changed after the install stays as the user made it, with a
// line that says so; everything else is given back.
TEST(Uninstaller, LeavesWhatTheUserChangedSince) {
  struct Case {
    const char* name;
    std::function<void(const World&)> change;
    // The path the log names as left alone, and the tree after the change
    // as it must stay.
    std::function<std::string(const World&)> left;
  } cases[] = {
      {"AnotherVoiceChosen",
       [](const World& w) {
         w.Put(w.Jcf(17),
               "[Voice Profiles]\r\nActiveVoiceProfileName=Eloquence\r\n"
               "Active=20\r\n");
       },
       [](const World& w) { return w.Jcf(17); }},
      {"ScriptEdited",
       [](const World& w) { w.Put(w.Enu(17) + "Ombrel.jss", "my own script"); },
       [](const World& w) { return w.Enu(17) + "Ombrel.jss"; }},
      {"AppendedLineChanged",
       [](const World& w) {
         std::string ini = ReadFile(w.Ini(17));
         ini.replace(ini.find("Voice=Ombrel"), 12, "Voice=Mine");
         w.Put(w.Ini(17), ini);
       },
       [](const World& w) { return w.Ini(17); }},
      {"KeyAddedToACreatedFile",
       [](const World& w) {
         w.Put(w.Jcf(13), ReadFile(w.Jcf(13)) + "[Options]\r\nRate=50\r\n");
       },
       [](const World& w) { return w.Jcf(13); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ShipData();
    w.Lay(kUserWith12And17);
    w.Folder(w.Enu(13));
    World::Tree expected = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0);
    c.change(w);
    std::string left = c.left(w);
    std::string rel = Relative(Local(left), Local(w.Base()));
    if (c.name == std::string("AppendedLineChanged")) {
      expected[rel] =
          "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"
          "[Ombrel]\r\nSynthesizer=SAPI5\r\nVoice=Mine\r\n";
    } else if (c.name == std::string("KeyAddedToACreatedFile")) {
      expected[rel] = "[Options]\r\nRate=50\r\n";
      expected[Relative(Local(w.Ini(13)), Local(w.Base()))];  // none
      expected.erase(Relative(Local(w.Ini(13)), Local(w.Base())));
    } else if (c.name == std::string("ScriptEdited")) {
      expected[rel] = "my own script";
    }
    RunResult undo = w.Uninstall();
    EXPECT_EQ(undo.exitCode, 0);
    ExpectSameTree(w.Snapshot(), expected);
    std::string line = "left as the user has it  " + w.Prog(left) + ": ";
    std::string log = w.UnicodeLog() ? w.Log().substr(3)
                                     : platform::TextFromCodePage(w.Log());
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// However far a killed install got, the uninstaller gives the tree back.
TEST(Uninstaller, WithoutARecordSaysThereIsNothingToRemove) {
  World w;
  w.ShipData();
  w.Lay(kUserWith12And17);
  World::Tree before = w.Snapshot();
  RunResult undo = w.Uninstall();
  EXPECT_EQ(undo.exitCode, 0);
  ExpectedLog log(w);
  log.Line("***  nothing to remove: Ombrel was not installed for this user")
      .End();
  ExpectLog(w, log);
  ExpectSameTree(w.Snapshot(), before);
}

// Settings, Apps lists the voice once it is installed; its entry starts the
// kept uninstaller, which removes the entry and itself with the last record.
// A folder without the uninstaller makes no entry, and the package's
// uninstaller removes what it installed.
TEST(Uninstaller, IsListedForTheUserAndRemovesItselfWithTheLastRecord) {
  World w;
  w.ShipData();
  w.Lay(kUserWith12And17);
  World::Tree before = w.Snapshot();
  std::string day = Today();
  ASSERT_EQ(w.Run().exitCode, 0);
  std::map<std::string, std::string> entry = w.UninstallEntry();
  std::string kept = w.Records() + w.UninstallerName();
  if (!w.runner().ShipsUninstaller()) {
    EXPECT_TRUE(entry.empty());
    EXPECT_FALSE(fs::exists(Local(kept)));
    EXPECT_EQ(w.Uninstall().exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
    return;
  }
  EXPECT_EQ(entry["UninstallString"], "\"" + w.Prog(kept) + "\"");
  EXPECT_EQ(entry["QuietUninstallString"], "\"" + w.Prog(kept) + "\"");
  EXPECT_EQ(entry["DisplayVersion"], OMBREL_VERSION);
  EXPECT_EQ(entry["Publisher"], "Ombrel");
  EXPECT_EQ(entry["DisplayIcon"], w.Prog(kept));
  // The local date of the run, YYYYMMDD.
  EXPECT_TRUE(entry["InstallDate"] == day || entry["InstallDate"] == Today())
      << entry["InstallDate"];
  EXPECT_EQ(entry["NoModify"], "1");
  EXPECT_EQ(entry["NoRepair"], "1");
  EXPECT_FALSE(entry["DisplayName"].empty());
  ASSERT_TRUE(fs::exists(Local(kept)));
  // In KB, rounded up as the list of apps shows it.
  EXPECT_EQ(entry["EstimatedSize"],
            std::to_string(fs::file_size(Local(kept)) / 1024 + 1));
  RunResult undo = w.RunKeptUninstaller(kept);
  EXPECT_EQ(undo.exitCode, 0) << ReadFile(w.Records() + "Log.txt");
  EXPECT_TRUE(w.UninstallEntry().empty());
  ExpectSameTree(w.Snapshot(), before);
}

// No record, however damaged or not the installer's own, makes the
// uninstaller change anything outside what the installer changed: each line
// it cannot trust is a failed line, and the record stays.
TEST(Uninstaller, RefusesRecordLinesThatReachOutside) {
  // Four folders up from SETTINGS is the application-data folder.
  const std::string up = "..\\..\\..\\..\\Documents\\";
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"CreatedFileOutside", "create\t" + up + "notes.txt"},
      {"KeptCopyOverAFileOutside",
       "copy\t" + up + "notes.txt\tkept\tkept-1\t0123456789abcdef"},
      {"KeptCopyFromOutside",
       "copy\tenu\\Ombrel.jss\tkept\t..\\..\\notes\t0123456789abcdef"},
      {"FolderOutside", "folder\t" + up + "Empty"},
      {"SectionOutside", "section\t" + up + "other.ini\tno"},
      {"PathFromTheRoot", "create\t\\Documents\\notes.txt"},
      {"PathWithADrive", "create\tC:notes.txt"},
      {"StreamOfAFile", "create\tenu\\DEFAULT.JCF:hidden"},
      {"UnknownFact", "erase\teverything"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ShipData();
    w.Lay(kUserWith12And17);
    w.Put(w.Base() + "/Documents/notes.txt", "my notes");
    w.Put(w.Base() + "/Documents/other.ini", "[Voice Profiles]\r\n");
    w.Folder(w.Base() + "/Documents/Empty");
    World::Tree before = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0);
    std::string record = w.Records() + "JAWS 17/record.txt";
    w.Put(record, ReadFile(record) + c.line + "\r\n");
    RunResult undo = w.Uninstall();
    EXPECT_EQ(undo.exitCode, 2);
    World::Tree after = w.Snapshot();
    for (const auto& [path, bytes] : before)
      if (path.rfind("Documents", 0) == 0) {
        ASSERT_TRUE(after.count(path)) << path;
        EXPECT_EQ(after[path], bytes) << path;
      }
    std::string log = w.UnicodeLog() ? w.Log().substr(3)
                                     : platform::TextFromCodePage(w.Log());
    std::string failed = kFailed + "use the line \"" + c.line + "\" of " +
                         w.Prog(record) +
                         ": it is no change this installer makes";
    EXPECT_NE(log.find(failed), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(Local(record)));
    // The rest of the install is given back all the same.
    after.erase(Relative(Local(record), Local(w.Base())));
    for (auto it = after.begin(); it != after.end();)
      it = it->first.rfind("Ombrel/", 0) == 0 ? after.erase(it) : ++it;
    ExpectSameTree(after, before);
  }
}

// A fact cut short by a full disk or a kill is passed over, and the facts
// of the next install start on a line of their own.
TEST(Uninstaller, PassesOverAFactCutShort) {
  World w;
  w.ShipData();
  w.Lay(kUserWith12And17);
  World::Tree before = w.Snapshot();
  ASSERT_EQ(w.Run().exitCode, 0);
  std::string record = w.Records() + "JAWS 17/record.txt";
  w.Put(record, ReadFile(record) + "claim\tVoiceProf");
  ASSERT_EQ(w.Run().exitCode, 0);
  RunResult undo = w.Uninstall();
  EXPECT_EQ(undo.exitCode, 0) << w.Log();
  ExpectSameTree(w.Snapshot(), before);
}

// What the user did between two installs survives the uninstall: the
// latest own version of a script comes back, and every slot an install
// claimed is given back.
TEST(Uninstaller, KeepsWhatTheUserDidBetweenInstalls) {
  struct Case {
    const char* name;
    std::function<void(const World&)> between;
    // The files that end up other than before the first install.
    std::function<World::Tree(const World&)> changed;
  } cases[] = {
      {"ScriptEdited",
       [](const World& w) { w.Put(w.Enu(17) + "Ombrel.jss", "my edit"); },
       [](const World&) {
         return World::Tree{{"JAWS/17.0/SETTINGS/enu/Ombrel.jss", "my edit"}};
       }},
      {"NewScriptOfTheUsers",
       [](const World& w) { w.Put(w.Enu(12) + "Ombrel.jsb", "mine"); },
       [](const World&) {
         return World::Tree{{"JAWS/12.0/SETTINGS/enu/Ombrel.jsb", "mine"}};
       }},
      {"AnotherVoiceInTheVoicesSlot",
       [](const World& w) {
         std::string ini = ReadFile(w.Ini(17));
         ini.replace(ini.find("VoiceProfile21=Ombrel"), 21,
                     "VoiceProfile21=Other");
         w.Put(w.Ini(17), ini);
       },
       [](const World&) {
         return World::Tree{{"JAWS/17.0/SETTINGS/VoiceProfiles.INI",
                             "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"
                             "VoiceProfile21=Other\r\n"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ShipData();
    w.Lay(kUserWith12And17);
    World::Tree expected = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0);
    c.between(w);
    ASSERT_EQ(w.Run().exitCode, 0);
    ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
    for (const auto& [rel, bytes] : c.changed(w))
      expected["Freedom Scientific/" + rel] = bytes;
    ExpectSameTree(w.Snapshot(), expected);
  }
}

// A life on one PC: a run at every logon, and between runs the user picks
// another voice, edits a copied script again and again, marks a copied
// script hidden, with a read-only script and profile file shipped. Every
// run exits 0 and leaves the user's choices; the records keep one copy of
// each file the user edited and stop growing; the uninstaller gives back
// what the installer changed and leaves the user's choices.
TEST(Uninstaller, ALifeOnOnePcKeepsTheUsersChoices) {
  // The user's voice of its own in a version's DEFAULT.JCF, as the screen
  // reader writes it over the keys the installer set.
  auto choose = [](const World& w, int n, const std::string& name,
                   const std::string& slot) {
    const std::string ours = "ActiveVoiceProfileName=Ombrel\r\nActive=21\r\n";
    std::string jcf = ReadFile(w.Jcf(n));
    std::size_t at = jcf.find(ours);
    ASSERT_NE(at, std::string::npos) << jcf;
    jcf.replace(
        at, ours.size(),
        "ActiveVoiceProfileName=" + name + "\r\nActive=" + slot + "\r\n");
    w.Put(w.Jcf(n), jcf);
  };
  auto edit = [](const World& w, int run) {
    w.Put(w.Enu(12) + "Ombrel.jss",
          "my edit before run " + std::to_string(run));
  };
  struct Between {
    int run;  // before it
    const char* what;
    std::function<void(const World&)> does;
  } life[] = {
      {3, "picks the voice it had in 17 again",
       [&](const World& w) { choose(w, 17, "Eloquence", "20"); }},
      {4, "edits a copied script", [&](const World& w) { edit(w, 4); }},
      {5, "marks a copied script hidden",
       [](const World& w) { w.Attribute(w.Enu(17) + "Ombrel.jsb", 'h'); }},
      {6, "edits the script again", [&](const World& w) { edit(w, 6); }},
      {7, "picks another voice in 12",
       [&](const World& w) { choose(w, 12, "Other", "20"); }},
      {8, "edits the script again", [&](const World& w) { edit(w, 8); }},
      {9, "edits the script again", [&](const World& w) { edit(w, 9); }},
  };
  World w;
  w.ShipData();
  w.Put(w.App("Scripts/ReadOnly.jss"), "read-only");
  w.ReadOnly(w.App("Scripts/ReadOnly.jss"));
  w.ReadOnly(w.App("Sapi/Ombrel.VPF"));
  w.Lay(kUserWith12And17);
  World::Tree before = w.Snapshot();
  auto left = [&](int n) {
    return "***  " + std::to_string(n) +
           "** active voice left as the user has it  " + w.Prog(w.Jcf(n)) +
           ": another voice profile has been made active since";
  };
  // The active keys' values, as "name/slot".
  auto active = [&](int n) {
    std::string jcf = ReadFile(w.Jcf(n)), values;
    for (const char* key : {"\nActiveVoiceProfileName=", "\nActive="}) {
      std::size_t at = jcf.find(key);
      if (at == std::string::npos) return std::string("none");
      at += std::string(key).size();
      values +=
          (values.empty() ? "" : "/") + jcf.substr(at, jcf.find('\r', at) - at);
    }
    return values;
  };
  // The lines of each record, and its kept copies, after the first edit.
  std::map<int, std::size_t> lines;
  for (int run = 1; run <= 10; ++run) {
    for (const Between& b : life)
      if (b.run == run) {
        SCOPED_TRACE(b.what);
        b.does(w);
      }
    SCOPED_TRACE("run " + std::to_string(run));
    RunResult result = w.Run();
    std::string log = w.Log();
    EXPECT_EQ(result.exitCode, 0) << log;
    EXPECT_EQ(log.find(kFailed), std::string::npos) << log;
    EXPECT_EQ(active(17), run >= 3 ? "Eloquence/20" : "Ombrel/21");
    EXPECT_EQ(active(12), run >= 7 ? "Other/20" : "Ombrel/21");
    EXPECT_EQ(log.find(left(17)) != std::string::npos, run >= 3) << log;
    EXPECT_EQ(log.find(left(12)) != std::string::npos, run >= 7) << log;
    for (int n : {12, 17}) {
      std::string folder = w.Records() + "/JAWS " + std::to_string(n);
      int kept = 0;
      for (const auto& entry : fs::directory_iterator(Local(folder)))
        kept += entry.path().filename().u8string().rfind("kept-", 0) == 0;
      // 12 keeps the user's latest edit, 17 the script it had at first.
      EXPECT_EQ(kept, run >= 4 || n == 17 ? 1 : 0) << n;
      std::string record = ReadFile(folder + "/record.txt");
      std::size_t count = std::count(record.begin(), record.end(), '\n');
      if (run == 4) lines[n] = count;
      if (run > 4) {
        EXPECT_EQ(count, lines[n]) << record;
      }
    }
  }
  EXPECT_EQ(ReadFile(w.Enu(12) + "ReadOnly.jss"), "read-only");
  RunResult undo = w.Uninstall();
  EXPECT_EQ(undo.exitCode, 0) << w.Log();
  // The installer's own changes are gone; what the user did stays.
  World::Tree expected = before;
  expected["Freedom Scientific/JAWS/12.0/SETTINGS/enu/Ombrel.jss"] =
      "my edit before run 9";
  expected["Freedom Scientific/JAWS/12.0/SETTINGS/enu/DEFAULT.JCF"] =
      "[Options]\r\nRate=40\r\n[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"
      "ActiveVoiceProfileName=Other\r\nActive=20\r\n";
  ExpectSameTree(w.Snapshot(), expected);
}

// What a stopped run left beside the files an install writes goes, in each
// folder it writes. The Windows program's replace puts the old file aside
// and then names the new one: stopped between the two, it left the new file,
// whole, with the list file's name missing, and the next run gives it that
// name back. A rename natively is whole, so no such case arises there.
TEST(Installer, SettlesWhatAStoppedRunLeftInEveryFolderItWrites) {
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = ProgramRunner::Get().UnderWine();
#endif
  const std::string mark = windows ? ".4242.ombrel-new" : ".ombrel-newAb12Cd";
  auto left = [&mark](const std::string& path) {
    fs::path file = Local(path);
    return (file.parent_path() / ("." + file.filename().u8string() + mark))
        .u8string();
  };
  World w;
  w.ShipData();
  w.Put(w.Jcf(17), "[Options]\r\nRate=40\r\n");
  const std::string list = "[Voice Profiles]\r\nVoiceProfile20=Other\r\n";
  w.Put(windows ? left(w.Ini(17)) : w.Ini(17), list);
  for (const std::string& path :
       {w.Jcf(17), w.Vpf(17), w.Enu(17) + "Ombrel.jss"})
    w.Put(left(path), "a copy cut short");
  ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
  std::string ini = ReadFile(w.Ini(17));
  EXPECT_EQ(ini.rfind(list, 0), 0u) << ini;
  EXPECT_NE(ini.find("VoiceProfile21=Ombrel\r\n"), std::string::npos) << ini;
  for (const std::string& folder :
       {w.Settings(17), w.Enu(17), w.Settings(17, "VoiceProfiles/")})
    for (const auto& entry : fs::directory_iterator(Local(folder)))
      EXPECT_EQ(entry.path().filename().u8string().find(".ombrel-"),
                std::string::npos)
          << entry.path();
}

// A user who opens the program twice: the second run waits for the first,
// so no settings file is mixed or cut, and both do their whole job.
TEST(InstallerRunTwice, TwoRunsStartedTogetherRunOneAfterTheOther) {
  std::string options;
  for (int i = 0; i < 300; ++i)
    options += "[Options" + std::to_string(i) + "]\r\nRate=40\r\nPitch=12\r\n";
  int trials = ProgramRunner::Get().UnderWine() ? 3 : 20;
  for (int trial = 0; trial < trials; ++trial) {
    World w;
    w.ShipData();
    w.Put(w.Jcf(12), options);
    w.Folder(w.Enu(17));
    std::vector<RunResult> results = w.RunTogether(2);
    for (const RunResult& result : results) ASSERT_EQ(result.exitCode, 0);
    ASSERT_EQ(
        ReadFile(w.Jcf(12)),
        options + VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) + kSectionText)
        << "trial " << trial;
    ASSERT_EQ(ReadFile(w.Ini(17)),
              "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n" + kSectionText)
        << "trial " << trial;
    // The log is the second run's, which found the first one's work done.
    ExpectedLog log(w);
    log.Banners(kFirstVersion, 11)
        .Handled(12, {false, false, 0, 20, {}, true})
        .Banners(13, 16)
        .Handled(17, {false, false, 0, 20, {}, true})
        .End();
    ExpectLog(w, log);
  }
}

TEST(InstallerLog, ASecondRunReplacesTheLog) {
  World w;
  w.Put(w.App("Log.txt"), std::string(5000, 'x'));
  ASSERT_EQ(w.Run().exitCode, 0);
  ExpectedLog log(w);
  log.Banners(kFirstVersion, kLastVersion).End();
  ExpectLog(w, log);
}

// The run's log goes to the temporary folder, with the same lines.
TEST(InstallerLog, ALogThatCannotBeCreatedStillEndsWithExitCode0) {
  World w;
  w.ShipData();
  w.Folder(w.Enu(12));
  w.Folder(w.App("Log.txt"));  // stops even root
  EXPECT_EQ(w.Run().exitCode, 0);
  EXPECT_EQ(ReadFile(w.Enu(12) + "Ombrel.jss"), kJss);
  ExpectedLog log(w);
  log.Banners(kFirstVersion, 11).Handled(12).Banners(13, kLastVersion).End();
  ExpectLogText(w.TempLog(kTempLog), w.UnicodeLog(), log);
}

// Two users' runs from one shared folder: the one that finds Log.txt held
// logs to its temporary folder, and neither's lines go into the other's log.
TEST(InstallerLog, ALogHeldByAnotherRunKeepsItsLinesAndTheRunLogsElsewhere) {
  World w;
  TempDir shared;  // a folder the command prompt can spell
  const std::string kHeld = "a line of another user's run";
  RunResult result = w.runner().RunWhileLogHeld(shared.path(), kHeld);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(shared.path() + "Log.txt"), kHeld + "\r\n");
  std::string codePage;
  ExpectedLog log(w);
  log.Banners(kFirstVersion, kLastVersion).End();
  ExpectLogText(w.TempLog(kTempLog),
                !platform::CodePageText(w.Prog(w.Base()), &codePage), log);
}

// The uninstaller's log follows the installer's: a script name the code
// page cannot spell makes both logs UTF-8, and both name it as it is.
TEST(Uninstaller, LogsInUtf8AScriptNameTheCodePageCannotSpell) {
  World w;
  w.ShipData();
  const std::string name =
      "\xd0\xa1\xd1\x86\xd0\xb5\xd0\xbd\xd0\xb0\xd1\x80\xd0\xb8"
      "\xd0\xb9.jss";  // Сценарий.jss
  w.Put(w.App("Scripts/" + name), "a script of the voice's own");
  w.Folder(w.Enu(17));
  World::Tree before = w.Snapshot();
  ASSERT_EQ(w.Run().exitCode, 0);
  std::string copied = w.Prog(w.Enu(17) + name);
  EXPECT_EQ(w.Log().rfind("\xef\xbb\xbf", 0), 0u) << w.Log();
  EXPECT_NE(w.Log().find(" To " + copied + "\r\n"), std::string::npos)
      << w.Log();
  ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
  EXPECT_EQ(w.Log().rfind("\xef\xbb\xbf", 0), 0u) << w.Log();
  EXPECT_NE(w.Log().find("***  17** deleted  " + copied + "\r\n"),
            std::string::npos)
      << w.Log();
  ExpectSameTree(w.Snapshot(), before);
}

}  // namespace

namespace {

// Where Windows is followed against Wine (the list in
// docs/windows-and-wine.md): CopyFile does not replace a hidden file, while
// Wine's does.
TEST(InstallerWhereWindowsIsFollowedOverWine, AHiddenScriptIsNotReplaced) {
  World w;
  w.ShipData();
  w.Put(w.Enu(11) + "Ombrel.jss", "a hidden script");
  w.Attribute(w.Enu(11) + "Ombrel.jss", 'h');
  RunResult result = w.Run();
  ExpectedLog log(w);
  log.Banners(kFirstVersion, 10).Banner(11).Copies(11);
  if (!w.UnderWine()) log.CopyFailed(11, "Ombrel.jss");
  log.Settled(11).Banners(12, kLastVersion).End();
  ExpectLog(w, log);
  EXPECT_EQ(result.exitCode, w.UnderWine() ? 0 : 2);
  EXPECT_EQ(ReadFile(w.Enu(11) + "Ombrel.jss"),
            w.UnderWine() ? kJss : "a hidden script");
}

}  // namespace
