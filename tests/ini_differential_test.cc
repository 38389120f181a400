// The native INI engine against the Windows profile functions: the same
// reads and writes on two copies of each file, one through the engine, one
// through GetPrivateProfileStringA and WritePrivateProfileStringA in the
// probe program under Wine. Every read must give the same result, and after
// every write both files must read back the same through the Windows
// functions. At every read, the section read at once must tell each key's
// value as a read of that key alone gives it, or say it cannot: the key
// read, and every name the section holds, on both backends; and whether the
// section is there, told from that read, must be what the file's section
// names tell, on both backends. Only on the files
// of one short list, where Wine is known to differ from Windows
// (WindowsOverWineIniCases), is the engine held to Windows' results instead.
// OMBREL_PROGRAM names the probe; OMBREL_RUNNER is "wine".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/ini/ini_encoding.h"
#include "platform/settings.h"
#include "tests/hex.h"
#include "tests/ini_cases.h"
#include "tests/profile_results.h"
#include "tests/program_runner.h"
#include "tests/temp_dir.h"
#include "tools/tools.h"

namespace fs = std::filesystem;

namespace {

// A dump as the probe writes it, made readable.
std::string ShowDump(const std::string& dump) {
  std::istringstream fields(dump.substr(1));
  std::string out, section, key, value;
  while (fields >> section >> key >> value)
    out += "  [" + Escape(Unhex(section)) + "] " + Escape(Unhex(key)) + "=" +
           Escape(Unhex(value)) + "\n";
  return out;
}

// One line of the probe's results that the engine's result must equal.
struct Check {
  const IniCase* c;
  std::size_t op;
  enum Kind { kRead, kWrite, kDump, kSection, kListed } kind;
  std::string native;  // the engine's result, as the probe writes it
  // kSection: the key, and what the native section read told of it ("?"
  // where it could not tell) against the native read of the key alone.
  // kListed: whether the section is there, told from the native section
  // read ("1" or "0"), against the native section names.
  std::string key, nativeAlone;
};

// The answer of a section read, as the probe writes it.
std::string Told(bool known, const std::string& value) {
  if (!known) return "?";
  return value == kAbsentValue ? "-" : Hex(value);
}

// The key of `op` and every name of its section, each once.
std::vector<std::string> KeysToTell(const std::string& file, const IniOp& op) {
  std::vector<std::string> keys = {op.key};
  for (const platform::ProfileEntry& entry :
       platform::ProfileSection(file, op.section))
    if (std::find(keys.begin(), keys.end(), entry.name) == keys.end())
      keys.push_back(entry.name);
  return keys;
}

// Whether Wine would read `text` otherwise than Windows, as a file of
// WindowsOverWineIniCases.
bool MarkedAsOnlyWineKnows(const std::string& text) {
  return text.rfind("\xef\xbb\xbf", 0) == 0 || text.rfind("\xfe\xff", 0) == 0;
}

// Runs the probe on `commands` in `dir` and gives its results after the
// line of the code page, which must be Windows' Western one.
void RunProbe(const TempDir& dir, const std::string& commands,
              std::istringstream* results) {
  ProgramRunner& runner = ProgramRunner::Get();
  WriteFile(dir.path() + "commands.txt", commands);
  RunResult run =
      runner.Run(dir.path(), {runner.ProgramPath(dir.path() + "commands.txt"),
                              runner.ProgramPath(dir.path() + "results.txt")});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  results->str(ReadFile(dir.path() + "results.txt"));
  std::string codePage;
  std::getline(*results, codePage);
  ASSERT_EQ(codePage, "1252") << "the tests expect Windows' Western code page";
}

void RunDifferential(const std::vector<IniCase>& cases,
                     const std::string& origin) {
  ProgramRunner& runner = ProgramRunner::Get();
  ASSERT_TRUE(runner.UnderWine()) << "the probe runs under Wine";
  TempDir dir;
  std::ostringstream commands;
  std::vector<Check> checks;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const IniCase& c = cases[i];
    ASSERT_FALSE(MarkedAsOnlyWineKnows(c.text)) << c.name;
    std::string windows = dir.path() + "w" + std::to_string(i) + ".ini";
    std::string native = dir.path() + "n" + std::to_string(i) + ".ini";
    WriteFile(windows, c.text);
    WriteFile(native, c.text);
    for (std::size_t j = 0; j < c.ops.size(); ++j) {
      const IniOp& op = c.ops[j];
      std::string fields = Hex(runner.ProgramPath(windows)) + " " +
                           Hex(op.section) + " " + Hex(op.key);
      if (!op.write) {
        std::string value =
            platform::ProfileString(native, op.section, op.key, kAbsentValue);
        commands << "R " << fields << "\n";
        checks.push_back({&c, j, Check::kRead,
                          value == kAbsentValue ? "-" : Hex(value), "", ""});
        std::vector<platform::ProfileEntry> entries =
            platform::ProfileSection(native, op.section);
        for (const std::string& key : KeysToTell(native, op)) {
          std::string told;
          bool known = SectionString(entries, key, kAbsentValue, &told);
          std::string alone =
              platform::ProfileString(native, op.section, key, kAbsentValue);
          commands << "S " << Hex(runner.ProgramPath(windows)) << " "
                   << Hex(op.section) << " " << Hex(key) << "\n";
          checks.push_back({&c, j, Check::kSection, Told(known, told), key,
                            Told(true, alone)});
        }
        commands << "H " << Hex(runner.ProgramPath(windows)) << " "
                 << Hex(op.section) << "\n";
        checks.push_back(
            {&c, j, Check::kListed,
             HasProfileSection(native, op.section, entries) ? "1" : "0", "",
             HasProfileSection(native, op.section) ? "1" : "0"});
        continue;
      }
      std::string reason;
      bool ok = op.remove ? platform::DeleteProfileKey(native, op.section,
                                                       op.key, &reason)
                          : platform::SetProfileString(
                                native, op.section, op.key, op.value, &reason);
      std::string snapshot = native + "." + std::to_string(j);
      if (fs::exists(native)) fs::copy_file(native, snapshot);
      if (op.remove)
        commands << "X " << fields << "\n";
      else
        commands << "W " << fields << " " << Hex(op.value) << "\n";
      commands << "D " << Hex(runner.ProgramPath(windows)) << "\n"
               << "D " << Hex(runner.ProgramPath(snapshot)) << "\n";
      checks.push_back({&c, j, Check::kWrite, ok ? "1" : "0", "", ""});
      checks.push_back({&c, j, Check::kDump, "", "", ""});
    }
  }
  std::istringstream results;
  RunProbe(dir, commands.str(), &results);
  if (testing::Test::HasFatalFailure()) return;
  int failures = 0;
  for (const Check& check : checks) {
    std::string windows, second;
    ASSERT_TRUE(std::getline(results, windows)) << "results cut short";
    if (check.kind == Check::kSection) {
      std::istringstream fields(windows);
      std::string told, alone;
      fields >> told >> alone;
      bool windowsSame = told == "?" || told == alone;
      bool nativeSame =
          check.native == "?" || check.native == check.nativeAlone;
      if (windowsSame && nativeSame) continue;
      const IniOp& op = check.c->ops[check.op];
      ADD_FAILURE() << origin << ", case " << check.c->name << ", operation "
                    << check.op << ": [" << Escape(op.section) << "] "
                    << Escape(check.key)
                    << " told from the section read at "
                       "once\nfile: "
                    << Escape(check.c->text)
                    << "\nWindows, section: " << Escape(Unhex(told)) << " ("
                    << told << "), the key alone: " << Escape(Unhex(alone))
                    << " (" << alone
                    << ")\nengine, section: " << Escape(Unhex(check.native))
                    << " (" << check.native
                    << "), the key alone: " << Escape(Unhex(check.nativeAlone))
                    << " (" << check.nativeAlone << ")";
      if (++failures == 10) return;
      continue;
    }
    if (check.kind == Check::kListed) {
      std::istringstream fields(windows);
      std::string told, listed;
      fields >> told >> listed;
      if (told == listed && check.native == check.nativeAlone) continue;
      const IniOp& op = check.c->ops[check.op];
      ADD_FAILURE() << origin << ", case " << check.c->name << ", operation "
                    << check.op << ": whether [" << Escape(op.section)
                    << "] is there, told from the section read at once\nfile: "
                    << Escape(check.c->text) << "\nWindows, section: " << told
                    << ", section names: " << listed
                    << "\nengine, section: " << check.native
                    << ", section names: " << check.nativeAlone;
      if (++failures == 10) return;
      continue;
    }
    if (check.kind == Check::kDump) std::getline(results, second);
    bool unicode =
        ini::Decode(check.c->text).encoding != ini::Encoding::kCodePage;
    bool same = check.kind == Check::kDump
                    ? windows == second
                    : windows == check.native ||
                          (unicode && SameButForBestFit(Unhex(windows),
                                                        Unhex(check.native)));
    if (same) continue;
    const IniOp& op = check.c->ops[check.op];
    std::ostringstream why;
    why << origin << ", case " << check.c->name << ", operation " << check.op
        << ": " << (op.write ? "write" : "read") << " [" << Escape(op.section)
        << "] " << Escape(op.key);
    if (op.remove)
      why << " removed";
    else if (op.write)
      why << " = " << Escape(op.value);
    why << "\nfile: " << Escape(check.c->text) << "\n";
    if (check.kind == Check::kDump)
      why << "read back after Windows' write:\n"
          << ShowDump(windows) << "read back after the engine's write:\n"
          << ShowDump(second);
    else
      why << "Windows: " << Escape(Unhex(windows)) << " (" << windows
          << ")\nengine:  " << Escape(Unhex(check.native)) << " ("
          << check.native << ")";
    ADD_FAILURE() << why.str();
    if (++failures == 10) return;
  }
}

