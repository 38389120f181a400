// End-to-end cases for the native program alone. Wine always gives an
// application-data folder. And kills at random points try the native
// layer's writes, each whole or not at all, where the Windows profile
// functions, and Wine's, rewrite a settings file in place, so that a kill
// can cut it there as it can on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e_world.h"

namespace {

using namespace e2e;

// How long `work` takes, in microseconds.
int Microseconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

TEST(Uninstaller, GivesBackWhatAKilledInstallChanged) {
  std::string options;
  for (int i = 0; options.size() < 30000; ++i)
    options += "[Options" + std::to_string(i) + "]\r\nRate=40\r\n";
  auto lay = [&options](World& w) {
    w.ShipData();
    for (int i = 0; i < 20; ++i)
      w.Put(w.App("Scripts/Extra" + std::to_string(i) + ".jss"),
            std::string(20000, 'a' + i));
    for (int n = kFirstVersion; n <= kLastVersion; ++n) {
      w.Put(w.Jcf(n), options);
      if (n >= 13) w.Put(w.Ini(n), options);
      w.Put(w.Enu(n) + "Extra3.jss", "the user's own script");
    }
  };
  int fullRun;
  {
    World w;
    lay(w);
    fullRun = Microseconds([&w] { ASSERT_EQ(w.Run().exitCode, 0); });
    ASSERT_FALSE(HasFatalFailure());
  }
  std::mt19937 random(5);
  int killed = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    World w;
    lay(w);
    World::Tree before = w.Snapshot();
    int delay = std::uniform_int_distribution<int>(0, fullRun * 4 / 5)(random);
    if (w.RunKilledAfter(delay).exitCode == -1) ++killed;
    RunResult undo = w.Uninstall();
    ASSERT_EQ(undo.exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
    if (HasFailure()) break;
  }
  EXPECT_GE(killed, 5) << "too few runs were cut short";
}

// However far a killed uninstall got, the next one ends the job: the tree
// as before the install, no record, exit 0.
TEST(Uninstaller, FinishesWhatAKilledUninstallBegan) {
  auto lay = [](World& w) {
    w.ShipData();
    for (int i = 0; i < 30; ++i)
      w.Put(w.App("Scripts/Extra" + std::to_string(i) + ".jss"),
            std::string(20000, 'a' + i % 26));
    for (int n = kFirstVersion; n <= kLastVersion; ++n) {
      w.Put(w.Jcf(n),
            "[Voice Profiles]\r\nActiveVoiceProfileName=Eloquence"
            "\r\nActive=20\r\n[Options]\r\nRate=40\r\n");
      if (n >= 13)
        w.Put(w.Ini(n), "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n");
      w.Put(w.Enu(n) + "Extra3.jss", "the user's own script");
    }
  };
  // The quickest of a few whole uninstalls, so that a slow one on a busy
  // machine does not put most kills after the end.
  int fullRun = 0;
  for (int round = 0; round < 3; ++round) {
    World w;
    lay(w);
    ASSERT_EQ(w.Run().exitCode, 0);
    int took = Microseconds([&w] { ASSERT_EQ(w.Uninstall().exitCode, 0); });
    ASSERT_FALSE(HasFatalFailure());
    fullRun = round == 0 ? took : std::min(fullRun, took);
  }
  std::mt19937 random(11);
  int killed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    World w;
    lay(w);
    World::Tree before = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0);
    int delay = std::uniform_int_distribution<int>(0, fullRun)(random);
    if (w.UninstallKilledAfter(delay).exitCode == -1) ++killed;
    RunResult undo = w.Uninstall();
    ASSERT_EQ(undo.exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
    if (HasFailure()) break;
  }
  EXPECT_GE(killed, 10) << "too few runs were cut short";
}

// A record folder that is a link to another folder is not the installer's:
// nothing in that folder is removed.
TEST(Uninstaller, RefusesARecordFolderThatIsALink) {
  World w;
  w.ShipData();
  w.Folder(w.Enu(15));
  ASSERT_EQ(w.Run().exitCode, 0);
  std::string record = w.Records() + "JAWS 15";
  std::string elsewhere = w.Base() + "/Documents/";
  w.Put(elsewhere + "record.txt", ReadFile(record + "/record.txt"));
  w.Put(elsewhere + "kept-1", "the user's file");
  std::filesystem::remove_all(record);
  std::filesystem::create_directory_symlink(elsewhere, record);
  EXPECT_EQ(w.Uninstall().exitCode, 2);
  EXPECT_EQ(ReadFile(elsewhere + "kept-1"), "the user's file");
  EXPECT_TRUE(std::filesystem::exists(elsewhere + "record.txt"));
  EXPECT_NE(w.Log().find(kFailed + "use the install record " + record),
            std::string::npos)
      << w.Log();
}

