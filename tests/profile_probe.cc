// Applies the Windows profile functions to settings files, a batch at a
// time, so that one start of the program serves thousands of operations.
//
// Usage: profile_probe COMMANDS RESULTS
// Each command is a line of hex-encoded fields separated by blanks:
//   R file section key     -> the value read, or "-" when the key is absent
//   W file section key val -> "1" when the write succeeded, else "0"
//   X file section key     -> the same for the removal of the key, or of
//                             the whole section when the key is empty
//   K file section         -> the names of the section's keys, as listed
//   D file                 -> every section, key and value, as read back
//   S file section key     -> the key's value told from the section read
//                             at once, as the installer reads its slots
//                             ("?" where that cannot tell, "-" for none),
//                             then the value that the installer's read of
//                             that key alone gives ("-" for none), both
//                             UTF-8
// The first line of RESULTS is the ANSI code page.
//
// Usage: profile_probe --cases FOLDER RESULTS [--quick]
// Runs the INI cases of the tests on its own, on files it lays out in
// FOLDER, and writes what the functions return, and read from each file
// after each write, to RESULTS, in the form tests/profile_results.h gives.
// --quick runs only the hand-made files, the files where Wine is known to
// differ and the first 300 generated ones.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/hex.h"
#include "tests/ini_cases.h"
#include "tests/profile_results.h"
#include "tools/tools.h"

namespace {

constexpr int kQuickGenerated = 300;

std::string Read(const std::string& file, const char* section,
                 const char* key) {
  std::vector<char> buffer(2048);
  for (;;) {
    DWORD n = GetPrivateProfileStringA(
        section, key, kAbsentValue, buffer.data(),
        static_cast<DWORD>(buffer.size()), file.c_str());
    // Lists of names come back cut when the buffer is too small.
    if (key || n + 2 < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);
  }
}

// A read as the results give it.
std::string ReadResult(const std::string& file, const std::string& section,
                       const std::string& key) {
  std::string read = Read(file, section.c_str(), key.c_str());
  return read == kAbsentValue ? "-" : Hex(read);
}

// A write, or the removal of the key (of the whole section when the key is
// empty), as the results give it.
std::string WriteResult(const std::string& file, const std::string& section,
                        const std::string& key, const std::string* value) {
  const char* name = value || !key.empty() ? key.c_str() : nullptr;
  return WritePrivateProfileStringA(section.c_str(), name,
                                    value ? value->c_str() : nullptr,
                                    file.c_str())
             ? "1"
             : "0";
}

// A list of names as GetPrivateProfileString gives it: each ends with NUL.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find('\0', pos);
    if (end == std::string::npos) end = list.size();
    names.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

std::string Dump(const std::string& file) {
  std::string out;
  for (const std::string& section : Names(Read(file, nullptr, nullptr))) {
    for (const std::string& key : Names(Read(file, section.c_str(), nullptr))) {
      out += " " + Hex(section) + " " + Hex(key) + " " +
             Hex(Read(file, section.c_str(), key.c_str()));
    }
  }
  return out;
}

// The names and the file come in the code page, the installer's services
// take UTF-8.
std::string SectionCheck(const std::string& file, const std::string& section,
                         const std::string& key) {
  std::string utf8File = platform::TextFromCodePage(file),
              utf8Section = platform::TextFromCodePage(section),
              utf8Key = platform::TextFromCodePage(key), told;
  std::string alone =
      platform::ProfileString(utf8File, utf8Section, utf8Key, kAbsentValue);
  bool known = SectionString(platform::ProfileSection(utf8File, utf8Section),
                             utf8Key, kAbsentValue, &told);
  auto show = [](const std::string& value) {
    return value == kAbsentValue ? std::string("-") : Hex(value);
  };
  return (known ? show(told) : "?") + " " + show(alone);
}

// Whether the section is there, told from the section read at once and
// from the file's section names.
std::string ListedCheck(const std::string& file, const std::string& section) {
  std::string utf8File = platform::TextFromCodePage(file),
              utf8Section = platform::TextFromCodePage(section);
  bool told = HasProfileSection(
      utf8File, utf8Section, platform::ProfileSection(utf8File, utf8Section));
  return std::string(told ? "1" : "0") + " " +
         (HasProfileSection(utf8File, utf8Section) ? "1" : "0");
}

int RunCommands(const char* commandsPath, const char* resultsPath) {
  std::ifstream commands(commandsPath);
  std::ofstream results(resultsPath, std::ios::binary);
  results << GetACP() << "\n";
  std::string line;
  while (std::getline(commands, line)) {
    std::istringstream fields(line);
    std::string op, file, section, key, value;
    fields >> op >> file >> section >> key >> value;
    file = Unhex(file);
    if (op == "R") {
      results << ReadResult(file, Unhex(section), Unhex(key)) << "\n";
    } else if (op == "W") {
      value = Unhex(value);
      results << WriteResult(file, Unhex(section), Unhex(key), &value) << "\n";
    } else if (op == "X") {
      results << WriteResult(file, Unhex(section), Unhex(key), nullptr) << "\n";
    } else if (op == "K") {
      results << Hex(Read(file, Unhex(section).c_str(), nullptr)) << "\n";
    } else if (op == "S") {
      results << SectionCheck(file, Unhex(section), Unhex(key)) << "\n";
    } else if (op == "H") {
      results << ListedCheck(file, Unhex(section)) << "\n";
    } else if (op == "D") {
      results << "D" << Dump(file) << "\n";
    } else {
      return 2;
    }
  }
  return results ? 0 : 1;
}

// Where the probe runs: Windows and its version, or Wine, which the export
// that Wine's ntdll adds tells apart, with the Windows version it shows.
std::string System() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  using WineVersion = const char*(CDECL*)();
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // Through void (*)(), which matches every function type.
  auto wine = reinterpret_cast<WineVersion>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_version")));
  auto version = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  std::string windows = "unknown";
  if (version && version(&info) == 0)
    windows = std::to_string(info.dwMajorVersion) + "." +
              std::to_string(info.dwMinorVersion) + "." +
              std::to_string(info.dwBuildNumber);
  if (wine) return std::string("Wine ") + wine() + " (Windows " + windows + ")";
  return "Windows " + windows;
}

