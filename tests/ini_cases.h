// Settings files and the reads and writes to try on them, for the tests
// that hold the native INI engine to the Windows profile functions.
#ifndef OMBREL_TESTS_INI_CASES_H_
#define OMBREL_TESTS_INI_CASES_H_

#include <cstdint>
#include <string>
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

// `text` as UTF-16 little endian after its mark, FF FE; `bigEndian` gives
// the other byte order after FE FF.
std::string Utf16(const std::u16string& text, bool bigEndian = false);

// Bytes made readable for a failure message.
std::string Escape(const std::string& bytes);

#endif  // OMBREL_TESTS_INI_CASES_H_
