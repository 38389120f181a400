// The end-to-end cases that only Linux can lay out: permissions that count
// for the unprivileged user the Linux runner starts the program as, links,
// a file system that tells names by their case, and a small file system.
// The Windows-built runner runs the rest of the table (e2e_test.cc).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/e2e_scenario.h"
#include "tests/e2e_world.h"
#include "tests/program_runner.h"
#include "tests/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

const Scenario kLinuxScenarios[] = {
    // The settings functions write the file itself, which needs no right
    // to the folder; only the new scripts cannot be made there.
    // A missing Scripts folder is no failure; one that cannot be read is.
    {"ScriptsFolderThatCannotBeListedIsAFailure",
     [](const World& w) {
       w.ShipData();
       fs::permissions(w.App("Scripts"),
                       fs::perms::owner_read | fs::perms::group_read |
                           fs::perms::others_read,
                       fs::perm_options::remove);
       w.Folder(w.Enu(12));
     },
     2,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 11)
           .Banner(12)
           .Fail("list " + w.Prog(w.App("Scripts/")))
           .Settled(12)
           .Banners(13, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_FALSE(fs::exists(w.Enu(12) + "Ombrel.jss"));
       fs::permissions(w.App("Scripts"), fs::perms::owner_read,
                       fs::perm_options::add);
     }},

    {"FolderThatMayNotBeWrittenHoldingASettingsFileThatMay",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Jcf(11), "");
       w.ReadOnly(w.Enu(11));
     },
     2,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 10).Banner(11);
       for (const std::string& name : kScripts)
         log.Copy(11, name).CopyFailed(11, name);
       log.Settled(11, {false, false, 20, 20}).Banners(12, kLastVersion).End();
       return log;
     },
     [](const World& w) {
       EXPECT_EQ(ReadFile(w.Jcf(11)),
                 VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) + kSectionText);
       EXPECT_EQ(std::distance(fs::directory_iterator(w.Enu(11)),
                               fs::directory_iterator()),
                 1);
     }},

    // Windows writes through a link to the file it names.
    {"LinkedSettingsFilesAreWrittenThrough",
     [](const World& w) {
       w.ShipData();
       w.Put(w.Settings(12, "shared.jcf"), "[Options]\r\nRate=40\r\n");
       w.Folder(w.Enu(12));
       fs::create_symlink("../shared.jcf", w.Jcf(12));
       w.Put(w.Ini(13), "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
       fs::create_hard_link(w.Ini(13), w.Settings(13, "backup.ini"));
       w.Folder(w.Enu(13));
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 11)
           .Handled(12, {false, false, 20, 20})
           .Handled(13, {true, false, 21, 21})
           .Banners(14, kLastVersion)
           .End();
       return log;
     },
     [](const World& w) {
       EXPECT_TRUE(fs::is_symlink(w.Jcf(12)));
       EXPECT_EQ(ReadFile(w.Settings(12, "shared.jcf")),
                 "[Options]\r\nRate=40\r\n" +
                     VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) +
                     kSectionText);
       std::string ini =
           "[Voice Profiles]\r\nVoiceProfile20=Other\r\nVoiceProfile21=Ombrel"
           "\r\n" +
           kSectionText;
       EXPECT_EQ(ReadFile(w.Ini(13)), ini);
       EXPECT_EQ(ReadFile(w.Settings(13, "backup.ini")), ini);
     }},

    // Windows takes each name the installer spells for an entry that
    // differs only in case; the log keeps the installer's spelling.
    {"NamesMatchWhateverTheirCase",
     [](const World& w) {
       w.Put(w.App("scripts/Ombrel.jss"), kJss);
       w.Put(w.App("SAPI/ombrel.vpf"), kVpf);
       w.Put(w.App("SAPI/mainsection.TXT"), kSectionText);
       std::string jaws =
           w.runner().SettingsBase() + "/freedom scientific/jaws/";
       w.Put(jaws + "12.0/settings/ENU/default.jcf",
             "[Options]\r\nRate=40\r\n");
       w.Put(jaws + "13.0/Settings/voiceprofiles.ini",
             "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
       w.Put(jaws + "13.0/Settings/Enu/DEFAULT.jcf", "");
       w.Put(jaws + "16.0/SETTINGS/enu/ombrel.JSS", "an older script");
       w.Folder(jaws + "16.0/SETTINGS/voiceprofiles");
     },
     0,
     [](const World& w) {
       ExpectedLog log(w);
       log.Banners(kFirstVersion, 11);
       log.Banner(12).Copy(12, "Ombrel.jss");
       log.Slot(12, w.Jcf(12), 20).Appends(w.Jcf(12)).Active(12, 20);
       log.Banner(13).Copy(13, "Ombrel.jss");
       log.Slot(13, w.Ini(13), 21).Appends(w.Ini(13)).Active(13, 21);
       log.Banners(14, 15).Banner(16).Copy(16, "Ombrel.jss");
       log.Create(16, w.Jcf(16)).Create(16, w.Ini(16)).Slot(16, w.Ini(16), 20);
       log.Appends(w.Ini(16)).Active(16, 20).Banner(17).End();
       return log;
     },
     [](const World& w) {
       std::string jaws =
           w.runner().SettingsBase() + "/freedom scientific/jaws/";
       EXPECT_EQ(ReadFile(jaws + "12.0/settings/ENU/default.jcf"),
                 "[Options]\r\nRate=40\r\n" +
                     VoiceProfiles("VoiceProfile20=Ombrel\r\n", 20) +
                     kSectionText);
       EXPECT_EQ(ReadFile(jaws + "13.0/Settings/voiceprofiles.ini"),
                 "[Voice Profiles]\r\nVoiceProfile20=Other\r\nVoiceProfile21="
                 "Ombrel\r\n" +
                     kSectionText);
       EXPECT_EQ(ReadFile(jaws + "13.0/Settings/Enu/DEFAULT.jcf"),
                 VoiceProfiles("", 21));
       EXPECT_EQ(ReadFile(jaws + "16.0/SETTINGS/enu/ombrel.JSS"), kJss);
       EXPECT_EQ(ReadFile(jaws + "16.0/SETTINGS/voiceprofiles/Ombrel.VPF"),
                 kVpf);
       // Nothing made beside what was there but the new files, which take
       // the installer's spelling.
       auto names = [](const std::string& folder) {
         std::vector<std::string> list;
         for (const auto& entry : fs::directory_iterator(folder))
           list.push_back(entry.path().filename().string());
         std::sort(list.begin(), list.end());
         return list;
       };
       using Names = std::vector<std::string>;
       EXPECT_FALSE(fs::exists(w.Vendor()));
       EXPECT_EQ(names(jaws + "12.0/settings/ENU"),
                 (Names{"Ombrel.jss", "default.jcf"}));
       EXPECT_EQ(names(jaws + "13.0/Settings"),
                 (Names{"Enu", "voiceprofiles.ini"}));
       EXPECT_EQ(names(jaws + "16.0/SETTINGS"),
                 (Names{"VoiceProfiles.INI", "enu", "voiceprofiles"}));
       EXPECT_EQ(names(jaws + "16.0/SETTINGS/enu"),
                 (Names{"DEFAULT.JCF", "ombrel.JSS"}));
     }},
};

