#include "platform/platform_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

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

namespace {

std::size_t Entries(const std::string& folder) {
  return std::distance(std::filesystem::directory_iterator(folder),
                       std::filesystem::directory_iterator());
}

// A settings file large enough that writing it takes a while.
std::string BigSettings(const std::string& active) {
  std::string text = "[Options]\r\n";
  for (int i = 0; text.size() < (1 << 20); ++i)
    text += "Option" + std::to_string(i) + "=some value\r\n";
  return text + "[Voice Profiles]\r\nActive=" + active + "\r\n";
}

TEST(SetProfileString, AFailedWriteLeavesTheFileWhole) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  WriteFile(file, "[Voice Profiles]\r\nActive=20\r\n");
  std::filesystem::create_directory(platform::TempPathFor(file));
  EXPECT_FALSE(
      platform::SetProfileString(file, "Voice Profiles", "Active", "21"));
  EXPECT_EQ(ReadFile(file), "[Voice Profiles]\r\nActive=20\r\n");
  EXPECT_EQ(Entries(dir.path()), 2u);
}

TEST(SetProfileString, AWriteThatFindsTheDiskFullLeavesTheFileWhole) {
  TempDir dir;
  std::string small = dir.path() + "small";
  std::filesystem::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "a small file system needs the right to mount one";
  std::string file = small + "/DEFAULT.JCF";
  std::string before =
      "[Voice Profiles]\r\nActive=20\r\n" + std::string(40000, ';') + "\r\n";
  WriteFile(file, before);
  bool written =
      platform::SetProfileString(file, "Voice Profiles", "Active", "21");
  std::string after = ReadFile(file);
  std::size_t entries = Entries(small);
  umount(small.c_str());
  EXPECT_FALSE(written);
  EXPECT_EQ(after, before);
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST(SetProfileString, AKilledWriterLeavesTheOldFileOrTheNewOne) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  const std::string before = BigSettings("20"), after = BigSettings("21");
  std::mt19937 random(7);
  int cut = 0;
  for (int i = 0; i < 60; ++i) {
    WriteFile(file, before);
    pid_t writer = fork();
    if (writer == 0)
      _exit(platform::SetProfileString(file, "Voice Profiles", "Active", "21")
                ? 0
                : 1);
    usleep(std::uniform_int_distribution<int>(0, 4000)(random));
    kill(writer, SIGKILL);
    int status;
    waitpid(writer, &status, 0);
    if (WIFSIGNALED(status)) ++cut;
    std::string now = ReadFile(file);
    ASSERT_TRUE(now == before || now == after)
        << "round " << i << ": the file holds " << now.size() << " bytes";
  }
  EXPECT_GT(cut, 0) << "no writer was cut short";
}

}  // namespace

namespace {

std::string Bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The kernel's copy, or the fixed buffer where the kernel gives up: every
// byte arrives, with the source's permissions, into a new file or over an
// old one, from a file larger than the buffer or one whose size the system
// does not tell.
TEST(CopyFileReplacing, CopiesEveryByteIntoANewFileOrOverAnOldOne) {
  TempDir dir;
  std::string from = dir.path() + "from";
  const std::string bytes = Bytes((1 << 20) + 123, 1);
  WriteFile(from, bytes);
  chmod(from.c_str(), 0640);
  WriteFile(dir.path() + "old", "old bytes");
  std::string reason;
  for (const char* to : {"new", "old"}) {
    std::string path = dir.path() + to;
    ASSERT_TRUE(platform::CopyFileReplacing(from, path, &reason)) << reason;
    EXPECT_TRUE(ReadFile(path) == bytes) << to;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << to;
  }
  ASSERT_TRUE(platform::CopyFileReplacing("/proc/version",
                                          dir.path() + "version", &reason))
      << reason;
  EXPECT_FALSE(ReadFile(dir.path() + "version").empty());
  EXPECT_EQ(ReadFile(dir.path() + "version"), ReadFile("/proc/version"));
  EXPECT_EQ(Entries(dir.path()), 4u) << "a temporary file was left behind";
}

TEST(CopyFileReplacing, ACopyThatFindsTheDiskFullLeavesNoPartOfIt) {
  TempDir dir;
  std::string from = dir.path() + "from";
  WriteFile(from, Bytes(100000, 2));
  std::string small = dir.path() + "small";
  std::filesystem::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "a small file system needs the right to mount one";
  WriteFile(small + "/old", "old bytes");
  std::string reason, reasonOld;
  bool copiedNew = platform::CopyFileReplacing(from, small + "/new", &reason);
  bool copiedOld =
      platform::CopyFileReplacing(from, small + "/old", &reasonOld);
  std::string old = ReadFile(small + "/old");
  std::size_t entries = Entries(small);
  umount(small.c_str());
  EXPECT_FALSE(copiedNew);
  EXPECT_EQ(reason, std::strerror(ENOSPC));
  EXPECT_FALSE(copiedOld);
  EXPECT_EQ(old, "old bytes");
  EXPECT_EQ(entries, 1u) << "a partial copy was left behind";
}

// Reads of one file come from the cache until the file changes; whatever
// way it changed, the next read sees the change.
TEST(ProfileString, ARepeatedReadSeesEveryChangeOfTheFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> change;
    const char* a;  // then [A] k
    const char* b;  // and [B] k
  } cases[] = {
      {"rewritten in place, longer",
       [](const std::string& file) { WriteFile(file, "[A]\r\nk=22\r\n"); },
       "22", "-"},
      {"rewritten in place, same size, new time",
       [](const std::string& file) {
         WriteFile(file, "[A]\r\nk=3\r\n");
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         utimensat(AT_FDCWD, file.c_str(), times, 0);
       },
       "3", "-"},
      {"replaced by another file of the same size",
       [](const std::string& file) {
         WriteFile(file + ".other", "[A]\r\nk=4\r\n");
         std::filesystem::rename(file + ".other", file);
       },
       "4", "-"},
      {"appended to",
       [](const std::string& file) {
         std::FILE* f = std::fopen(file.c_str(), "ab");
         std::fputs("[B]\r\nk=5\r\n", f);
         std::fclose(f);
       },
       "1", "5"},
      {"set by a write",
       [](const std::string& file) {
         platform::SetProfileString(file, "A", "k", "6");
       },
       "6", "-"},
      {"removed",
       [](const std::string& file) { std::filesystem::remove(file); }, "-",
       "-"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.path() + "VoiceProfiles.INI";
    WriteFile(file, "[A]\r\nk=1\r\n");
    ASSERT_EQ(platform::ProfileString(file, "A", "k", "-"), "1") << c.name;
    ASSERT_EQ(platform::ProfileString(file, "B", "k", "-"), "-") << c.name;
    c.change(file);
    EXPECT_EQ(platform::ProfileString(file, "A", "k", "-"), c.a) << c.name;
    EXPECT_EQ(platform::ProfileString(file, "B", "k", "-"), c.b) << c.name;
  }
}

}  // namespace
