// End-to-end cases for the native program alone. Wine always gives an
// application-data folder. And kills at random points try the native
// layer's writes, each whole or not at all, where the Windows profile
// functions, and Wine's, rewrite a settings file in place, so that a kill
// can cut it there as it can on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "tests/e2e_world.h"

namespace {

using namespace e2e;

TEST(Uninstaller, GivesBackWhatAKilledInstallChanged) {
  std::string options;
  for (int i = 0; options.size() < 30000; ++i)
    options += "[Options" + std::to_string(i) + "]\r\nRate=40\r\n";
  auto lay = [&options](World& w) {
    w.ShipData();
    for (int i = 0; i < 20; ++i)
      w.Put(w.App("Scripts/Extra" + std::to_string(i) + ".jss"),
            std::string(20000, 'a' + i));
    for (int n = 9; n <= 17; ++n) {
      w.Put(w.Jcf(n), options);
      if (n >= 13) w.Put(w.Ini(n), options);
      w.Put(w.Enu(n) + "Extra3.jss", "the user's own script");
    }
  };
  int fullRun;
  {
    World w;
    lay(w);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(w.Run().exitCode, 0);
    fullRun =
        static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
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
  log.Fail("find the application-data folder").Banners(9, 17).End();
  ExpectLog(w, log);
}

}  // namespace
