// Holds the results the profile probe wrote when it ran the INI cases on its
// own (on Windows, or under Wine) against the native engine: runs the same
// cases through the engine and prints every case where the two differ.
// Usage: compare_profile_results RESULTS
// Differences are expected where the results come from Wine and the file is
// one of those Wine is known to read otherwise than Windows
// (WindowsOverWineIniCases), on which the engine follows Windows; and a
// value read from a Unicode file may hold the engine's "?" where Windows
// shows a look-alike from its best-fit table. Every other difference is
// unexpected. Exit code 0 when there is none, 1 when there is, 2 when the
// file is no complete set of results of these cases.
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini/ini_encoding.h"
#include "platform/settings.h"
#include "tests/hex.h"
#include "tests/ini_cases.h"
#include "tests/profile_results.h"
#include "tests/temp_dir.h"

namespace {

// What the results file says, read a line at a time.
class ResultLines {
 public:
  explicit ResultLines(const std::string& path) : in_(path, std::ios::binary) {}

  // The next line; false, with a message, at the end of the file.
  bool Read(std::string* line) {
    ++number_;
    if (std::getline(in_, *line)) return true;
    return Fail("the file ends before its end line");
  }

  // The next line, which must start with `tag` and a blank (or be `tag`
  // alone); its rest goes to `rest`. False, with a message, when it does
  // not.
  bool Next(const std::string& tag, std::string* rest) {
    std::string line;
    if (!Read(&line)) return false;
    if (line == tag) {
      rest->clear();
      return true;
    }
    if (line.compare(0, tag.size() + 1, tag + " ") != 0)
      return Fail("\"" + tag + "\" expected");
    *rest = line.substr(tag.size() + 1);
    return true;
  }

  bool Fail(const std::string& what) {
    std::cerr << "error: line " << number_ << ": " << what << "\n";
    return false;
  }