INSTANTIATE_TEST_SUITE_P(LinuxScenarios, Installer,
                         testing::ValuesIn(kLinuxScenarios), ScenarioName);

// A full disk: the append fails whole, the list file is as it was, and the
// run goes on to the voice's active keys.
TEST(InstallerAppend, ADiskFullDuringTheAppendLeavesTheListFileWhole) {
  World w;
  w.ShipData();
  std::string section;
  for (int i = 0; section.size() < 250000; ++i)
    section += "Key" + std::to_string(i) + "=a value of the voice\r\n";
  w.Put(w.App("Sapi/MainSection.txt"), section);
  w.Folder(w.Settings(13));
  if (mount("tmpfs", w.Settings(13).c_str(), "tmpfs", 0, "size=512k") != 0)
    FAIL() << "a small file system needs the right to mount one: run the "
              "tests as root";
  std::string list = "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n";
  while (list.size() < 300000) list += "[Other]\r\nKey=value\r\n";
  w.Put(w.Ini(13), list);
  w.Put(w.Jcf(13), "");
  RunResult result = w.Run();
  std::string after = ReadFile(w.Ini(13));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(w.Settings(13)))
    left.push_back(entry.path().filename().string());
  std::string jcf = ReadFile(w.Jcf(13));
  umount(w.Settings(13).c_str());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(after == list)
      << "the list file holds " << after.size() << " bytes";
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"VoiceProfiles.INI", "enu"}));
  EXPECT_EQ(jcf, VoiceProfiles("", 20));
  ExpectedLog log(w);
  log.Banners(kFirstVersion, 12)
      .Banner(13)
      .Copies(13)
      .Fail("append to " + w.Prog(w.Ini(13)))
      .Active(13, 20)
      .Banners(14, kLastVersion)
      .End();
  ExpectLog(w, log);
}

