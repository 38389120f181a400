// What the end-to-end tests share: a user's world for the program to run
// in, the log a case expects, and the checks of the log and of the tree.
#ifndef OMBREL_TESTS_E2E_WORLD_H_
#define OMBREL_TESTS_E2E_WORLD_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings_layout.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "tests/program_runner.h"
#include "tests/temp_dir.h"

namespace e2e {

namespace fs = std::filesystem;

inline const std::string kStart =
    "****start*************************************************";
inline const std::string kEnd =
    "****End*************************************************";
// Ends an expected line whose rest is the system's reason for a failure.
inline const std::string kAnyReason = "\x01";
inline const std::string kFailed = "*** failed   ";
// The logs in the user's temporary folder, where none can be had beside the
// program.
inline const char kTempLog[] = "ombrel-setup.log";
inline const char kUninstallTempLog[] = "ombrel-uninstall.log";

inline const std::string kSectionText =
    "[Ombrel]\r\nSynthesizer=SAPI5\r\nVoice=Ombrel\r\n";
inline const std::vector<std::string> kSectionLines = {
    "[Ombrel]", "Synthesizer=SAPI5", "Voice=Ombrel"};
inline const std::vector<std::string> kScripts = {"Ombrel.jsb", "Ombrel.jss"};
inline const std::string kJss =
    "Script SayVoice ()\r\nSayString (\"Ombrel\")\r\n";
inline const std::string kJsb = std::string("JSB\0\x01\x02\xff", 7);
inline const std::string kVpf = "[Profile]\r\nName=Ombrel\r\n";

// `path` below `base`, in UTF-8 with forward slashes, as the trees name
// their files.
inline std::string Relative(const fs::path& path, const fs::path& base) {
  return fs::relative(path, base).generic_u8string();
}

// The program's folder and the settings below the application-data folder,
// made anew for every test.
class World {
 public:
  // The vendor's folder goes, whatever the case of its name, and so do the
  // installer's records.
  World() : runner_(ProgramRunner::Get()) {
    for (const auto& entry :
         fs::directory_iterator(Local(runner_.SettingsBase()))) {
      std::string name = entry.path().filename().u8string();
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (name == "freedom scientific") RemoveTree(entry.path().u8string());
    }
    RemoveTree(runner_.RecordsFolder());
    for (const char* log : {kTempLog, kUninstallTempLog})
      fs::remove(Local(runner_.TempFolder() + log));
    fs::create_directories(Local(App()));
    // The user the program runs as must reach a program folder below it.
    fs::permissions(Local(app_.path()),
                    fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
  }

  // Local paths.
  std::string App(const std::string& rel = "") const {
    return app_.path() + runner_.AppFolder() + rel;
  }
  std::string Vendor() const {
    return runner_.SettingsBase() + "/Freedom Scientific";
  }
  std::string Settings(int n, const std::string& rel = "") const {
    return Vendor() + "/JAWS/" + std::to_string(n) + ".0/SETTINGS/" + rel;
  }
  std::string Enu(int n) const { return Settings(n, "enu/"); }
  std::string Jcf(int n) const { return Settings(n, "enu/DEFAULT.JCF"); }
  std::string Ini(int n) const { return Settings(n, "VoiceProfiles.INI"); }
  std::string Vpf(int n) const {
    return Settings(n, "VoiceProfiles/Ombrel.VPF");
  }

  // A local path as the program spells it.
  std::string Prog(const std::string& local) const {
    return runner_.ProgramPath(local);
  }

  void Put(const std::string& path, const std::string& bytes) const {
    WriteFile(path, bytes);
  }
  void Folder(const std::string& path) const {
    fs::create_directories(Local(path));
  }
  // Takes every write permission away: the file or folder is read-only.
  void ReadOnly(const std::string& path) const {
    fs::permissions(Local(path),
                    fs::perms::owner_write | fs::perms::group_write |
                        fs::perms::others_write,
                    fs::perm_options::remove);
  }
  // Gives a file the hidden ('h') or system ('s') attribute.
  void Attribute(const std::string& path, char attribute) const {
    runner_.HandOver(App());
    runner_.HandOver(runner_.SettingsBase());
    runner_.AddAttribute(path, attribute);
  }

  // Files below the vendor's folder, by their path relative to it.
  using Tree = std::map<std::string, std::string>;
  void Lay(const Tree& tree) const {
    for (const auto& [path, bytes] : tree) Put(Vendor() + "/" + path, bytes);
  }
  // Every file and folder below the application-data folder, with the
  // bytes of each file.
  Tree Snapshot() const {
    Tree tree;
    fs::path base = Local(runner_.SettingsBase());
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      std::string rel = Relative(entry.path(), base);
      tree[entry.is_directory() ? rel + "/" : rel] =
          entry.is_directory() ? "" : ReadFile(entry.path().u8string());
    }
    return tree;
  }