 private:
  std::ifstream in_;
  int number_ = 0;
};

// A read of the engine's, as the results give one.
std::string NativeRead(const std::string& file, const std::string& section,
                       const std::string& key) {
  std::string value = platform::ProfileString(file, section, key, kAbsentValue);
  return value == kAbsentValue ? "-" : Hex(value);
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// Whether a read of the probe's and the engine's differ only where a
// Unicode file's text has a character code page 1252 lacks.
bool ReadsSameButForBestFit(const std::string& probe,
                            const std::string& engine) {
  return probe != "-" && engine != "-" &&
         SameButForBestFit(Unhex(probe), Unhex(engine));
}

std::string ShowOp(const IniOp& op) {
  std::string shown = std::string(op.write ? "write" : "read") + " [" +
                      Escape(op.section) + "] " + Escape(op.key);
  if (op.remove) return shown + " removed";
  if (op.write) return shown + " = " + Escape(op.value);
  return shown;
}

std::string ShowValue(const std::string& line) {
  if (line == "-") return "(absent)";
  return Escape(Unhex(line)) + " (" + line + ")";
}

struct Tally {
  int cases = 0, operations = 0, unexpected = 0, expected = 0, bestFit = 0;
};

// Runs one case through the engine, holds it to the probe's lines and
// prints it when they differ. False when the results cannot be read.
bool CompareCase(ResultLines& lines, const IniCaseSet& set, std::size_t index,
                 const std::string& where, const char* knownReason,
                 const TempDir& dir, Tally* tally) {
  const IniCase& c = set.cases[index];
  std::string rest;
  if (!lines.Next("case", &rest)) return false;
  if (rest != Hex(c.name) + " " + CaseDigest(c))
    return lines.Fail("the results are of other cases than case " + c.name +
                      " of " + set.name);
  std::string file = dir.path() + set.name + "-" + std::to_string(index);
  WriteFile(file, c.text);
  bool unicode = ini::Decode(c.text).encoding != ini::Encoding::kCodePage;
  std::ostringstream shown;
  int differences = 0;
  // Holds one read, or a write's result, of the probe's to the engine's;
  // false when they differ.
  auto same = [&](const std::string& probe, const std::string& engine) {
    ++tally->operations;
    if (probe == engine) return true;
    if (unicode && ReadsSameButForBestFit(probe, engine)) {
      ++tally->bestFit;
      return true;
    }
    ++differences;
    return false;
  };
  auto show = [&](const std::string& what, const std::string& probe,
                  const std::string& engine) {
    shown << "  " << what << "\n    " << where << ": " << ShowValue(probe)
          << "\n    engine: " << ShowValue(engine) << "\n";
  };
  const auto names = ReadBackNames(c);
  for (std::size_t j = 0; j < c.ops.size(); ++j) {
    const IniOp& op = c.ops[j];
    std::string what = "operation " + std::to_string(j) + ": " + ShowOp(op);
    if (!op.write) {
      std::string engine = NativeRead(file, op.section, op.key);
      if (!lines.Next("R", &rest)) return false;
      if (!same(rest, engine)) show(what, rest, engine);
      continue;
    }
    std::string reason;
    bool ok = op.remove ? platform::DeleteProfileKey(file, op.section, op.key,
                                                     &reason)
                        : platform::SetProfileString(file, op.section, op.key,
                                                     op.value, &reason);
    if (!lines.Next(op.remove ? "X" : "W", &rest)) return false;
    if (!same(rest, ok ? "1" : "0")) show(what, rest, ok ? "1" : "0");
    if (!lines.Next("D", &rest)) return false;
    std::vector<std::string> readBack = Fields(rest);
    if (readBack.size() != names.size())
      return lines.Fail("not one read back for each name of case " + c.name);
    for (std::size_t k = 0; k < names.size(); ++k) {
      const auto& [section, key] = names[k];
      std::string engine = NativeRead(file, section, key);
      if (!same(readBack[k], engine))
        show("after operation " + std::to_string(j) + ", read [" +
                 Escape(section) + "] " + Escape(key),
             readBack[k], engine);
    }
  }
  ++tally->cases;
  if (differences == 0) return true;
  if (knownReason) {
    ++tally->expected;
    std::cout << "expected difference, as Wine is known to differ from "
                 "Windows here: "
              << knownReason << "\n";
  } else {
    ++tally->unexpected;
    std::cout << "UNEXPECTED difference:\n";
  }
  std::cout << "set " << set.name << ", case " << c.name << "\n"
            << "  file: " << Escape(c.text) << "\n"
            << shown.str() << "\n";
  return true;
}

// The exit code, as above.
int Compare(const std::string& path) {
  ResultLines lines(path);
  std::string rest, system, codePage;
  if (!lines.Next(kProfileResultsFormat, &rest) ||
      !lines.Next("system", &system) || !lines.Next("codepage", &codePage))
    return 2;
  if (codePage != "1252") {
    std::cerr << "error: the engine reads and writes as code page 1252; "
                 "these results are of code page "
              << codePage << "\n";
    return 2;
  }
  // "Windows" or "Wine", as the results came from.
  const std::string where = system.substr(0, system.find(' '));
  const bool underWine = where == "Wine";
  const std::vector<WindowsOverWineCase> known = WindowsOverWineIniCases();
  TempDir dir;
  Tally tally;
  for (;;) {
    std::string line;
    if (!lines.Read(&line)) return 2;
    if (line == "end") break;
    if (line.compare(0, 4, "set ") != 0) {
      lines.Fail("\"set\" or \"end\" expected");
      return 2;
    }
    rest = line.substr(4);
    std::istringstream fields(rest);
    std::string name;
    int count = -1;
    fields >> name >> count;
    std::optional<IniCaseSet> set = IniCaseSetNamed(name, count);
    if (!set) {
      lines.Fail("no set " + rest + " among the cases");
      return 2;
    }
    for (std::size_t i = 0; i < set->cases.size(); ++i) {
      const char* reason = underWine && set->name == kWindowsOverWineSet
                               ? known[i].reason
                               : nullptr;
      if (!CompareCase(lines, *set, i, where, reason, dir, &tally)) return 2;
    }
  }
  std::cout << "Results of " << system << ": " << tally.cases << " cases, "
            << tally.operations
            << " results compared with the engine's: " << tally.unexpected
            << " cases differ unexpectedly, " << tally.expected
            << " as Wine is known to, " << tally.bestFit
            << " results only by the engine's \"?\" for a best-fit "
               "look-alike.\n";
  return tally.unexpected == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: compare_profile_results RESULTS\n";
    return 2;
  }
  try {
    return Compare(argv[1]);
  } catch (const std::exception& e) {
    // A field that is not hex, from a file that is not the probe's.
    std::cerr << "error: " << argv[1] << " is no results file: " << e.what()
              << "\n";
    return 2;
  }
}
