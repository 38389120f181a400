// Applies the Windows profile functions to settings files, a batch at a
// time, so that one start of the program serves thousands of operations.
// Usage: profile_probe COMMANDS RESULTS
// Each command is a line of hex-encoded fields separated by blanks:
//   R file section key     -> the value read, or "-" when the key is absent
//   W file section key val -> "1" when the write succeeded, else "0"
//   X file section key     -> the same for the removal of the key, or of
//                             the whole section when the key is empty
//   D file                 -> every section, key and value, as read back
//   S file section key     -> the key's value told from the section read
//                             at once, as the installer reads its slots
//                             ("?" where that cannot tell, "-" for none),
//                             then the value that the installer's read of
//                             that key alone gives ("-" for none), both
//                             UTF-8
// The first line of RESULTS is the ANSI code page.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/hex.h"
#include "tools/tools.h"

namespace {

// Stands for an absent key: no value of the tests reads like this.
const char kAbsent[] = "\x7f(absent)\x7f";

std::string Read(const std::string& file, const char* section,
                 const char* key) {
  std::vector<char> buffer(2048);
  for (;;) {
    DWORD n = GetPrivateProfileStringA(section, key, kAbsent, buffer.data(),
                                       static_cast<DWORD>(buffer.size()),
                                       file.c_str());
    // Lists of names come back cut when the buffer is too small.
    if (key || n + 2 < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);
  }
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
      platform::ProfileString(utf8File, utf8Section, utf8Key, kAbsent);
  bool known = SectionString(platform::ProfileSection(utf8File, utf8Section),
                             utf8Key, kAbsent, &told);
  auto show = [](const std::string& value) {
    return value == kAbsent ? std::string("-") : Hex(value);
  };
  return (known ? show(told) : "?") + " " + show(alone);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream commands(argv[1]);
  std::ofstream results(argv[2], std::ios::binary);
  results << GetACP() << "\n";
  std::string line;
  while (std::getline(commands, line)) {
    std::istringstream fields(line);
    std::string op, file, section, key, value;
    fields >> op >> file >> section >> key >> value;
    file = Unhex(file);
    if (op == "R") {
      std::string read = Read(file, Unhex(section).c_str(), Unhex(key).c_str());
      results << (read == kAbsent ? "-" : Hex(read)) << "\n";
    } else if (op == "W") {
      results << (WritePrivateProfileStringA(Unhex(section).c_str(),
                                             Unhex(key).c_str(),
                                             Unhex(value).c_str(), file.c_str())
                      ? "1"
                      : "0")
              << "\n";
    } else if (op == "X") {
      std::string name = Unhex(key);
      results << (WritePrivateProfileStringA(
                      Unhex(section).c_str(),
                      name.empty() ? nullptr : name.c_str(), nullptr,
                      file.c_str())
                      ? "1"
                      : "0")
              << "\n";
    } else if (op == "S") {
      results << SectionCheck(file, Unhex(section), Unhex(key)) << "\n";
    } else if (op == "D") {
      results << "D" << Dump(file) << "\n";
    } else {
      return 2;
    }
  }
  return results ? 0 : 1;
}