int RunCases(const std::string& folderArg, const char* resultsPath,
             bool quick) {
  // The profile functions look for a file without a full path in the
  // Windows folder.
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(folderArg.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return 2;
  std::string folder = full;
  CreateDirectoryA(folder.c_str(), nullptr);
  if (folder.back() != '\\') folder += '\\';

  std::ofstream results(resultsPath, std::ios::binary);
  results << kProfileResultsFormat << "\n"
          << "system " << System() << "\n"
          << "codepage " << GetACP() << "\n";
  for (const IniCaseSet& set :
       ProbeIniCaseSets(quick ? kQuickGenerated : kGeneratedIniCount, !quick)) {
    results << "set " << set.name << " " << set.cases.size() << "\n";
    for (std::size_t i = 0; i < set.cases.size(); ++i) {
      const IniCase& c = set.cases[i];
      results << "case " << Hex(c.name) << " " << CaseDigest(c) << "\n";
      // A file name of each case's own: the functions keep the file they
      // read last, and know a changed one by its time and size.
      std::string file = folder + set.name + "-" + std::to_string(i) + ".ini";
      std::ofstream(file, std::ios::binary) << c.text;
      const auto names = ReadBackNames(c);
      for (const IniOp& op : c.ops) {
        if (!op.write) {
          results << "R " << ReadResult(file, op.section, op.key) << "\n";
          continue;
        }
        results << (op.remove ? "X " : "W ")
                << WriteResult(file, op.section, op.key,
                               op.remove ? nullptr : &op.value)
                << "\nD";
        for (const auto& [section, key] : names)
          results << " " << ReadResult(file, section, key);
        results << "\n";
      }
      DeleteFileA(file.c_str());
    }
  }
  results << "end\n";
  return results ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--cases") {
    bool quick = argc == 5 && std::string(argv[4]) == "--quick";
    if (argc == 5 && !quick) return 2;
    return RunCases(argv[2], argv[3], quick);
  }
  if (argc != 3) return 2;
  return RunCommands(argv[1], argv[2]);
}
