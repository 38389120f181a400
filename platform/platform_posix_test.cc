/*
 * Exercises the platform services on a real file system: name and path matching, listing, copying,
 * settings reads and writes, appends and log files. Most tests build files in a TempDir, call a
 * service, then compare the bytes, modes, link state and number of entries it leaves. Tables of
 * cases carry a change or a write as a function, so that one body can prime a service, disturb the
 * folder and look again. Work that could hang, drop rights, hit a limit or be killed runs in a
 * forked child, which reports through its exit status. Two tests mount a small tmpfs and therefore
 * need the right to mount.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/posix/posix.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "tests/temp_dir.h"

namespace {

// The shell's CSIDL numbers by which FolderPath is asked for a folder; on this backend the first
// leads to the configuration folder and the second to an empty string.
constexpr int kCsidlAppData = 0x1A;
constexpr int kCsidlPersonal = 0x05;

// Sets or clears an environment variable for one test, and restores it.
class ScopedEnv {
 public:
  // The old value is copied into a string before anything is set, as setenv may overwrite or move
  // what getenv points to. A null `value` unsets the variable, which differs from setting it to an
  // empty one.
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
  // Held as a bare pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty where the variable was not set, and the destructor unsets it then.
  std::string old_;
};

// A byte beyond ASCII is seen wherever it stands, in the words taken eight
// bytes at a time and in the bytes after them.
TEST(IsAscii, SeesAByteBeyondAsciiAnywhere) {
  // Sizes up to 19 give two whole words of eight bytes and three bytes after them, as well as
  // texts too short for a single word. Size 0 checks that an empty text counts as ASCII.
  for (std::size_t size = 0; size <= 19; ++size) {
    std::string text(size, 'a');
    EXPECT_TRUE(platform::IsAscii(text)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      // The lowest and the highest byte with the top bit set: a test of that bit catches both,
      // while a comparison with the wrong sign or bound would miss one of them.
      for (char beyond : {'\x80', '\xff'}) {
        std::string with = text;
        with[at] = beyond;
        EXPECT_FALSE(platform::IsAscii(with)) << size << " " << at;
      }
    }
  }
}

// Only the letters a to z are matched without their case, as Windows and
// the screen reader's settings match names.
TEST(SameName, SetsAsideTheCaseOfAToZAlone) {
  // "[" and "{" differ by the bit 0x20 alone, just as "A" and "a" do, and so do the last bytes of
  // the two accented letters, 0xA9 and 0x89. A match that merely set that bit would take both
  // pairs for equal; these rows demand that it does not.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"DEFAULT.JCF", "default.jcf", true},
      {"Voice Profiles", "voice profiles", true},
      {"Ombrel", "Ombrel ", false},
      {"[", "{", false},
      {"\xc3\xa9", "\xc3\x89", false},
      {"", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::SameName(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(FolderOf, EndsWithExactlyOneSeparator) {
  // The rows cover a root, whose separator must stay ("C:\setup.exe" gives "C:\"), and a doubled
  // separator, which must shrink to one. The separator is passed in, so Windows paths can be
  // checked here too.
  struct Case {
    const char* path;
    char separator;
    const char* folder;
  } cases[] = {
      {"C:\\setup.exe", '\\', "C:\\"},
      {"C:\\Downloads\\ombrel-setup.exe", '\\', "C:\\Downloads\\"},
      {"C:\\Downloads\\\\ombrel-setup.exe", '\\', "C:\\Downloads\\"},
      {"\\\\server\\share\\setup.exe", '\\', "\\\\server\\share\\"},
      {"/home/u/ombrel-setup", '/', "/home/u/"},
      {"/ombrel-setup", '/', "/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::FolderOf(c.path, c.separator), c.folder) << c.path;
}

TEST(FolderPath, AppDataIsTheConfigurationFolder) {
  // XDG_CONFIG_HOME counts if it is an absolute path, and then loses a final slash. Relative,
  // empty or unset, it gives way to ".config" under HOME; where HOME is unset or relative as well,
  // the answer is empty rather than a path that depends on the working directory.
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
    // Both guards live for one round of the loop, so each case starts from the environment the
    // test was run with.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::FolderPath(kCsidlAppData), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  EXPECT_EQ(platform::FolderPath(kCsidlPersonal), "");
}

// Gives a file Windows' attributes as the backend reads them.
void SetDosAttributes(const std::string& path, const char* value) {
  // The value is stored without its terminating zero, so "0x2" takes three bytes. The assertion
  // leaves this helper alone, not the calling test, and it fails on a file system that has no user
  // attributes.
  ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", value, strlen(value), 0),
            0)
      << path;
}

TEST(OrdinaryFiles, GivesRegularFilesWithoutHiddenOrSystemInNtfsOrder) {
  TempDir dir;
  for (const char* name :
       {"b.jss", "A.jsb", "a_1.jss", "C.JKM", "Z.txt", ".dot", "archived"})
    WriteFile(dir.path() + name, "x");
  for (const char* name : {"hidden", "system", "both"})
    WriteFile(dir.path() + name, "x");
  // The values are Windows' attribute bits written as hexadecimal text: 0x2 is hidden, 0x4 system
  // and 0x20 archive. 0x26 is thus all three together, while 0x20 by itself must not keep a file
  // out of the list.
  SetDosAttributes(dir.path() + "hidden", "0x2");
  SetDosAttributes(dir.path() + "system", "0x4");
  SetDosAttributes(dir.path() + "both", "0x26");
  SetDosAttributes(dir.path() + "archived", "0x20");
  std::filesystem::create_directory(dir.path() + "folder");
  // A link that leads to a folder must be left out like the folder itself, so what counts is the
  // thing the link names.
  std::filesystem::create_directory_symlink(dir.path() + "folder",
                                            dir.path() + "link");
  // The order compares names in upper case. "archived" comes before "a_1.jss" because R (0x52) is
  // below the underscore (0x5F); compared in lower case, r (0x72) would be above it and the two
  // would change places.
  std::vector<std::string> expected = {".dot",  "A.jsb", "archived", "a_1.jss",
                                       "b.jss", "C.JKM", "Z.txt"};
  std::vector<std::string> names;
  std::string reason;
  EXPECT_TRUE(platform::OrdinaryFiles(dir.path(), &names, &reason));
  EXPECT_EQ(names, expected);
  // `names` still holds the seven names of the first call here. A failed call has to empty it, or
  // a caller would go on with the files of another folder.
  EXPECT_FALSE(
      platform::OrdinaryFiles(dir.path() + "missing/", &names, &reason));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(reason, std::strerror(ENOENT));
}

TEST(CopyFileReplacing, ReplacesAndReportsFailures) {
  TempDir dir;
  WriteFile(dir.path() + "from", "new bytes");
  WriteFile(dir.path() + "to", "old");
  std::string reason;
  ASSERT_TRUE(platform::CopyFileReplacing(dir.path() + "from",
                                          dir.path() + "to", &reason));
  EXPECT_EQ(ReadFile(dir.path() + "to"), "new bytes");

  // The source is missing here, and the destination is a folder in the next attempt: one failure
  // comes before there are bytes to write, the other at the place they should go to. Neither may
  // leave anything behind.
  EXPECT_FALSE(platform::CopyFileReplacing(dir.path() + "missing",
                                           dir.path() + "to2", &reason));
  EXPECT_FALSE(reason.empty());
  std::filesystem::create_directory(dir.path() + "folder");
  // Cleared, as the reason of the failure before would otherwise satisfy the check below.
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
  // A mode that a newly made file would hardly have by chance, so that finding it again after the
  // write shows that the mode was carried over.
  chmod(file.c_str(), 0640);
  std::string reason;
  ASSERT_TRUE(platform::SetProfileString(file, "Voice Profiles", "Active", "20",
                                         &reason));
  // The section did not exist, so it is added after the last line, with the key below it, and the
  // lines before keep their bytes.
  EXPECT_EQ(ReadFile(file),
            "[Options]\r\nx=1\r\n[Voice Profiles]\r\nActive=20\r\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Only FF FE makes a file Unicode; after any other mark the bytes are the
// first line's, in the code page.
TEST(SetProfileString, OnlyTheLittleEndianMarkMakesAFileUnicode) {
  // The strings with zero bytes are given with their length, since a plain literal would end at
  // the first zero. For the first row that is 2 bytes of mark, 10 for "[A]" and its break and 12
  // for the line of k, 24 in all; the line of j adds 10 more.
  struct Case {
    const char* name;
    std::string before;  // [A] k=<e acute><capital omega>
    const char* k;       // k as read
    std::string after;   // then j=<e acute> set
  } cases[] = {
      {"Utf16Le",
       std::string("\xff\xfe[\0A\0]\0\r\0\n\0k\0=\0\xe9\0\xa9\x03\r\0\n\0", 24),
       "\xe9?",
       std::string("\xff\xfe[\0A\0]\0\r\0\n\0k\0=\0\xe9\0\xa9\x03\r\0\n\0"
                   "j\0=\0\xe9\0\r\0\n\0",
                   34)},
      {"Utf8", "\xef\xbb\xbf[A]\r\nk=\xc3\xa9\xce\xa9\r\n", "-",
       "\xef\xbb\xbf[A]\r\nk=\xc3\xa9\xce\xa9\r\n[A]\r\nj=\xe9\r\n"},
      {"Utf8AfterAComment", "\xef\xbb\xbf;\r\n[A]\r\nk=\xc3\xa9\xce\xa9\r\n",
       "\xc3\xa9\xce\xa9",
       "\xef\xbb\xbf;\r\n[A]\r\nk=\xc3\xa9\xce\xa9\r\nj=\xe9\r\n"},
      {"Utf16Be",
       std::string("\xfe\xff\0[\0A\0]\0\r\0\n\0k\0=\0\xe9\x03\xa9\0\r\0\n", 24),
       "-",
       std::string("\xfe\xff\0[\0A\0]\0\r\0\n\0k\0=\0\xe9\x03\xa9\0\r\0\n"
                   "[A]\rj=\xe9\r",
                   32)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.path() + "VoiceProfiles.INI";
    WriteFile(file, c.before);
    // Behind a UTF-8 mark the first line does not start with "[", so section A is not found and
    // the default "-" comes back. With a comment on that first line, the mark spoils nothing and k
    // is read byte for byte. In the Unicode file, the omega has no place in the code page and is
    // read as "?".
    EXPECT_EQ(platform::ProfileString(file, "A", "k", "-"), c.k) << c.name;
    std::string reason;
    // Follows from the same reading: where [A] was not recognised, a second [A] is added at the
    // end to hold j; where it was, j goes below k. The byte 0xE9 is written as it is into the code
    // page files and as the unit E9 00 into the little-endian one.
    ASSERT_TRUE(platform::SetProfileString(file, "A", "j", "\xe9", &reason))
        << c.name;
    EXPECT_EQ(ReadFile(file), c.after) << c.name;
    EXPECT_EQ(platform::ProfileString(file, "A", "j", "-"), "\xe9") << c.name;
  }
}

// The writes that fail give the system's reason, as every service does.
TEST(SetProfileString, FailsWhereNoFileCanBeWithTheSystemsReason) {
  TempDir dir;
  // A folder under the file's own name gives EISDIR; a folder missing on the way gives ENOENT,
  // which also shows that a settings write does not make folders.
  std::filesystem::create_directory(dir.path() + "DEFAULT.JCF");
  std::string reason;
  EXPECT_FALSE(platform::SetProfileString(dir.path() + "DEFAULT.JCF", "A", "k",
                                          "v", &reason));
  EXPECT_EQ(reason, std::strerror(EISDIR));
  EXPECT_FALSE(platform::SetProfileString(dir.path() + "no/such/file", "A", "k",
                                          "v", &reason));
  EXPECT_EQ(reason, std::strerror(ENOENT));
  // Deleting a key is a write too and has to give the same reason for the same obstacle.
  EXPECT_FALSE(platform::DeleteProfileKey(dir.path() + "DEFAULT.JCF", "A", "k",
                                          &reason));
  EXPECT_EQ(reason, std::strerror(EISDIR));
}

}  // namespace

namespace {

// A file system of 64 KB at the new folder `folder`, for the caller to
// unmount; false where the tests may not mount one.
bool MountSmall(const std::string& folder) {
  // Made before the mount is tried, so the folder stays where the mount is refused. A caller that
  // gets true must unmount before its TempDir goes.
  std::filesystem::create_directory(folder);
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// Shown by the assertions on MountSmall: without the right to mount, those tests fail instead of
// passing unnoticed.
const char kMountNeedsRoot[] =
    "a small file system needs the right to mount one: run the tests as root";

// Counts names that start with a dot as well, which is what lets the tests notice a leftover
// temporary file, as those are hidden. "." and ".." are not counted, and neither is anything
// deeper down.
std::size_t Entries(const std::string& folder) {
  return std::distance(std::filesystem::directory_iterator(folder),
                       std::filesystem::directory_iterator());
}

// A settings file large enough that writing it takes a while.
std::string BigSettings(const std::string& active) {
  std::string text = "[Options]\r\n";
  // Stops at the first size of 1 MiB or more. Every option has a name of its own, and texts for
  // "20" and "21" have the same length and differ in one byte near the end, so a mixture of old
  // and new shows up only by comparing the whole.
  for (int i = 0; text.size() < (1 << 20); ++i)
    text += "Option" + std::to_string(i) + "=some value\r\n";
  return text + "[Voice Profiles]\r\nActive=" + active + "\r\n";
}

// The write fails as on a full disk, as files may not grow beyond a few
// bytes in the writing process.
TEST(SetProfileString, AFailedWriteLeavesTheFileWhole) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  WriteFile(file, "[Voice Profiles]\r\nActive=20\r\n");
  // The limit and the ignored signal would stay with the process, and an ordinary user cannot
  // raise a hard limit again, so they are set in a child and end with it.
  pid_t writer = fork();
  if (writer == 0) {
    // 16 bytes are fewer than the 29 of the new content, so the write breaks off partway instead
    // of failing at once.
    struct rlimit limit = {16, 16};
    // Going over the limit raises SIGXFSZ, which would kill the child. Ignored, it lets the write
    // fail with an error that the service has to deal with.
    signal(SIGXFSZ, SIG_IGN);
    std::string reason;
    bool failed = setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                  !platform::SetProfileString(file, "Voice Profiles", "Active",
                                              "21", &reason);
    // _exit skips the exit handlers and buffered output inherited from the test process. The
    // status is 0 only if the limit was set and the service reported failure.
    _exit(failed ? 0 : 1);
  }
  int status;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(file), "[Voice Profiles]\r\nActive=20\r\n");
  EXPECT_EQ(Entries(dir.path()), 1u) << "a temporary file was left behind";
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Runs `job` as an ordinary user, for whom permissions count: as the user
// 65534, over `tree` handed to that user, when the tests run as root.
bool AsOrdinaryUser(const std::string& tree, const std::function<bool()>& job) {
  // Without root the job runs in this very process. As root it runs in a child, so whatever it
  // changes in captured variables is lost to the caller: a job must tell its result by its return
  // value or in files.
  if (geteuid() != 0) return job();
  // lchown changes a link itself and not what it names, which may lie outside the tree.
  for (const auto& entry : fs::recursive_directory_iterator(tree))
    if (lchown(entry.path().c_str(), 65534, 65534) != 0) return false;
  // The walk gives what is inside `tree` but not `tree` itself, and that folder must belong to the
  // user too if files are to be made or renamed there.
  if (lchown(tree.c_str(), 65534, 65534) != 0) return false;
  pid_t child = fork();
  if (child == 0) {
    // Groups go first and the user last: once the user id is given up, the process no longer has
    // the right to change its groups. All three user ids are set so that none is left to return to
    // root with, which is why this needs a process of its own.
    bool ok = setgroups(0, nullptr) == 0 &&
              setresgid(65534, 65534, 65534) == 0 &&
              setresuid(65534, 65534, 65534) == 0 && job();
    _exit(ok ? 0 : 1);
  }
  int status;
  waitpid(child, &status, 0);
  // A child that died of a signal counts as failure, like a job that gave false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Both are 29 bytes long and differ in one digit, so a check of size alone would not tell a
// written file from an untouched one.
const char kBefore[] = "[Voice Profiles]\r\nActive=20\r\n";
const char kAfter[] = "[Voice Profiles]\r\nActive=21\r\n";

// The write most tests below share: it turns kBefore into kAfter, and gives kAfter for a file that
// does not exist yet. The reason is dropped, so tests that check it call the service themselves.
bool SetActive(const std::string& file) {
  std::string reason;
  return platform::SetProfileString(file, "Voice Profiles", "Active", "21",
                                    &reason);
}

TEST(PathAsStored, MatchesEachPieceWhateverItsCase) {
  TempDir dir;
  std::string stored =
      dir.path() + "freedom scientific/jaws/12.0/settings/ENU/";
  // The tests count on WriteFile to make the folders on the way.
  WriteFile(stored + "default.jcf", kBefore);
  // Wrong in the case of several folders and of the file name, while "12.0" is right as it stands,
  // so each piece has to be looked up in the folder found for the piece before it.
  std::string spelled =
      dir.path() + "Freedom Scientific/JAWS/12.0/SETTINGS/enu/DEFAULT.JCF";
  EXPECT_EQ(platform::PathAsStored(spelled), stored + "default.jcf");
  // A missing piece keeps the caller's spelling, and so does all after it.
  EXPECT_EQ(platform::PathAsStored(dir.path() +
                                   "Freedom Scientific/JAWS/12.0/SETTINGS/"
                                   "VoiceProfiles/Ombrel.VPF"),
            dir.path() +
                "freedom scientific/jaws/12.0/settings/"
                "VoiceProfiles/Ombrel.VPF");
  // Where both spellings stand side by side, the exact one is taken.
  WriteFile(stored + "DEFAULT.JCF", "exact");
  EXPECT_EQ(platform::PathAsStored(spelled), stored + "DEFAULT.JCF");
  // Only a to z match without case.
  WriteFile(dir.path() + "\xc3\xa9t\xc3\xa9", "x");
  // The T in the middle would match by itself, but the accented bytes do not. A piece is matched
  // as a whole or not at all, so the caller's T stays as well.
  EXPECT_EQ(platform::PathAsStored(dir.path() + "\xc3\x89T\xc3\x89"),
            dir.path() + "\xc3\x89T\xc3\x89");
}

TEST(PathAsStored, EveryServiceFindsTheStoredName) {
  TempDir dir;
  std::string enu = dir.path() + "SETTINGS/Enu/";
  WriteFile(enu + "default.jcf", kBefore);
  WriteFile(dir.path() + "app/scripts/Ombrel.jss", "new");
  WriteFile(enu + "OMBREL.JSS", "old");
  // Differs from the stored "SETTINGS/Enu/" in both folders; every call below goes through this
  // spelling, and the checks at the end go through the stored one.
  std::string spelled = dir.path() + "settings/enu/";
  std::string reason;
  EXPECT_TRUE(platform::FolderExists(spelled));
  EXPECT_TRUE(platform::FileExists(spelled + "DEFAULT.JCF"));
  EXPECT_EQ(platform::ProfileString(spelled + "DEFAULT.JCF", "Voice Profiles",
                                    "Active", "-"),
            "20");
  EXPECT_TRUE(SetActive(spelled + "DEFAULT.JCF"));
  std::vector<std::string> names;
  EXPECT_TRUE(
      platform::OrdinaryFiles(dir.path() + "App/Scripts/", &names, &reason));
  EXPECT_EQ(names, std::vector<std::string>{"Ombrel.jss"});
  bool found;
  // This line is taken out again by the edit below, so that at the end the file differs from
  // kBefore only by what SetActive wrote.
  EXPECT_TRUE(platform::AppendText(
      spelled + "DEFAULT.JCF",
      [](const platform::PutText& put) { return put("x=1\r\n"); }, &found,
      &reason));
  EXPECT_TRUE(platform::EditText(
      spelled + "DEFAULT.JCF",
      [&found](std::string* bytes, const platform::Spell& spell) {
        // The file's bytes are searched for the text as `spell` gives it, that is, in the file's
        // own encoding. Nothing is erased unless it was found, as erasing at npos would throw.
        std::size_t at = bytes->rfind(spell("x=1\r\n"));
        found = at != std::string::npos;
        if (found) bytes->erase(at);
        return found;
      },
      &reason));
  EXPECT_TRUE(found);
  EXPECT_TRUE(platform::CopyFileReplacing(dir.path() + "App/Scripts/Ombrel.jss",
                                          spelled + "Ombrel.jss", &reason));
  // Must fail, because "default.jcf" already has that name in another case. On a file system that
  // tells cases apart, a plain create would succeed and leave two files where Windows knows one.
  EXPECT_FALSE(platform::CreateEmptyFile(spelled + "Default.Jcf", &reason));
  EXPECT_TRUE(platform::CreateFolder(spelled + "VoiceProfiles", &reason));
  EXPECT_EQ(ReadFile(enu + "default.jcf"), kAfter);
  EXPECT_EQ(ReadFile(enu + "OMBREL.JSS"), "new");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(enu))
    entries.push_back(entry.path().filename().string());
  // A folder is listed in no fixed order. Sorting by bytes puts capitals before small letters,
  // hence "default.jcf" last. Three entries mean that no service made a second file under the
  // caller's spelling.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"OMBREL.JSS", "VoiceProfiles",
                                               "default.jcf"}));
}

// Each line is in the file as soon as it is added, and goes to whatever
// file has the name then.
TEST(AddToFile, EveryLineReachesTheFileThatHasTheNameNow) {
  // `between` acts on the file after the first line and before the second; `after` is what the
  // name then holds in the end.
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> between;
    const char* after;
  } cases[] = {
      {"left alone", [](const std::string&) {}, "one\ntwo\n"},
      {"removed", [](const std::string& file) { fs::remove(file); }, "two\n"},
      {"replaced",
       [](const std::string& file) {
         // The rename puts a different file under the name. A handle kept open since the first
         // line would still write to the old one, and "two" would be lost with it.
         WriteFile(file + ".new", "other\n");
         fs::rename(file + ".new", file);
       },
       "other\ntwo\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.path() + "record.txt", reason;
    ASSERT_TRUE(platform::AddToFile(file, "one\n", &reason)) << reason;
    // Read before the next call, so a line still waiting in a buffer would be found out here.
    EXPECT_EQ(ReadFile(file), "one\n") << c.name;
    c.between(file);
    ASSERT_TRUE(platform::AddToFile(file, "two\n", &reason)) << reason;
    EXPECT_EQ(ReadFile(file), c.after) << c.name;
  }
}

// A lookup sees every change of the folder since the last one there, by
// this run or by anyone else.
TEST(PathAsStored, ALookupSeesEveryChangeOfTheFolder) {
  // Each change follows a first lookup of "Script.jsb", so an answer remembered from that lookup
  // would be wrong in the second one.
  struct Change {
    const char* name;
    const char* before;  // the file that stands there first, if any
    std::function<void(const std::string& folder)> change;
    const char* after;  // how "Script.jsb" is stored then
  };
  const std::vector<Change> cases = {
      {"another case added", nullptr,
       [](const std::string& folder) { WriteFile(folder + "SCRIPT.JSB", "x"); },
       "SCRIPT.JSB"},
      {"the file removed", "script.jsb",
       [](const std::string& folder) { fs::remove(folder + "script.jsb"); },
       "Script.jsb"},
      {"renamed to another case", "script.jsb",
       [](const std::string& folder) {
         fs::rename(folder + "script.jsb", folder + "SCRIPT.jsb");
       },
       "SCRIPT.jsb"},
      {"the folder replaced", "script.jsb",
       [](const std::string& folder) {
         // The final slash is cut off first; with it, adding ".old" would name something inside
         // the folder instead of a new name beside it. The caller's path then leads to a different
         // folder with files of its own.
         std::string name = folder.substr(0, folder.size() - 1);
         fs::rename(name, name + ".old");
         fs::create_directory(name);
         WriteFile(folder + "sCRIPT.JSB", "x");
       },
       "sCRIPT.JSB"},
      {"copied in by this run", nullptr,
       [](const std::string& folder) {
         std::string reason;
         // The source is written one folder up, so that the copy itself is the change in the
         // folder looked up.
         WriteFile(folder + "../from", "new");
         EXPECT_TRUE(platform::CopyFileReplacing(
             folder + "../from", folder + "SCRIPT.jsb", &reason))
             << reason;
       },
       "SCRIPT.jsb"},
  };
  for (const Change& c : cases) {
    TempDir dir;
    std::string folder = dir.path() + "enu/";
    WriteFile(folder + "DEFAULT.JCF", kBefore);
    if (c.before) WriteFile(folder + c.before, "old");
    std::string before = c.before ? c.before : "Script.jsb";
    // With no file there, the asked spelling must come back; otherwise the stored one. This is
    // also the lookup that fills whatever the backend may remember of the folder.
    ASSERT_EQ(platform::PathAsStored(folder + "Script.jsb"), folder + before)
        << c.name;
    c.change(folder);
    EXPECT_EQ(platform::PathAsStored(folder + "Script.jsb"), folder + c.after)
        << c.name;
    // In these cases the asked spelling comes back only where the file was removed, so that is the
    // one case in which FileExists must say no.
    EXPECT_EQ(platform::FileExists(folder + "Script.jsb"),
              std::string(c.after) != "Script.jsb")
        << c.name;
  }
}

TEST(SetProfileString, WritesThroughALinkToTheFileItNames) {
  TempDir dir;
  std::string real = dir.path() + "real/DEFAULT.JCF";
  WriteFile(real, kBefore);
  fs::create_directory(dir.path() + "enu");
  std::string link = dir.path() + "enu/DEFAULT.JCF";
  // A relative target is taken from the folder of the link, not from the working directory, so the
  // service has to resolve it from "enu".
  fs::create_symlink("../real/DEFAULT.JCF", link);
  ASSERT_TRUE(SetActive(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), kAfter);
  // One entry in each folder: the link on its side, the file on the other, and no temporary file
  // in either.
  EXPECT_EQ(Entries(dir.path() + "enu"), 1u);
  EXPECT_EQ(Entries(dir.path() + "real"), 1u);
  // A link to nothing gets the file it names.
  std::string dangling = dir.path() + "enu/VoiceProfiles.INI";
  fs::create_symlink("../real/VoiceProfiles.INI", dangling);
  ASSERT_TRUE(SetActive(dangling));
  // Replacing the name itself would have turned the link into a regular file and left its target
  // missing.
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadFile(dir.path() + "real/VoiceProfiles.INI"), kAfter);
}

TEST(CopyFileReplacing, WritesThroughALinkToTheFileItNames) {
  TempDir dir;
  WriteFile(dir.path() + "from", "new");
  WriteFile(dir.path() + "real", "old");
  fs::create_symlink(dir.path() + "real", dir.path() + "to");
  std::string reason;
  ASSERT_TRUE(platform::CopyFileReplacing(dir.path() + "from",
                                          dir.path() + "to", &reason));
  EXPECT_TRUE(fs::is_symlink(dir.path() + "to"));
  EXPECT_EQ(ReadFile(dir.path() + "real"), "new");
}

TEST(SetProfileStrings, WritesEveryKeyInOneWriteOrNone) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  // Listed in the other order than they end up in: "Active" exists and is changed on its line,
  // while the name is new and is added at the end of the section.
  const platform::KeyValues keys = {{"ActiveVoiceProfileName", "Ombrel"},
                                    {"Active", "21"}};
  WriteFile(file, kBefore);
  EXPECT_EQ(platform::SetProfileStrings(file, "Voice Profiles", keys), 2u);
  const std::string both =
      "[Voice Profiles]\r\nActive=21\r\nActiveVoiceProfileName=Ombrel\r\n";
  EXPECT_EQ(ReadFile(file), both);
  EXPECT_EQ(Entries(dir.path()), 1u) << "a temporary file was left behind";
  WriteFile(file, kBefore);
  chmod(file.c_str(), 0444);
  // The result is the number of keys written, 2 above and 0 here. The file has to match that
  // count: with a read-only file neither key may have gone in.
  EXPECT_EQ(platform::SetProfileStrings(file, "Voice Profiles", keys), 0u);
  EXPECT_EQ(ReadFile(file), kBefore);
}

TEST(SetProfileString, AFileWithTwoNamesIsWrittenInPlace) {
  TempDir dir;
  std::string file = dir.path() + "VoiceProfiles.INI";
  WriteFile(file, kBefore);
  fs::create_hard_link(file, dir.path() + "other name");
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_TRUE(SetActive(file));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // Replacing by rename would give this name a new inode and leave the other name with the old
  // content. The same inode and still two links show that the bytes were written into the file
  // itself.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadFile(dir.path() + "other name"), kAfter);
  // Shorter content cuts the file to its new end.
  std::string reason;
  // The value goes from "21" to nothing, so the content shrinks by two bytes. Written in place
  // without cutting, the file would keep two old bytes after its new end.
  ASSERT_TRUE(platform::SetProfileString(file, "Voice Profiles", "Active", "",
                                         &reason));
  EXPECT_EQ(ReadFile(file), "[Voice Profiles]\r\nActive=\r\n");
}

// A write in place keeps the old bytes beside the file while it goes on,
// so that a power cut in its middle can be mended: the next write puts
// them back before it reads the file, and none is left after a write.
TEST(SetProfileString, AWriteInPlaceCutShortGetsItsOldBytesBack) {
  TempDir dir;
  std::string file = dir.path() + "VoiceProfiles.INI";
  std::string kept = dir.path() + ".VoiceProfiles.INI.ombrel-old";
  WriteFile(file, kBefore);
  fs::create_hard_link(file, dir.path() + "other name");
  ASSERT_TRUE(SetActive(file));
  EXPECT_FALSE(fs::exists(kept));
  // The file and its second name; the kept copy must be gone once the write has succeeded.
  EXPECT_EQ(Entries(dir.path()), 2u);
  // What a cut in the middle of the write leaves.
  WriteFile(file, std::string(kBefore).substr(0, 11));
  WriteFile(kept, kBefore);
  // Eleven bytes, "[Voice Prof", are left in the file. Had the write started from those, the
  // broken line would still be there; kAfter comes out only if the kept bytes were put back first.
  ASSERT_TRUE(SetActive(file));
  EXPECT_EQ(ReadFile(dir.path() + "other name"), kAfter);
  EXPECT_FALSE(fs::exists(kept));
}

// A read-only file is left alone, even by root, as the read-only attribute
// stops every writer on Windows.
TEST(SetProfileString, AReadOnlyFileIsNotWritten) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  WriteFile(file, kBefore);
  // Root may write to a file of any mode, so the system's own check would not stop a write when
  // the tests run as root. The service must look at the mode itself and give EACCES.
  chmod(file.c_str(), 0444);
  EXPECT_FALSE(SetActive(file));
  std::string reason;
  EXPECT_FALSE(
      platform::DeleteProfileKey(file, "Voice Profiles", "Active", &reason));
  EXPECT_EQ(reason, std::strerror(EACCES));
  EXPECT_EQ(ReadFile(file), kBefore);
  EXPECT_EQ(Entries(dir.path()), 1u);
  // Nor one that only others may write.
  chmod(file.c_str(), 0466);
  // Mode 0466 lets the group and others write but not the owner. The file belongs to the user who
  // runs the job, so the owner's bits decide, and a check for just any write bit would be wrong.
  EXPECT_TRUE(AsOrdinaryUser(dir.path(), [&file] { return !SetActive(file); }));
  EXPECT_EQ(ReadFile(file), kBefore);
}

TEST(CopyFileReplacing, AReadOnlyOrHiddenDestinationIsNotReplaced) {
  TempDir dir;
  WriteFile(dir.path() + "from", "new");
  WriteFile(dir.path() + "read-only", "old");
  chmod((dir.path() + "read-only").c_str(), 0444);
  WriteFile(dir.path() + "hidden", "old");
  SetDosAttributes(dir.path() + "hidden", "0x2");
  // Hidden refuses a copy as read-only does, both with EACCES, as Windows does when a file is to
  // be overwritten.
  for (const char* to : {"read-only", "hidden"}) {
    std::string reason;
    EXPECT_FALSE(platform::CopyFileReplacing(dir.path() + "from",
                                             dir.path() + to, &reason))
        << to;
    EXPECT_EQ(reason, std::strerror(EACCES)) << to;
    EXPECT_EQ(ReadFile(dir.path() + to), "old") << to;
  }
  // A read-only source is copied, and so is its being read-only.
  chmod((dir.path() + "from").c_str(), 0444);
  std::string reason;
  ASSERT_TRUE(platform::CopyFileReplacing(dir.path() + "from",
                                          dir.path() + "copy", &reason));
  struct stat st;
  // The copy must end with mode 0444, yet be filled before that can stand in the way of writing
  // it.
  ASSERT_EQ(stat((dir.path() + "copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST(SetProfileString, AFolderThatRefusesNewFilesGetsItsFileWrittenInPlace) {
  TempDir dir;
  std::string enu = dir.path() + "enu/";
  WriteFile(enu + "DEFAULT.JCF", kBefore);
  WriteFile(dir.path() + "from", "new");
  WriteFile(enu + "Ombrel.jss", "old");
  // With 0555 no name can be added or renamed in the folder, so no temporary file can be put
  // beside the target. The files in it can still be written themselves, and that is the way left.
  chmod(enu.c_str(), 0555);
  EXPECT_TRUE(AsOrdinaryUser(dir.path(), [&] {
    std::string reason;
    // The two existing files must be written, and the two new ones must fail since they need a new
    // name. `reason` is compared last and so belongs to the last copy. All of it is one result,
    // because a child may be running it.
    return SetActive(enu + "DEFAULT.JCF") &&
           platform::CopyFileReplacing(dir.path() + "from", enu + "Ombrel.jss",
                                       &reason) &&
           !SetActive(enu + "VoiceProfiles.INI") &&
           !platform::CopyFileReplacing(dir.path() + "from", enu + "new.jss",
                                        &reason) &&
           reason == std::strerror(EACCES);
  }));
  // Given back so that the folder's content can be removed with the TempDir by an ordinary user
  // too.
  chmod(enu.c_str(), 0755);
  EXPECT_EQ(ReadFile(enu + "DEFAULT.JCF"), kAfter);
  EXPECT_EQ(ReadFile(enu + "Ombrel.jss"), "new");
  EXPECT_EQ(Entries(enu), 2u);
}

TEST(SetProfileString, KeepsTheOwnerAndTheAttributes) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  WriteFile(file, kBefore);
  // Hidden does not stop a settings write, unlike a copy onto a hidden file; the attribute has to
  // survive it.
  SetDosAttributes(file, "0x2");
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  if (geteuid() == 0) {
    // Root keeps the owner of a user's file.
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(stat(file.c_str(), &before), 0);
  }
  ASSERT_TRUE(SetActive(file));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // All zeros, as the attribute comes back as three bytes with no terminating zero and is then
  // compared as a string.
  char value[16] = "";
  EXPECT_EQ(getxattr(file.c_str(), "user.DOSATTRIB", value, sizeof value), 3);
  EXPECT_STREQ(value, "0x2");
}

}  // namespace

namespace {

// Runs `job` in a child process, which must end within `seconds`: a job that
// hangs fails the test instead of stopping it.
bool FinishesWithin(int seconds, const std::function<bool()>& job) {
  pid_t child = fork();
  // The child gives back nothing but its status, so a job must join its checks into one result; a
  // failed expectation inside it would not reach the test process.
  if (child == 0) _exit(job() ? 0 : 1);
  int status = 0;
  // Looks every 10 milliseconds, a hundred times for each second allowed. WNOHANG makes waitpid
  // return at once, with 0, while the child is still running.
  for (int waited = 0; waited < seconds * 100; ++waited) {
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(10000);
  }
  kill(child, SIGKILL);
  // The killed child is still waited for, or it would stay behind as a zombie.
  waitpid(child, &status, 0);
  ADD_FAILURE() << "still running after " << seconds << " seconds";
  return false;
}

TEST(SetProfileString, RemovesTheTemporaryFilesKilledRunsLeftBesideIt) {
  TempDir dir;
  std::string file = dir.path() + "DEFAULT.JCF";
  WriteFile(file, kBefore);
  // The prefix and six characters, the shape of the names a write makes for itself; a leftover is
  // known by that shape.
  std::string stale = platform::TempPrefixFor(file) + "a1B2c3";
  WriteFile(stale, "half a file");
  // Read-only on purpose: removing a file needs rights on the folder and not on the file, so its
  // mode must not keep a leftover in place.
  chmod(stale.c_str(), 0444);
  // Opening a pipe could wait for its other end, so the cleanup has to get rid of this one without
  // such an open.
  ASSERT_EQ(mkfifo((platform::TempPrefixFor(file) + "fifo00").c_str(), 0600),
            0);
  // A killed copy's, beside it.
  WriteFile(platform::TempPrefixFor(dir.path() + "Ombrel.jss") + "QwErTy", "");
  // Not this installer's, as the name shows: left alone.
  WriteFile(dir.path() + ".DEFAULT.JCF.ombrel-newer", "other");
  // A write of one file also clears the leftover of a copy of another file in the same folder. The
  // name with "newer" has just the two characters "er" after the prefix instead of six, so it must
  // stay.
  EXPECT_TRUE(AsOrdinaryUser(dir.path(), [&file] { return SetActive(file); }));
  EXPECT_EQ(ReadFile(file), kAfter);
  // The settings file and the one with "newer".
  EXPECT_EQ(Entries(dir.path()), 2u);
}

// A pipe or a device in a settings file's or a copy's place is a failed
// action, never a run that waits or reads for ever.
TEST(Services, OnlyRegularFilesAreReadOrWritten) {
  TempDir dir;
  std::string fifo = dir.path() + "DEFAULT.JCF";
  std::string zero = dir.path() + "VoiceProfiles.INI";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", zero);
  WriteFile(dir.path() + "Ombrel.jss", "script");
  // A plain open of the pipe for reading would wait for a writer, and a read of /dev/zero to its
  // end would not finish, so all calls run in a child with a time limit.
  EXPECT_TRUE(FinishesWithin(20, [&] {
    std::string reason;
    bool ok = true;
    for (const std::string& file : {fifo, zero}) {
      // Each path is tried for a settings read, a settings write, as the source of a copy and as
      // its destination. The chain stops at the first wrong result, and `reason` is compared right
      // after the copy that set it.
      ok = ok &&
           platform::ProfileString(file, "Voice Profiles", "Active", "-") ==
               "-" &&
           !SetActive(file) &&
           !platform::CopyFileReplacing(file, dir.path() + "copy", &reason) &&
           reason == "not a regular file" &&
           !platform::CopyFileReplacing(dir.path() + "Ombrel.jss", file,
                                        &reason) &&
           reason == "not a regular file";
    }
    return ok;
  }));
  // Checked out here, as files made by the child are seen by this process too.
  EXPECT_FALSE(fs::exists(dir.path() + "copy"));
}

TEST(SetProfileString, AUtf16FileOfOddLengthKeepsItsLastByte) {
  TempDir dir;
  std::string file = dir.path() + "VoiceProfiles.INI";
  // 2 bytes of mark, 10 for the section line, 10 for the line of k and one byte more, 23 in all.
  // The last byte is half a unit and belongs to no character; rewriting the file by whole units
  // would drop it.
  WriteFile(file,
            std::string("\xff\xfe[\0A\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0\x7f", 23));
  EXPECT_EQ(platform::ProfileString(file, "A", "k", "-"), "v");
  std::string reason;
  ASSERT_TRUE(platform::SetProfileString(file, "A", "k", "w", &reason));
  EXPECT_EQ(ReadFile(file),
            std::string("\xff\xfe[\0A\0]\0\r\0\n\0k\0=\0w\0\r\0\n\0\x7f", 23));
}

}  // namespace

namespace {

// Puts `text` as the produced block of an append.
bool Append(const std::string& file, const std::string& text,
            bool* addedBreak = nullptr) {
  bool added;
  std::string reason;
  // The caller's `addedBreak` is filled if given, else a local one that is thrown away. The reason
  // is dropped as well.
  return platform::AppendText(
      file, [&](const platform::PutText& put) { return put(text); },
      addedBreak ? addedBreak : &added, &reason);
}

TEST(AppendText, AddsTheTextInTheFilesOwnEncodingAfterALineBreak) {
  // A break goes in before the text only if the file has content that does not end with one; an
  // empty file, or one with nothing but its mark, needs none. The text is given in the code page,
  // so in the Unicode rows 0xE9 becomes the unit E9 00, and the added break is two units.
  struct Case {
    const char* name;
    std::string before, after;
    bool addedBreak;
  } cases[] = {
      {"CodePage", "[A]\r\nk=1\r\n", "[A]\r\nk=1\r\n[B]\r\nv=\xe9\r\n", false},
      {"NoFinalBreak", "[A]\r\nk=1", "[A]\r\nk=1\r\n[B]\r\nv=\xe9\r\n", true},
      {"Empty", "", "[B]\r\nv=\xe9\r\n", false},
      {"Utf16Le", std::string("\xff\xfe[\0A\0]\0\r\0\n\0", 12),
       std::string(
           "\xff\xfe[\0A\0]\0\r\0\n\0[\0B\0]\0\r\0\n\0v\0=\0\xe9\0\r\0\n\0",
           32),
       false},
      {"Utf16LeNoFinalBreak", std::string("\xff\xfe[\0A\0]\0", 8),
       std::string(
           "\xff\xfe[\0A\0]\0\r\0\n\0[\0B\0]\0\r\0\n\0v\0=\0\xe9\0\r\0\n\0",
           32),
       true},
      {"Utf16LeOnlyItsMark", "\xff\xfe",
       std::string("\xff\xfe[\0B\0]\0\r\0\n\0v\0=\0\xe9\0\r\0\n\0", 22), false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.path() + "VoiceProfiles.INI";
    WriteFile(file, c.before);
    bool addedBreak;
    ASSERT_TRUE(Append(file, "[B]\r\nv=\xe9\r\n", &addedBreak)) << c.name;
    EXPECT_EQ(ReadFile(file), c.after) << c.name;
    EXPECT_EQ(addedBreak, c.addedBreak) << c.name;
    EXPECT_EQ(Entries(dir.path()), 1u) << c.name;
  }
}

// ASCII text as UTF-16 LE.
std::string Utf16(const std::string& ascii) {
  std::string units;
  // A zero byte after each character is the right high byte for ASCII alone; a byte from 0x80 up
  // would be taken for its Latin-1 character.
  for (char c : ascii) units += {c, '\0'};
  return units;
}

// One write gives the bytes that the steps give one after the other: the
// keys, then the text.
TEST(SetKeysAndAppend, GivesWhatTheStepsGiveInOneWrite) {
  const platform::KeyValues keys = {{"VoiceProfile21", "Ombrel"},
                                    {"ActiveVoiceProfileName", "Ombrel"},
                                    {"Active", "21"}};
  struct Case {
    std::string before;
  } cases[] = {
      {"[Voice Profiles]\r\nVoiceProfile20=Other\r\n[A]\r\nk=1\r\n"},
      {"[A]\r\nk=1\r\n[Voice Profiles]\r\nVoiceProfile20=Other"},
      {"[A]\r\nk=1"},
      {""},
      // A slot listed with an empty value, on the last line.
      {"[A]\r\nk=1\r\n[Voice Profiles]\r\nVoiceProfile21="},
      // Both keys there already, the section last.
      {"[Voice Profiles]\r\nActive=20\r\nActiveVoiceProfileName=Other"},
  };
  // Six contents, two encodings and two texts make 24 runs. Each builds two equal files, takes one
  // through SetKeysAndAppend and the other through the separate steps, and wants the same bytes
  // and the same word on the added break.
  for (const Case& c : cases) {
    for (bool unicode : {false, true}) {
      // A text that starts with a section, and one that starts with a key,
      // which the section before it would take in.
      for (std::string text : {"[B]\r\nv=\xe9\r\n", "Active=1\r\n[B]\r\n"}) {
        // For the empty content, the Unicode variant is a file that holds just its mark.
        std::string before = unicode ? "\xff\xfe" + Utf16(c.before) : c.before;
        std::string what = testing::PrintToString(before) + " then " +
                           testing::PrintToString(text);
        TempDir dir;
        std::string stepwise = dir.path() + "stepwise.INI";
        std::string combined = dir.path() + "combined.INI";
        WriteFile(stepwise, before);
        WriteFile(combined, before);
        bool oneBreak, stepBreak, keysSet;
        std::string reason;
        // The callback that comes before the keys are written alone must not be called here: for
        // these files a single write can do it, and a call means that the service fell back to the
        // steps.
        ASSERT_TRUE(platform::SetKeysAndAppend(
            combined, "Voice Profiles", keys,
            [](std::string*) {
              ADD_FAILURE() << "the keys went in by themselves";
              return true;
            },
            [&](const platform::PutText& put) { return put(text); }, &oneBreak,
            &keysSet, &reason))
            << reason;
        EXPECT_TRUE(keysSet);
        // The yardstick: the separate services, checked by tests of their own, say what the bytes
        // should be. All three keys must have gone in for the comparison to mean anything.
        ASSERT_EQ(platform::SetProfileStrings(stepwise, "Voice Profiles", keys),
                  keys.size());
        ASSERT_TRUE(Append(stepwise, text, &stepBreak));
        EXPECT_EQ(ReadFile(combined), ReadFile(stepwise)) << what;
        EXPECT_EQ(oneBreak, stepBreak) << what;
        // The two files compared, and nothing beside them.
        EXPECT_EQ(Entries(dir.path()), 2u)
            << "a temporary file was left behind";
      }
    }
  }
}

// Where one write cannot do it, or fails, the steps are taken in turn: the
// keys by themselves once `ready` has given true, then the text, each
// whole or not at all.
TEST(SetKeysAndAppend, TakesTheStepsWhereOneWriteCannot) {
  const platform::KeyValues keys = {{"Active", "21"}};
  enum Gives { kAsItWas, kKeys, kKeysAndText };
  // `ready` and `produced` are what the callbacks answer; `done`, `keysSet` and `gives` are what
  // must come of it. With no text produced, the call fails although the keys went in, so a caller
  // has to look at `keysSet` and not at the result alone.
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> prepare;
    bool ready, produced;
    bool done, keysSet;
    Gives gives;
  } cases[] = {
      {"two names",
       [](const std::string& file) { fs::create_hard_link(file, file + "2"); },
       true, true, true, true, kKeysAndText},
      {"two names, not ready",
       [](const std::string& file) { fs::create_hard_link(file, file + "2"); },
       false, true, false, false, kAsItWas},
      {"read-only", [](const std::string& file) { chmod(file.c_str(), 0444); },
       true, true, false, false, kAsItWas},
      {"the text not produced", [](const std::string&) {}, true, false, false,
       true, kKeys},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string file = dir.path() + "DEFAULT.JCF";
    std::string expected = dir.path() + "expected.JCF";
    WriteFile(file, kBefore);
    WriteFile(expected, kBefore);
    // The expected file is built by the separate services, as far as `gives` says the call gets,
    // instead of being spelled out.
    if (c.gives != kAsItWas) {
      ASSERT_EQ(platform::SetProfileStrings(expected, "Voice Profiles", keys),
                1u);
    }
    bool expectedBreak = false;
    if (c.gives == kKeysAndText) {
      ASSERT_TRUE(Append(expected, "[B]\r\n", &expectedBreak));
    }
    c.prepare(file);
    int readied = 0;
    bool addedBreak = false, keysSet = false;
    std::string reason;
    bool done = platform::SetKeysAndAppend(
        file, "Voice Profiles", keys,
        [&](std::string* why) {
          ++readied;
          // The file must still hold its old bytes when `ready` is asked, because a refusal has to
          // leave it untouched.
          EXPECT_EQ(ReadFile(file), kBefore) << c.name << ": changed too soon";
          // What is put in `why` has to come out as the call's reason, which is checked below.
          if (!c.ready) *why = "not ready";
          return c.ready;
        },
        [&](const platform::PutText& put) {
          if (c.produced) return put("[B]\r\n");
          // Set by the producer itself in the caller's variable; the service must leave it alone
          // when the producer gives false.
          reason = "no text";
          return false;
        },
        &addedBreak, &keysSet, &reason);
    EXPECT_EQ(done, c.done) << c.name << ": " << reason;
    EXPECT_EQ(keysSet, c.keysSet) << c.name;
    // Asked once, even in the read-only case, where the write of the keys that follows is refused.
    EXPECT_EQ(readied, 1) << c.name;
    EXPECT_EQ(ReadFile(file), ReadFile(expected)) << c.name;
    // Compared only where the text went in; without it there is no break to speak of.
    if (c.gives == kKeysAndText) {
      EXPECT_EQ(addedBreak, expectedBreak) << c.name;
    }
    if (!c.ready) {
      EXPECT_EQ(reason, "not ready") << c.name;
    }
    if (!c.produced) {
      EXPECT_EQ(reason, "no text") << c.name;
    }
  }
}

TEST(AppendText, GoesThroughALinkAndRemovesWhatAKilledRunLeft) {
  TempDir dir;
  std::string file = dir.path() + "VoiceProfiles.INI";
  std::string link = dir.path() + "link.INI";
  WriteFile(file, "[A]\r\n");
  std::filesystem::create_symlink(file, link);
  // Named after the file the link leads to and not after the link: that file is the one replaced,
  // so its leftovers are the ones to clear.
  std::string stale = dir.path() + ".VoiceProfiles.INI.ombrel-newAb12Cd";
  WriteFile(stale, "half");
  chmod(stale.c_str(), 0444);
  ASSERT_TRUE(Append(link, "k=1\r\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(file), "[A]\r\nk=1\r\n");
  EXPECT_FALSE(std::filesystem::exists(stale));
}

// The file that does not exist fails too, though its producer gives true: an append adds to a file
// and does not make one.
TEST(AppendText, FailsWithoutBlockingOnWhatIsNoRegularFile) {
  TempDir dir;
  std::string fifo = dir.path() + "VoiceProfiles.INI";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string reason;
  bool added;
  EXPECT_FALSE(platform::AppendText(
      fifo, [](const platform::PutText& put) { return put("x"); }, &added,
      &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(platform::AppendText(
      dir.path() + "missing", [](const platform::PutText&) { return true; },
      &added, &reason));
}

// A settings write or an append that finds the disk full leaves the file
// as it was, and nothing beside it.
TEST(WholeOrNotAtAll, AWriteThatFindsTheDiskFullLeavesTheFileWhole) {
  // The sizes are set against the 64 KB of the file system, 65536 bytes. The settings file has
  // 40031, so old and new do not fit side by side, though either fits alone. The append would make
  // 20007 + 50002 = 70009, which does not fit at all.
  struct Case {
    const char* name;
    std::string file, before;
    std::function<bool(const std::string& file)> write;
  } cases[] = {
      {"SetProfileString", "DEFAULT.JCF",
       "[Voice Profiles]\r\nActive=20\r\n" + std::string(40000, ';') + "\r\n",
       [](const std::string& file) {
         std::string reason;
         return platform::SetProfileString(file, "Voice Profiles", "Active",
                                           "21", &reason);
       }},
      {"AppendText", "VoiceProfiles.INI",
       "[A]\r\n" + std::string(20000, ';') + "\r\n",
       [](const std::string& file) {
         return Append(file, std::string(50000, 'x') + "\r\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string small = dir.path() + "small";
    ASSERT_TRUE(MountSmall(small)) << kMountNeedsRoot;
    std::string file = small + "/" + c.file;
    WriteFile(file, c.before);
    bool written = c.write(file);
    // Content and entries are collected before the unmount, since the files go with the file
    // system. The checks wait until after it, so that their outcome does not bear on the mount.
    std::string after = ReadFile(file);
    std::size_t entries = Entries(small);
    umount(small.c_str());
    EXPECT_FALSE(written);
    EXPECT_EQ(after, c.before);
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
  }
}

// A writer killed at any point leaves the old file or the whole new one;
// the next write clears what the killed ones left.
TEST(WholeOrNotAtAll, AKilledWriterLeavesTheOldFileOrTheWholeNewOne) {
  const std::string before = BigSettings("20");
  // `after` is the whole new content. For the append it is the old text followed by the added one;
  // no line break comes between, as the old text ends with one.
  struct Case {
    const char* name;
    std::string file, after;
    std::function<bool(const std::string& file)> write;
  } cases[] = {
      {"SetProfileString", "DEFAULT.JCF", BigSettings("21"),
       [](const std::string& file) {
         std::string reason;
         return platform::SetProfileString(file, "Voice Profiles", "Active",
                                           "21", &reason);
       }},
      {"AppendText", "VoiceProfiles.INI", before + BigSettings("21"),
       [](const std::string& file) { return Append(file, BigSettings("21")); }},
  };
  // A fixed seed gives the same delays in every run, though where in the write each kill lands
  // still depends on the machine.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string file = dir.path() + c.file;
    int cut = 0;
    for (int i = 0; i < 60; ++i) {
      // Every round starts from the old content, while the temporary files of killed writers are
      // left to pile up for the last write to clear.
      WriteFile(file, before);
      pid_t writer = fork();
      if (writer == 0) _exit(c.write(file) ? 0 : 1);
      // Up to 4 milliseconds, so the kills are spread from before the start of the write to its
      // later parts or its end.
      usleep(std::uniform_int_distribution<int>(0, 4000)(random));
      kill(writer, SIGKILL);
      int status;
      waitpid(writer, &status, 0);
      // A writer that had finished before the kill ends with an exit status, not a signal, and
      // does not count as cut.
      if (WIFSIGNALED(status)) ++cut;
      std::string now = ReadFile(file);
      // Compared inside ASSERT_TRUE, so that a failure prints the round and the size rather than
      // megabytes of settings.
      ASSERT_TRUE(now == before || now == c.after)
          << "round " << i << ": the file holds " << now.size() << " bytes";
    }
    // If every writer finished in time, the rounds would have shown nothing about being killed.
    EXPECT_GT(cut, 0) << "no writer was cut short";
    std::string reason;
    ASSERT_TRUE(platform::SetProfileString(file, "Voice Profiles", "Active",
                                           "22", &reason));
    EXPECT_EQ(Entries(dir.path()), 1u);
  }
}

}  // namespace

namespace {

TEST(ReadBlocks, ReadsARegularFileAndRefusesWhatNeverEnds) {
  TempDir dir;
  WriteFile(dir.path() + "MainSection.txt", std::string(200000, 'x'));
  std::string bytes, reason;
  // The blocks are joined as they come, so the test holds for any block size as long as order and
  // content are right.
  ASSERT_TRUE(platform::ReadBlocks(
      dir.path() + "MainSection.txt",
      [&](std::string_view block) {
        bytes.append(block);
        return true;
      },
      &reason));
  EXPECT_EQ(bytes, std::string(200000, 'x'));
  std::string fifo = dir.path() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string zero = dir.path() + "zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& path : {fifo, zero}) {
    reason.clear();
    // The callback asks for more each time, so it is up to ReadBlocks to refuse the pipe and the
    // device.
    EXPECT_FALSE(platform::ReadBlocks(
        path, [](std::string_view) { return true; }, &reason))
        << path;
    EXPECT_FALSE(reason.empty()) << path;
  }
  // A pipe is refused for writing too, and without waiting for a reader.
  EXPECT_EQ(platform::OpenForWriting(fifo), nullptr);
}

// A log open for writing keeps every other writer out, and one that another
// holds is neither opened nor cut.
TEST(PlatformPosix, AFileOpenForWritingKeepsOtherWritersOut) {
  TempDir dir;
  std::string log = dir.path() + "Log.txt";
  std::FILE* first = platform::OpenForWriting(log);
  ASSERT_NE(first, nullptr);
  std::fputs("a line\r\n", first);
  // Brings the line from the stream's buffer into the file, where the read below can see it.
  std::fflush(first);
  EXPECT_EQ(platform::OpenForWriting(log), nullptr);
  // The refused open must not have emptied the file, so the cutting may not happen before the lock
  // is held, as an open that truncates at once would do.
  EXPECT_EQ(ReadFile(log), "a line\r\n");
  std::fclose(first);
  // Closing the first stream lets the next one in, and that one starts from an empty file.
  std::FILE* again = platform::OpenForWriting(log);
  EXPECT_NE(again, nullptr);
  if (again) std::fclose(again);
  EXPECT_EQ(ReadFile(log), "");
}

}  // namespace

namespace {

std::string Bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Keeps the low eight bits of each number. The same seed gives the same bytes, zeros and bytes
  // beyond ASCII among them, so a copy that treats its input as text would show.
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Each copy takes what its path leads to at that moment, as an open of it
// would then, or fails as that open would: an earlier copy from the same
// path makes no difference.
TEST(CopyFileReplacing, EachCopyTakesWhatTheSourcePathLeadsToThen) {
  // `change` is done between two copies from the same path. `bytes` is what the second must hold,
  // or null where it must fail with `error`; `error` is not looked at otherwise.
  struct Change {
    const char* name;
    std::function<void(const std::string& from)> change;
    const char* bytes;  // null where the copy fails
    int error;
    const char* attributes = nullptr;  // the copy's, where it must have some
  };
  const std::vector<Change> cases = {
      {"nothing changed", [](const std::string&) {}, "first", 0},
      {"rewritten in place",
       [](const std::string& from) { WriteFile(from, "rewritten, longer"); },
       "rewritten, longer", 0},
      {"another file put in its place",
       [](const std::string& from) {
         // A rename over the old source: same path, different file. Something kept open from the
         // first copy would still give "first".
         WriteFile(from + ".new", "another");
         fs::rename(from + ".new", from);
       },
       "another", 0},
      {"its link led elsewhere",
       [](const std::string& from) {
         WriteFile(from + ".two", "second target");
         fs::remove(from);
         fs::create_symlink(from + ".two", from);
       },
       "second target", 0},
      {"given an attribute",
       [](const std::string& from) { SetDosAttributes(from, "0x1"); }, "first",
       0, "0x1"},
      {"renamed to another case",
       [](const std::string& from) {
         // Cuts off the four letters of "from" and puts them back as capitals. The caller goes on
         // asking for "from", so the lookup of the stored name has to be made anew.
         fs::rename(from, from.substr(0, from.size() - 4) + "FROM");
       },
       "first", 0},
      {"removed", [](const std::string& from) { fs::remove(from); }, nullptr,
       ENOENT},
      {"a folder put in its place",
       [](const std::string& from) {
         fs::remove(from);
         fs::create_directory(from);
       },
       nullptr, EISDIR},
  };
  TempDir dir;
  // A folder for each case, so that what one case renames or removes is not seen by another.
  auto folder = [&](std::size_t i) {
    return dir.path() + std::to_string(i) + "/";
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    WriteFile(folder(i) + "from", "first");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Change& c = cases[i];
    std::string from = folder(i) + "from", copy = folder(i) + "c", reason;
    // The first copy, to "a", gives the service the chance to remember the source; the second goes
    // to "c", a new name.
    ASSERT_TRUE(platform::CopyFileReplacing(from, folder(i) + "a", &reason))
        << c.name << ": " << reason;
    c.change(from);
    reason.clear();
    bool copied = platform::CopyFileReplacing(from, copy, &reason);
    if (c.bytes) {
      EXPECT_TRUE(copied) << c.name << ": " << reason;
      EXPECT_EQ(ReadFile(copy), c.bytes) << c.name;
      char value[16] = "";
      // One byte is held back so that the value always ends with a zero. If the copy has no such
      // attribute the call fails and leaves the buffer empty, which is what the cases without one
      // expect.
      getxattr(copy.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
      EXPECT_STREQ(value, c.attributes ? c.attributes : "") << c.name;
    } else {
      EXPECT_FALSE(copied) << c.name;
      EXPECT_EQ(reason, std::strerror(c.error)) << c.name;
      EXPECT_FALSE(fs::exists(copy)) << c.name;
    }
  }
}

// The kernel's copy, or the fixed buffer where the kernel gives up: every
// byte arrives, with the source's permissions, into a new file or over an
// old one, from a file larger than the buffer or one whose size the system
// does not tell.
TEST(CopyFileReplacing, CopiesEveryByteIntoANewFileOrOverAnOldOne) {
  TempDir dir;
  std::string from = dir.path() + "from";
  // 1048699 bytes: the odd 123 at the end make the last block a short one, which a copy by whole
  // blocks would lose.
  const std::string bytes = Bytes((1 << 20) + 123, 1);
  WriteFile(from, bytes);
  chmod(from.c_str(), 0640);
  WriteFile(dir.path() + "old", "old bytes");
  std::string reason;
  for (const char* to : {"new", "old"}) {
    std::string path = dir.path() + to;
    ASSERT_TRUE(platform::CopyFileReplacing(from, path, &reason)) << reason;
    // Kept out of EXPECT_EQ, which would print a megabyte of random bytes on failure.
    EXPECT_TRUE(ReadFile(path) == bytes) << to;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << to;
  }
  // Files under /proc report a size of 0 though reading them gives text, so a copy that trusts the
  // size would come out empty.
  ASSERT_TRUE(platform::CopyFileReplacing("/proc/version",
                                          dir.path() + "version", &reason))
      << reason;
  EXPECT_FALSE(ReadFile(dir.path() + "version").empty());
  EXPECT_EQ(ReadFile(dir.path() + "version"), ReadFile("/proc/version"));
  // The source, "old", "new" and "version".
  EXPECT_EQ(Entries(dir.path()), 4u) << "a temporary file was left behind";
}

TEST(CopyFileReplacing, ACopyThatFindsTheDiskFullLeavesNoPartOfIt) {
  TempDir dir;
  std::string from = dir.path() + "from";
  // 100000 bytes are more than the 65536 the small file system has, so the copy must break off
  // whether or not an old file is there.
  WriteFile(from, Bytes(100000, 2));
  std::string small = dir.path() + "small";
  ASSERT_TRUE(MountSmall(small)) << kMountNeedsRoot;
  WriteFile(small + "/old", "old bytes");
  std::string reason, reasonOld;
  bool copiedNew = platform::CopyFileReplacing(from, small + "/new", &reason);
  bool copiedOld =
      platform::CopyFileReplacing(from, small + "/old", &reasonOld);
  // Read before the unmount takes the file away; the checks follow after it.
  std::string old = ReadFile(small + "/old");
  std::size_t entries = Entries(small);
  umount(small.c_str());
  EXPECT_FALSE(copiedNew);
  EXPECT_EQ(reason, std::strerror(ENOSPC));
  EXPECT_FALSE(copiedOld);
  EXPECT_EQ(old, "old bytes");
  EXPECT_EQ(entries, 1u) << "a partial copy was left behind";
}

// Reads of one file come from the file read last until the file changes;
// whatever way it changed, the next read sees the change.
TEST(ProfileString, ARepeatedReadSeesEveryChangeOfTheFile) {
  // `a` and `b` are what key k in the sections A and B must read as after the change, "-" being
  // the default given for a key that is not there.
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
         // The size stays the same, and two writes close together may get the same time from the
         // system's clock. The modification time is therefore set to one that differs for certain,
         // while the access time is left as it is.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         utimensat(AT_FDCWD, file.c_str(), times, 0);
       },
       "3", "-"},
      {"replaced by another file of the same size",
       [](const std::string& file) {
         // Same size again, but a different file under the name, so the size by itself cannot give
         // the change away.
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
         std::string reason;
         platform::SetProfileString(file, "A", "k", "6", &reason);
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
    // Asked before the change as well, so that an absent section, too, has been read once; the
    // append then has to make it appear.
    ASSERT_EQ(platform::ProfileString(file, "B", "k", "-"), "-") << c.name;
    c.change(file);
    EXPECT_EQ(platform::ProfileString(file, "A", "k", "-"), c.a) << c.name;
    EXPECT_EQ(platform::ProfileString(file, "B", "k", "-"), c.b) << c.name;
  }
}

}  // namespace
