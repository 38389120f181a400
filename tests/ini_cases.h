// Settings files and the reads and writes to try on them, for the tests
// that hold the native INI engine to the Windows profile functions.
#ifndef OMBREL_TESTS_INI_CASES_H_
#define OMBREL_TESTS_INI_CASES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct IniOp {
  bool write;
  std::string section, key, value;
  // A write that removes the key, or the whole section when `key` is empty.
  bool remove = false;
};

struct IniCase {
  std::string name;
  std::string text;
  std::vector<IniOp> ops;
};

// Files made by hand, each showing one thing a parser can get wrong.
std::vector<IniCase> HandMadeIniCases();

// Files with each byte value, 0 to 255, at each place in a header or an
// entry where it could change how the line reads.
std::vector<IniCase> EveryByteIniCases();

// `count` files and operations from a generator seeded with `seed`, so that
// every run tries the same ones.
std::vector<IniCase> GeneratedIniCases(std::uint32_t seed, int count);

// The seed and number of the generated files every run of the tests tries.
constexpr std::uint32_t kGeneratedIniSeed = 20261218;
constexpr int kGeneratedIniCount = 3000;

// A file on which Wine's profile functions are known to read otherwise than
// Windows' do, with the reason and the results Windows gives for each of its
// operations: a read's value (none when the key is absent), or "1" or "0"
// for a write. The engine follows Windows on these.
struct WindowsOverWineCase {
  IniCase file;
  const char* reason;
  std::vector<std::optional<std::string>> windows;
};

// The one list of such files.
std::vector<WindowsOverWineCase> WindowsOverWineIniCases();

// The cases of one kind, under the name the probe's results give them.
struct IniCaseSet {
  std::string name;
  std::vector<IniCase> cases;
};

// The sets' names.
constexpr char kHandMadeSet[] = "hand-made";
constexpr char kWindowsOverWineSet[] = "windows-over-wine";
constexpr char kEveryByteSet[] = "every-byte";
constexpr char kGeneratedSet[] = "generated";

// What the probe runs on its own: the hand-made files, those of the list
// above, the files with every byte at every place, and the generated files.
// `generated` is how many of the generated files, from the first.
// `everyByte` leaves out the files with every byte when false.
std::vector<IniCaseSet> ProbeIniCaseSets(int generated, bool everyByte);

// The set of that name with its first `count` cases, as ProbeIniCaseSets
// makes it; none when there is no such set or it has fewer cases.
std::optional<IniCaseSet> IniCaseSetNamed(const std::string& name, int count);

// The names a case's file is read back by after each of its writes: each
// section its operations name with each key they name, in the order they
// first appear.
std::vector<std::pair<std::string, std::string>> ReadBackNames(
    const IniCase& c);

// Whether a value read from a Unicode file is the same but for the engine's
// "?" where Windows shows a look-alike from its best-fit table, which the
// engine does not carry. Nothing else is let through.
bool SameButForBestFit(const std::string& windows, const std::string& engine);

// `text` as UTF-16 little endian after its mark, FF FE; `bigEndian` gives
// the other byte order after FE FF.
std::string Utf16(const std::u16string& text, bool bigEndian = false);

// Bytes made readable for a failure message.
std::string Escape(const std::string& bytes);

#endif  // OMBREL_TESTS_INI_CASES_H_