  std::string Records() const { return runner_.RecordsFolder(); }
  std::string Base() const { return runner_.SettingsBase(); }
  std::string UninstallerName() const { return runner_.UninstallerName(); }
  std::map<std::string, std::string> UninstallEntry() const {
    return runner_.UninstallEntry();
  }
  RunResult RunKilledAfter(int microseconds) const {
    return runner_.RunKilledAfter(App(), microseconds);
  }
  RunResult UninstallKilledAfter(int microseconds) const {
    return runner_.RunUninstallerKilledAfter(App(), microseconds);
  }
  RunResult RunTraced(const std::string& trace) const {
    return runner_.RunTraced(App(), trace);
  }
  RunResult RunKeptUninstaller(const std::string& kept) const {
    return runner_.RunAt(kept);
  }
  RunResult Uninstall() const { return runner_.RunUninstaller(App()); }

  // Nothing below the vendor's folder but `tree`: no file or folder added,
  // none changed.
  void ExpectTree(const Tree& tree) const {
    Tree actual, expected = tree;
    for (const auto& [path, bytes] : tree)
      for (fs::path p = Local(path).parent_path(); !p.empty();
           p = p.parent_path())
        expected[p.generic_u8string() + "/"] = "";
    for (const auto& entry :
         fs::recursive_directory_iterator(Local(Vendor()))) {
      std::string rel = Relative(entry.path(), Local(Vendor()));
      if (entry.is_directory())
        actual[rel + "/"] = "";
      else
        actual[rel] = ReadFile(entry.path().u8string());
    }
    EXPECT_EQ(actual, expected);
  }

  // What ships beside the program.
  void ShipData() const {
    Put(App("Scripts/Ombrel.jss"), kJss);
    Put(App("Scripts/Ombrel.jsb"), kJsb);
    Put(App("Sapi/Ombrel.VPF"), kVpf);
    Put(App("Sapi/MainSection.txt"), kSectionText);
  }

  const ProgramRunner& runner() const { return runner_; }

  RunResult Run(bool withoutAppData = false) {
    withoutAppData_ = withoutAppData;
    RunResult result = runner_.Run(App(), {}, withoutAppData);
    if (!UnicodeLog())
      result.standardError = platform::TextFromCodePage(result.standardError);
    return result;
  }
  std::vector<RunResult> RunTogether(int count) const {
    return runner_.RunTogether(App(), count);
  }
  std::string Log() const { return ReadFile(App("Log.txt")); }
  // A log in the user's temporary folder.
  std::string TempLog(const std::string& name) const {
    return ReadFile(runner_.TempFolder() + name);
  }
  RunResult RunInReadOnlyFolder(bool uninstaller) const {
    return runner_.RunInReadOnlyFolder(App(), uninstaller);
  }
  bool UnderWine() const { return runner_.UnderWine(); }

  // Whether the log, and standard error, must be in UTF-8: a folder they
  // name is one that the code page cannot spell.
  bool UnicodeLog() const {
    std::string codePage;
    return !platform::CodePageText(Prog(App()), &codePage) ||
           (!withoutAppData_ &&
            !platform::CodePageText(Prog(runner_.SettingsBase()), &codePage));
  }

 private:
  ProgramRunner& runner_;
  TempDir app_;
  bool withoutAppData_ = false;
};

// The log a scenario expects, line by line.
class ExpectedLog {
 public:
  explicit ExpectedLog(const World& w) : w_(w) { lines_.push_back(kStart); }

  ExpectedLog& Line(const std::string& line) {
    lines_.push_back(line);
    return *this;
  }
  ExpectedLog& Banner(int n) {
    return Line(std::string(23, '*') + std::to_string(n) + std::string(31, '*'))
        .Line(std::string(76, '*'));
  }
  ExpectedLog& Banners(int from, int to) {
    for (int n = from; n <= to; ++n) Banner(n);
    return *this;
  }
  ExpectedLog& Copy(int n, const std::string& name) {
    return Line("***  copyScript " + w_.Prog(w_.App("Scripts/" + name)) +
                " To " + w_.Prog(w_.Enu(n) + name));
  }
  ExpectedLog& Copies(int n) {
    for (const std::string& name : kScripts) Copy(n, name);
    return *this;
  }
  ExpectedLog& Create(int n, const std::string& local) {
    return Line("***  " + std::to_string(n) + "** Creat  " + w_.Prog(local));
  }
  ExpectedLog& Slot(int n, const std::string& listFile, int slot) {
    return Line("***  " + std::to_string(n) + "**  " + w_.Prog(listFile) +
                " Voice Profiles VoiceProfile" + std::to_string(slot) +
                " = Ombrel");
  }
  ExpectedLog& Appends(const std::string& target,
                       const std::vector<std::string>& lines = kSectionLines) {
    for (const std::string& line : lines)
      Line("*** write in   " + w_.Prog(target) + "   " + line);
    return *this;
  }
  // The section a run put into `target` is there already, as it was put.
  ExpectedLog& SectionThere(int n, const std::string& target) {
    return Line("***  " + std::to_string(n) + "** section there already  " +
                w_.Prog(target));
  }
  ExpectedLog& Active(int n, int slot) {
    std::string prefix = "***  " + std::to_string(n) + "**  " +
                         w_.Prog(w_.Jcf(n)) + "Voice Profiles";
    return Line(prefix + "ActiveVoiceProfileName= Ombrel")
        .Line(prefix + "Active= " + std::to_string(slot));
  }
  // A file of the program's own that is missing, so nothing was changed.
  ExpectedLog& MissingData(const std::string& rel) {
    return Line("*** failed   find " + w_.Prog(w_.App(rel)) +
                ": this file of the installer's own is missing beside it, so "
                "nothing was changed");
  }
  // A failed action: the line starts with `what` and gives some reason.
  ExpectedLog& Fail(const std::string& what) {
    return Line(kFailed + what + ": " + kAnyReason);
  }
  // A script that could not be copied into version `n`'s folder.
  ExpectedLog& CopyFailed(int n, const std::string& name) {
    return Fail("copy " + w_.Prog(w_.App("Scripts/" + name)) + " to " +
                w_.Prog(w_.Enu(n) + name));
  }
  // The settings write that stopped the run.
  ExpectedLog& Stop(const std::string& local) {
    return Line(kFailed + "Unable to write to " + w_.Prog(local));
  }