// Run from a folder the user may not write (a deployment tool's cache, a
// read-only share), each program logs to the temporary folder.
TEST(InstallerLog, AProgramFolderThatCannotBeWrittenLogsToTheTempFolder) {
  struct Case {
    const char* name;
    bool uninstaller;
    const char* tempLog;
    std::function<void(ExpectedLog*)> expected;
  } cases[] = {
      {"Installer", false, kTempLog,
       [](ExpectedLog* log) {
         log->Banners(kFirstVersion, 11)
             .Handled(12)
             .Banners(13, kLastVersion)
             .End();
       }},
      {"Uninstaller", true, kUninstallTempLog,
       [](ExpectedLog* log) {
         log->Line(
                "***  nothing to remove: Ombrel was not installed for this "
                "user")
             .End();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ShipData();
    w.Folder(w.Enu(12));
    EXPECT_EQ(w.RunInReadOnlyFolder(c.uninstaller).exitCode, 0);
    EXPECT_FALSE(fs::exists(w.App("Log.txt")));
    ExpectedLog log(w);
    c.expected(&log);
    ExpectLogText(w.TempLog(c.tempLog), w.UnicodeLog(), log);
  }
}

// The log as UTF-8, whichever of its two encodings it is in.
std::string LogText(const World& w) {
  std::string log = w.Log();
  return log.rfind("\xef\xbb\xbf", 0) == 0 ? log.substr(3)
                                           : platform::TextFromCodePage(log);
}

// A file that is there but cannot be read is a failed step, never one that
// reads as empty, absent or changed by the user: the installer leaves the
// version alone, the uninstaller keeps the record and its copies; once the
// file can be read again, the uninstaller gives everything back.
TEST(ReadsThatFail, AreFailuresAndLoseNothing) {
  struct Case {
    const char* name;
    bool duringInstall;
    std::function<std::string(const World&)> file;
  } cases[] = {
      {"DefaultJcfDuringInstall", true,
       [](const World& w) { return w.Jcf(17); }},
      {"VoiceProfilesIniDuringInstall", true,
       [](const World& w) { return w.Ini(17); }},
      {"DefaultJcfDuringUninstall", false,
       [](const World& w) { return w.Jcf(17); }},
      {"VoiceProfilesIniDuringUninstall", false,
       [](const World& w) { return w.Ini(17); }},
      {"ReplacedScriptDuringUninstall", false,
       [](const World& w) { return w.Enu(17) + "Ombrel.jss"; }},
      {"KeptCopyDuringUninstall", false,
       [](const World& w) {
         for (const auto& entry :
              fs::directory_iterator(w.Records() + "JAWS 17"))
           if (entry.path().filename().string().rfind("kept-", 0) == 0)
             return entry.path().string();
         return std::string("no kept copy");
       }},
      {"RecordDuringUninstall", false,
       [](const World& w) { return w.Records() + "JAWS 17/record.txt"; }},
  };
  const fs::perms kRead =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ShipData();
    w.Lay(kUserWith12And17);
    World::Tree before = w.Snapshot();
    std::string file;
    if (c.duringInstall) {
      file = c.file(w);
      fs::permissions(file, kRead, fs::perm_options::remove);
      EXPECT_EQ(w.Run().exitCode, 2);
    } else {
      ASSERT_EQ(w.Run().exitCode, 0);
      file = c.file(w);
      fs::permissions(file, kRead, fs::perm_options::remove);
      EXPECT_EQ(w.Uninstall().exitCode, 2);
      EXPECT_TRUE(fs::exists(w.Records() + "JAWS 17/record.txt"));
    }
    std::string line = kFailed + "read " + w.Prog(file) + ": ";
    EXPECT_NE(LogText(w).find(line), std::string::npos) << line << "\n"
                                                        << LogText(w);
    if (c.duringInstall) {
      // The record folder made ahead for 17 goes again without a fact.
      EXPECT_FALSE(fs::exists(w.Records() + "JAWS 17"));
      World::Tree after = w.Snapshot();
      for (const auto& [path, bytes] : before) {
        if (path.find("17.0") != std::string::npos) {
          EXPECT_EQ(after[path], bytes) << path;
        }
      }
    }
    fs::permissions(file, kRead, fs::perm_options::add);
    RunResult undo = w.Uninstall();
    EXPECT_EQ(undo.exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
  }
}

}  // namespace
