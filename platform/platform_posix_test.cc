#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/platform.h"
#include "tests/temp_dir.h"

namespace {

constexpr int kCsidlAppData = 0x1A;
constexpr int kCsidlPersonal = 0x05;

// Sets or clears an environment variable for one test, and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_.empty())
      unsetenv(name_);
    else
      setenv(name_, old_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string old_;
};

TEST(FolderPath, AppDataIsTheConfigurationFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/x/config", "/home/u", "/x/config"},
      {"/x/config/", "/home/u", "/x/config"},
      {"relative", "/home/u", "/home/u/.config"},
      {nullptr, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::FolderPath(kCsidlAppData), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  EXPECT_EQ(platform::FolderPath(kCsidlPersonal), "");
}

TEST(OrdinaryFiles, GivesRegularVisibleFilesInNtfsOrder) {
  TempDir dir;
  for (const char* name : {"b.jss", "A.jsb", "a_1.jss", "C.JKM", "Z.txt"})
    WriteFile(dir.path() + name, "x");
  WriteFile(dir.path() + ".hidden", "x");
  std::filesystem::create_directory(dir.path() + "folder");
  std::filesystem::create_directory_symlink(dir.path() + "folder",
                                            dir.path() + "link");
  std::vector<std::string> expected = {"A.jsb", "a_1.jss", "b.jss", "C.JKM",
                                       "Z.txt"};
  EXPECT_EQ(platform::OrdinaryFiles(dir.path()), expected);
  EXPECT_TRUE(platform::OrdinaryFiles(dir.path() + "missing/").empty());
}

TEST(CopyFileReplacing, ReplacesAndReportsFailures) {
  TempDir dir;
  WriteFile(dir.path() + "from", "new bytes");
  WriteFile(dir.path() + "to", "old");
  std::string reason;
  ASSERT_TRUE(platform::CopyFileReplacing(dir.path() + "from",
                                          dir.path() + "to", &reason));
  EXPECT_EQ(ReadFile(dir.path() + "to"), "new bytes");

  EXPECT_FALSE(platform::CopyFileReplacing(dir.path() + "missing",
                                           dir.path() + "to2", &reason));
  EXPECT_FALSE(reason.empty());
  std::filesystem::create_directory(dir.path() + "folder");
  reason.clear();
  EXPECT_FALSE(platform::CopyFileReplacing(dir.path() + "from",
                                           dir.path() + "folder", &reason));
  EXPECT_FALSE(reason.empty());
  // A failed copy leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
}

TEST(SetProfileString, KeepsPermissionsAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  WriteFile(file, "[Options]\r\nx=1\r\n");
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(
      platform::SetProfileString(file, "Voice Profiles", "Active", "20"));
  EXPECT_EQ(ReadFile(file),
            "[Options]\r\nx=1\r\n[Voice Profiles]\r\nActive=20\r\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SetProfileString, MarkedFilesKeepTheirMarkEncodingAndCharacters) {
  struct Case {
    const char* name;
    std::string before;  // [A] k=<e acute><capital omega>
    std::string after;   // then j=<e acute> added
  } cases[] = {
      {"Utf8", "\xef\xbb\xbf[A]\r\nk=\xc3\xa9\xce\xa9\r\n",
       "\xef\xbb\xbf[A]\r\nk=\xc3\xa9\xce\xa9\r\nj=\xc3\xa9\r\n"},
      {"Utf16Le",
       std::string("\xff\xfe[\0A\0]\0\r\0\n\0k\0=\0\xe9\0\xa9\x03\r\0\n\0", 24),
       std::string("\xff\xfe[\0A\0]\0\r\0\n\0k\0=\0\xe9\0\xa9\x03\r\0\n\0"
                   "j\0=\0\xe9\0\r\0\n\0",
                   34)},
      {"Utf16Be",
       std::string("\xfe\xff\0[\0A\0]\0\r\0\n\0k\0=\0\xe9\x03\xa9\0\r\0\n", 24),
       std::string("\xfe\xff\0[\0A\0]\0\r\0\n\0k\0=\0\xe9\x03\xa9\0\r\0\n"
                   "\0j\0=\0\xe9\0\r\0\n",
                   34)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.path() + "VoiceProfiles.INI";
    WriteFile(file, c.before);
    EXPECT_EQ(platform::ProfileString(file, "A", "k", "-"), "\xe9?") << c.name;
    ASSERT_TRUE(platform::SetProfileString(file, "A", "j", "\xe9")) << c.name;
    EXPECT_EQ(ReadFile(file), c.after) << c.name;
    EXPECT_EQ(platform::ProfileString(file, "A", "j", "-"), "\xe9") << c.name;
  }
}

TEST(SetProfileString, FailsWhereNoFileCanBe) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "DEFAULT.JCF");
  EXPECT_FALSE(
      platform::SetProfileString(dir.path() + "DEFAULT.JCF", "A", "k", "v"));
  EXPECT_FALSE(
      platform::SetProfileString(dir.path() + "no/such/file", "A", "k", "v"));
}

}  // namespace