// Every fact is on disk before the change it tells of: no settings file
// and no copy takes its place while a write to the record, or to a copy
// kept with it, is not yet synced, nor while a file made beside the record
// has its name only in a folder not yet synced. Tried on a first install,
// and on a second one that keeps the user's new script and a new section
// text beside records that are there already.
TEST(Installer, SyncsTheRecordBeforeEachChange) {
  World w;
  w.ShipData();
  w.Lay({{"JAWS/12.0/SETTINGS/enu/DEFAULT.JCF", "[Options]\r\nRate=40\r\n"},
         {"JAWS/17.0/SETTINGS/enu/Ombrel.jss", "the user's script"},
         {"JAWS/17.0/SETTINGS/VoiceProfiles.INI", "[Voice Profiles]\r\n"}});
  auto quoted = [](const std::string& line) {
    std::vector<std::string> found;
    for (std::size_t at = line.find('"'); at != std::string::npos;) {
      std::size_t end = line.find('"', at + 1);
      if (end == std::string::npos) break;
      found.push_back(line.substr(at + 1, end - at - 1));
      at = line.find('"', end + 1);
    }
    return found;
  };
  auto checkRun = [&](const char* run) {
    SCOPED_TRACE(run);
    // The names there already, spelled as strace shows them: each byte
    // beyond printable ASCII as a backslash and three octal digits.
    auto traced = [](const std::string& path) {
      std::string spelled;
      for (unsigned char c : path) {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        spelled += c < 0x20 || c >= 0x7f ? octal : std::string(1, c);
      }
      return spelled;
    };
    std::set<std::string> there;
    if (std::filesystem::exists(w.Records()))
      for (const auto& entry :
           std::filesystem::recursive_directory_iterator(w.Records()))
        there.insert(traced(entry.path().string()));
    std::string trace = w.App("trace.txt");
    ASSERT_EQ(w.RunTraced(trace).exitCode, 0) << w.Log();
    std::string text = ReadFile(trace);
    ASSERT_NE(text.find("fsync("), std::string::npos) << text;
    std::set<std::string> unsynced, unsyncedNames;
    int changes = 0, madeBeside = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::size_t open = line.find('<'), close = line.find('>', open);
      std::string path = close == std::string::npos
                             ? ""
                             : line.substr(open + 1, close - open - 1);
      bool done = line.find(" = -1") == std::string::npos;
      bool makes = line.find("O_CREAT") != std::string::npos ||
                   line.find("linkat(") != std::string::npos ||
                   line.find(" link(") != std::string::npos ||
                   line.find("rename") != std::string::npos;
      std::vector<std::string> names = quoted(line);
      // A name made relative to a folder open at a descriptor, which
      // strace shows as "fd<folder>", stands in that folder.
      if (!names.empty() && !names.back().empty() && names.back()[0] != '/') {
        std::size_t end = line.rfind('>', line.rfind('"' + names.back()));
        std::size_t start =
            end == std::string::npos ? end : line.rfind('<', end);
        if (start != std::string::npos && start > open)
          names.back() =
              line.substr(start + 1, end - start - 1) + "/" + names.back();
      }
      if (makes && done && !names.empty() &&
          names.back().find("/Ombrel/JAWS ") != std::string::npos &&
          !there.count(names.back())) {
        there.insert(names.back());
        unsyncedNames.insert(names.back().substr(0, names.back().rfind('/')));
        ++madeBeside;
      }
      if (line.find(" write(") != std::string::npos ||
          line.find(" pwrite64(") != std::string::npos) {
        if (path.find("/Ombrel/JAWS ") != std::string::npos)
          unsynced.insert(path);
      } else if (line.find(" fsync(") != std::string::npos ||
                 line.find(" fdatasync(") != std::string::npos) {
        unsynced.erase(path);
        unsyncedNames.erase(path);
      } else if (line.find("/SETTINGS/") != std::string::npos &&
                 line.find(" = 0") != std::string::npos) {
        ++changes;
        EXPECT_TRUE(unsynced.empty()) << line << "\n" << *unsynced.begin();
        EXPECT_TRUE(unsyncedNames.empty()) << line << "\n"
                                           << *unsyncedNames.begin();
      }
    }
    EXPECT_GE(changes, 3);
    EXPECT_GE(madeBeside, 2);
  };
  checkRun("first install");
  w.Put(w.Enu(17) + "Ombrel.jss", "the user's script, changed again");
  w.Put(w.App("Sapi/MainSection.txt"), "[Ombrel]\r\nVoice=Ombrel 2\r\n");
  checkRun("second install");
}

// A hundred runs, the user editing a copied script before each: the record
// keeps one copy of it, the user's latest, and no line more than after the
// first edit; the uninstaller gives that version back.
TEST(Installer, AHundredRunsWithEditsKeepOneCopyAndABoundedRecord) {
  World w;
  w.ShipData();
  w.Folder(w.Enu(17));
  std::string record = w.Records() + "JAWS 17";
  std::size_t lines = 0;
  for (int run = 1; run <= 100; ++run) {
    if (run > 1) w.Put(w.Enu(17) + "Ombrel.jss", "edit " + std::to_string(run));
    ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
    std::string text = ReadFile(record + "/record.txt");
    std::size_t count = std::count(text.begin(), text.end(), '\n');
    if (run == 2) lines = count;
    if (run > 2) {
      ASSERT_EQ(count, lines) << "run " << run << "\n" << text;
    }
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(record))
    files += entry.path().filename().string().rfind("kept-", 0) == 0;
  EXPECT_EQ(files, 1);
  ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
  EXPECT_EQ(ReadFile(w.Enu(17) + "Ombrel.jss"), "edit 100");
}