  struct Version {
    bool createJcf = true;
    bool createIni = true;
    int claimed = 20;  // 0 when no slot is claimed
    int active = 20;
    std::vector<std::string> appended = kSectionLines;
    bool sectionThere = false;  // instead of the appended lines
  };
  // The lines of a version that is handled without surprises.
  ExpectedLog& Handled(int n, Version v) {
    return Banner(n).Copies(n).Settled(n, v);
  }
  // What follows a version's script copies when nothing else goes wrong.
  ExpectedLog& Settled(int n, Version v) {
    if (v.createJcf) Create(n, w_.Jcf(n));
    std::string list = n >= 13 ? w_.Ini(n) : w_.Jcf(n);
    if (n >= 13 && v.createIni) Create(n, w_.Ini(n));
    if (v.claimed) Slot(n, list, v.claimed);
    if (v.sectionThere)
      SectionThere(n, list);
    else
      Appends(list, v.appended);
    return Active(n, v.active);
  }
  ExpectedLog& Handled(int n) { return Handled(n, Version{}); }
  ExpectedLog& Settled(int n) { return Settled(n, Version{}); }
  ExpectedLog& End() { return Line(kEnd); }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  const World& w_;
  std::vector<std::string> lines_;
};

inline std::string Show(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (const std::string& line : lines) out << "  |" << line << "\n";
  return out.str();
}

// The lines of `log`, as UTF-8: in the code page, or in UTF-8 after its mark
// when `unicode` (a folder it names needs that).
inline void ExpectLogText(std::string log, bool unicode,
                          const ExpectedLog& expected) {
  const std::string kMark = "\xef\xbb\xbf";
  bool marked = log.rfind(kMark, 0) == 0;
  ASSERT_EQ(marked, unicode) << "the log's encoding:\n" << log;
  log = marked ? log.substr(kMark.size()) : platform::TextFromCodePage(log);
  ASSERT_TRUE(log.size() >= 2 && log.substr(log.size() - 2) == "\r\n")
      << "the log does not end with CR LF:\n"
      << log;
  std::vector<std::string> actual;
  for (std::size_t pos = 0, end; pos < log.size(); pos = end + 2) {
    end = log.find("\r\n", pos);
    actual.push_back(log.substr(pos, end - pos));
  }
  const std::vector<std::string>& want = expected.lines();
  bool same = actual.size() == want.size();
  for (std::size_t i = 0; same && i < want.size(); ++i) {
    const std::string& w = want[i];
    if (w.size() > kAnyReason.size() &&
        w.compare(w.size() - kAnyReason.size(), kAnyReason.size(),
                  kAnyReason) == 0) {
      std::string prefix = w.substr(0, w.size() - kAnyReason.size());
      same = actual[i].size() > prefix.size() &&
             actual[i].compare(0, prefix.size(), prefix) == 0;
    } else {
      same = actual[i] == w;
    }
  }
  EXPECT_TRUE(same) << "log:\n" << Show(actual) << "expected:\n" << Show(want);
}

// The log beside the program.
inline void ExpectLog(const World& w, const ExpectedLog& expected) {
  ExpectLogText(w.Log(), w.UnicodeLog(), expected);
}

// Nothing gone, changed or added between `expected` and `actual`.
inline void ExpectSameTree(const World::Tree& actual,
                           const World::Tree& expected) {
  std::ostringstream differ;
  for (const auto& [path, bytes] : expected) {
    auto found = actual.find(path);
    if (found == actual.end())
      differ << "  gone: " << path << "\n";
    else if (found->second != bytes)
      differ << "  changed: " << path << " (" << found->second.size()
             << " bytes, were " << bytes.size() << ")\n";
  }
  for (const auto& [path, bytes] : actual)
    if (!expected.count(path)) differ << "  added: " << path << "\n";
  EXPECT_EQ(differ.str(), "");
}

}  // namespace e2e

#endif  // OMBREL_TESTS_E2E_WORLD_H_