TEST(IniDifferential, WhereWindowsIsFollowedOverWine) {
  for (const WindowsOverWineCase& c : WindowsOverWineIniCases()) {
    TempDir dir;
    std::string file = dir.path() + "settings.ini";
    WriteFile(file, c.file.text);
    for (std::size_t i = 0; i < c.file.ops.size(); ++i) {
      const IniOp& op = c.file.ops[i];
      std::optional<std::string> got;
      if (op.write) {
        std::string reason;
        got = platform::SetProfileString(file, op.section, op.key, op.value,
                                         &reason)
                  ? "1"
                  : "0";
      } else {
        std::string value =
            platform::ProfileString(file, op.section, op.key, kAbsentValue);
        if (value != kAbsentValue) got = value;
      }
      EXPECT_EQ(got, c.windows[i])
          << c.file.name << ", operation " << i << "\n"
          << c.reason << "\nfile: " << Escape(c.file.text);
    }
  }
}

// The listing of a section's keys, on which the uninstaller decides
// whether a file it created holds settings of the user's: as the profile
// functions list them, each name ending with NUL. A line without "=" is
// no key.
TEST(IniDifferential, KeyListings) {
  const std::vector<std::string> kFiles = {
      "[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n",
      "[s]\r\nalone\r\n\r\n[t]\r\nk=1\r\n",
      "[s]\r\n; a comment\r\n k = 1 \r\n=2\r\nlast",
      "[t]\r\nk=1\r\n[s]\r\n\r\n",
  };
  ProgramRunner& runner = ProgramRunner::Get();
  ASSERT_TRUE(runner.UnderWine()) << "the probe runs under Wine";
  TempDir dir;
  std::ostringstream commands;
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    std::string file = dir.path() + "k" + std::to_string(i) + ".ini";
    WriteFile(file, kFiles[i]);
    commands << "K " << Hex(runner.ProgramPath(file)) << " " << Hex("s")
             << "\n";
    std::string names;
    for (const std::string& name : platform::ProfileKeys(file, "s"))
      names += name + '\0';
    listed.push_back(names);
  }
  std::istringstream results;
  RunProbe(dir, commands.str(), &results);
  if (testing::Test::HasFatalFailure()) return;
  std::string line;
  for (std::size_t i = 0; i < kFiles.size(); ++i) {
    ASSERT_TRUE(std::getline(results, line)) << "results cut short";
    // A section without keys lists as the default the probe gives.
    std::string windows = Unhex(line) == kAbsentValue ? "" : Unhex(line);
    EXPECT_EQ(Escape(listed[i]), Escape(windows))
        << "file: " << Escape(kFiles[i]);
  }
}

TEST(IniDifferential, HandMadeFiles) {
  RunDifferential(HandMadeIniCases(), "hand-made files");
}

TEST(IniDifferential, EveryByteAtEveryPlace) {
  RunDifferential(EveryByteIniCases(), "every byte at every place");
}

TEST(IniDifferential, GeneratedFiles) {
  RunDifferential(GeneratedIniCases(kGeneratedIniSeed, kGeneratedIniCount),
                  "generated files, seed " + std::to_string(kGeneratedIniSeed));
}

}  // namespace
