#include "tools/tools.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/temp_dir.h"

namespace {

TEST(AppDir, IsTheFolderOfThisProgram) {
  std::string dir = AppDir();
  ASSERT_GE(dir.size(), 2u);
  EXPECT_EQ(dir.back(), '/');
  EXPECT_NE(dir[dir.size() - 2], '/');
  EXPECT_TRUE(std::filesystem::exists(dir + "unit_tests"));
}

TEST(IniReadString, MissingFileGivesTheDefaultAndStaysMissing) {
  TempDir dir;
  std::string file = dir.path() + "VoiceProfiles.INI";
  EXPECT_EQ(IniReadString(file, "Voice Profiles", "VoiceProfile20", "none"),
            "none");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(IniWriteString, CreatesTheFileAndKeepsOneKey) {
  TempDir dir;
  std::string file = dir.path() + "VoiceProfiles.INI";
  IniWriteString(file, "Voice Profiles", "VoiceProfile20", "Ombrel");
  EXPECT_EQ(ReadFile(file), "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n");
  IniWriteString(file, "Voice Profiles", "VoiceProfile20", "Other");
  EXPECT_EQ(ReadFile(file), "[Voice Profiles]\r\nVoiceProfile20=Other\r\n");
  EXPECT_EQ(IniReadString(file, "voice profiles", "voiceprofile20", ""),
            "Other");
  EXPECT_EQ(IniReadString(file, "Voice Profiles", "VoiceProfile21", "-"), "-");
}

TEST(IniWriteString, FailureRaisesWithTheFilesPath) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  std::filesystem::create_directory(file);
  try {
    IniWriteString(file, "Voice Profiles", "Active", "20");
    FAIL() << "no error raised";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + file);
  }
}

}  // namespace
