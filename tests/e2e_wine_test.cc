// End-to-end cases for the Windows program alone, under Wine: files held
// by another program without sharing, as a virus scanner, an indexer or the
// screen reader holds them, and the kept uninstaller started through a path
// spelled otherwise. OMBREL_HOLDER names the helper that holds a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/e2e_world.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Holds a file, a local path, without sharing it: until Release, or, given
// a file `start`, for `milliseconds` once that file exists.
class Holder {
 public:
  Holder(const World& w, const std::string& file, const std::string& start = "",
         int milliseconds = 0)
      : w_(w), ready_(w.App("held")) {
    const char* holder = std::getenv("OMBREL_HOLDER");
    if (!holder) throw std::runtime_error("OMBREL_HOLDER is not set");
    std::string exe = w.App("file_holder.exe");
    fs::copy_file(holder, exe, fs::copy_options::overwrite_existing);
    fs::remove(ready_);
    fs::remove(ready_ + ".release");
    std::vector<std::string> args = {w.Prog(file), w.Prog(ready_)};
    if (!start.empty()) {
      args.push_back(w.Prog(start));
      args.push_back(std::to_string(milliseconds));
    }
    pid_ = w.runner().StartHelper(exe, args);
    for (int i = 0; i < 3000 && !fs::exists(ready_); ++i) usleep(10000);
    if (!fs::exists(ready_))
      throw std::runtime_error("the holder did not take " + file);
  }
  ~Holder() { Release(); }

  // Lets go, and waits until the holder has ended.
  void Release() {
    if (pid_ < 0) return;
    WriteFile(ready_ + ".release", "");
    w_.runner().WaitFor(pid_);
    pid_ = -1;
  }

 private:
  const World& w_;
  std::string ready_;
  pid_t pid_ = -1;
};

// Whether the log has a failed line that names `file`, a local path.
bool FailedOn(const World& w, const std::string& file) {
  std::string log = w.Log(), line = kFailed;
  std::string named = w.Prog(file);
  for (std::size_t pos = log.find(line); pos != std::string::npos;
       pos = log.find(line, pos + 1)) {
    std::size_t end = log.find("\r\n", pos);
    if (log.substr(pos, end - pos).find(named) != std::string::npos)
      return true;
  }
  return false;
}

// A user with version 17 and settings, a script and a profile file of the
// user's own there.
void LayUser(World& w) {
  w.ShipData();
  w.Put(
      w.Jcf(17),
      "[Voice Profiles]\r\nActiveVoiceProfileName=Eloquence\r\nActive=20\r\n");
  w.Put(w.Ini(17), "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n");
  w.Put(w.Enu(17) + "Ombrel.jss", "an older script");
  w.Put(w.Vpf(17), "an older profile");
}

struct HeldFile {
  const char* name;
  std::function<std::string(const World&)> file;
};

const HeldFile kHeldFiles[] = {
    {"DefaultJcf", [](const World& w) { return w.Jcf(17); }},
    {"VoiceProfilesIni", [](const World& w) { return w.Ini(17); }},
    {"Script", [](const World& w) { return w.Enu(17) + "Ombrel.jss"; }},
    {"ProfileFile", [](const World& w) { return w.Vpf(17); }},
    {"Record",
     [](const World& w) { return w.Records() + "JAWS 17/record.txt"; }},
};

// A run while a file is held fails and says which; once the holder has let
// go, the next run does its job, and the uninstaller gives everything back.
TEST(HeldFiles, DuringAnInstallFailTheRunAndLoseNothing) {
  for (const HeldFile& held : kHeldFiles) {
    SCOPED_TRACE(held.name);
    World w;
    LayUser(w);
    World::Tree before = w.Snapshot();
    // The record is held by a second install.
    if (std::string(held.name) == "Record") {
      ASSERT_EQ(w.Run().exitCode, 0);
    }
    {
      Holder holder(w, held.file(w));
      EXPECT_EQ(w.Run().exitCode, 2);
      EXPECT_TRUE(FailedOn(w, held.file(w))) << w.Log();
    }
    EXPECT_EQ(w.Run().exitCode, 0) << w.Log();
    RunResult undo = w.Uninstall();
    EXPECT_EQ(undo.exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
  }
}

TEST(HeldFiles, DuringAnUninstallFailItAndKeepTheRecord) {
  for (const HeldFile& held : kHeldFiles) {
    SCOPED_TRACE(held.name);
    World w;
    LayUser(w);
    World::Tree before = w.Snapshot();
    ASSERT_EQ(w.Run().exitCode, 0);
    {
      Holder holder(w, held.file(w));
      EXPECT_EQ(w.Uninstall().exitCode, 2);
      EXPECT_TRUE(FailedOn(w, held.file(w))) << w.Log();
      EXPECT_TRUE(fs::exists(w.Records() + "JAWS 17/record.txt"));
    }
    RunResult undo = w.Uninstall();
    EXPECT_EQ(undo.exitCode, 0) << w.Log();
    ExpectSameTree(w.Snapshot(), before);
  }
}

// A scanner lets go within a second: the run waits for it and goes on.
TEST(HeldFiles, ForASecondDoNotFailTheRun) {
  World w;
  LayUser(w);
  World::Tree before = w.Snapshot();
  for (bool install : {true, false}) {
    SCOPED_TRACE(install ? "install" : "uninstall");
    fs::remove(w.App("Log.txt"));
    Holder holder(w, w.Jcf(17), w.App("Log.txt"), 1000);
    RunResult result = install ? w.Run() : w.Uninstall();
    EXPECT_EQ(result.exitCode, 0) << w.Log();
  }
  ExpectSameTree(w.Snapshot(), before);
}

// Started from Settings, Apps through a path in other letters' case, the
// kept uninstaller still knows itself, and removes itself and its log.
TEST(KeptUninstaller, KnowsItselfWhateverTheCaseOfItsPath) {
  World w;
  LayUser(w);
  World::Tree before = w.Snapshot();
  ASSERT_EQ(w.Run().exitCode, 0);
  std::string kept = w.Records() + w.UninstallerName();
  std::string spelled = w.Prog(kept);
  std::size_t at = spelled.rfind("\\Ombrel\\");
  ASSERT_NE(at, std::string::npos) << spelled;
  spelled = spelled.substr(0, at) + "\\oMBREL\\OMBREL-UNINSTALL.EXE";
  RunResult undo = w.runner().RunAt(kept, spelled);
  EXPECT_EQ(undo.exitCode, 0) << ReadFile(w.Records() + "Log.txt");
  EXPECT_TRUE(w.UninstallEntry().empty());
  EXPECT_FALSE(fs::exists(w.Records()));
  ExpectSameTree(w.Snapshot(), before);
}

}  // namespace