// A copy over nothing is not synced: what a power cut leaves of it (no
// bytes, some of them, zeros in place of others) holds nothing of the
// user's. The next install replaces it without keeping it, and the
// uninstaller removes what the cut left of it.
TEST(Installer, TakesWhatACutLeftOfItsOwnCopyForThatCopy) {
  std::string zeros = kJss;
  std::fill(zeros.begin() + 4, zeros.end(), '\0');
  // Straight to the uninstaller, which has no shipped bytes to compare
  // with, only a copy of zeros alone, or of none, goes.
  struct Case {
    std::string torn;
    bool installAgain;
  } cases[] = {
      {"", true},
      {kJss.substr(0, 5), true},
      {zeros, true},
      {"", false},
      {std::string(kJss.size(), '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.torn) +
                 (c.installAgain ? ", installed again" : ", uninstalled"));
    World w;
    w.ShipData();
    w.Folder(w.Enu(17));
    World::Tree before = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
    w.Put(w.Enu(17) + "Ombrel.jss", c.torn);
    if (c.installAgain) {
      ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
      EXPECT_EQ(ReadFile(w.Enu(17) + "Ombrel.jss"), kJss);
      EXPECT_FALSE(std::filesystem::exists(w.Records() + "JAWS 17/kept-1"));
    }
    ASSERT_EQ(w.Uninstall().exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
  }
}

// What a run cut short left beside every file the installer writes goes
// at the next install: beside the settings files, the scripts and the
// profile file alike.
TEST(Installer, SweepsWhatACutRunLeftInEveryFolderItWrites) {
  World w;
  w.ShipData();
  w.Folder(w.Enu(17));
  ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
  std::vector<std::string> stale = {
      w.Settings(17, "VoiceProfiles/.Ombrel.VPF.ombrel-newAb12Cd"),
      w.Enu(17) + ".Ombrel.jss.ombrel-newEf34Gh",
      w.Settings(17, ".VoiceProfiles.INI.ombrel-newIj56Kl")};
  for (const std::string& path : stale) w.Put(path, "half a file");
  ASSERT_EQ(w.Run().exitCode, 0) << w.Log();
  for (const std::string& path : stale)
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// A script copied to a link that leads nowhere is written where the link
// leads, as Windows copies through a link; the uninstaller removes that
// file and leaves the link as the user made it.
TEST(Uninstaller, RemovesWhatACopyMadeThroughALinkAndKeepsTheLink) {
  World w;
  w.ShipData();
  w.Folder(w.Enu(17));
  std::filesystem::create_symlink("../elsewhere.jss", w.Enu(17) + "Ombrel.jss");
  World::Tree before = w.Snapshot();
  ASSERT_EQ(w.Run().exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(w.Enu(17) + "Ombrel.jss"));
  EXPECT_EQ(ReadFile(w.Settings(17, "elsewhere.jss")), kJss);
  RunResult undo = w.Uninstall();
  EXPECT_EQ(undo.exitCode, 0) << w.Log();
  EXPECT_TRUE(std::filesystem::is_symlink(w.Enu(17) + "Ombrel.jss"));
  EXPECT_EQ(std::filesystem::read_symlink(w.Enu(17) + "Ombrel.jss"),
            "../elsewhere.jss");
  EXPECT_FALSE(std::filesystem::exists(w.Settings(17, "elsewhere.jss")));
  ExpectSameTree(w.Snapshot(), before);
}

TEST(InstallerWithoutAppData, SkipsEveryVersionAndSaysWhy) {
  World w;
  w.ShipData();
  RunResult result = w.Run(true);
  EXPECT_EQ(result.exitCode, 2);
  ExpectedLog log(w);
  log.Fail("find the application-data folder")
      .Banners(kFirstVersion, kLastVersion)
      .End();
  ExpectLog(w, log);
}

// A user who never ran the screen reader has no configuration folder: there
// is nothing to change and nothing to guard, and none is made.
TEST(InstallerWithoutConfigFolder, SaysEveryVersionIsAbsent) {
  World w;
  w.ShipData();
  std::filesystem::remove_all(w.runner().SettingsBase());
  RunResult result = w.Run();
  EXPECT_EQ(result.exitCode, 0);
  ExpectedLog log(w);
  log.Banners(kFirstVersion, kLastVersion).End();
  ExpectLog(w, log);
  EXPECT_FALSE(std::filesystem::exists(w.runner().SettingsBase()));
  std::filesystem::create_directories(w.runner().SettingsBase());
}

}  // namespace
