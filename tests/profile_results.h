// The results file the profile probe writes when it runs the INI cases on
// its own (profile_probe --cases), and which compare_profile_results holds
// against the native engine. One line each, fields separated by a blank,
// names, values and bytes in the hex form of tests/hex.h:
//
//   ombrel-profile-results 1      the format and its version
//   system Windows 10.0.26100     where it ran: "Windows" and the version,
//                                 or "Wine", Wine's version and the Windows
//                                 version Wine shows
//   codepage 1252                 the ANSI code page
//   set NAME COUNT                a set of cases (IniCaseSetNamed), then
//   case NAME DIGEST              for each of its cases, its name and its
//                                 CaseDigest, then one line per
//                                 operation of the case, in order:
//   R VALUE                       a read: the value, or "-" when absent
//   W 1                           a write: "1" when it succeeded, else "0"
//   X 1                           a removal of a key or section: the same
//   D VALUE ...                   after every W or X: the file read back, a
//                                 read of each of the case's ReadBackNames
//                                 in their order, each a value or "-"
//   end                           the last line of a complete file
#ifndef OMBREL_TESTS_PROFILE_RESULTS_H_
#define OMBREL_TESTS_PROFILE_RESULTS_H_

#include <cstdint>
#include <string>

#include "tests/ini_cases.h"

constexpr char kProfileResultsFormat[] = "ombrel-profile-results 1";

// The value the probe asks for when a key is absent: no value of the cases
// reads like this.
constexpr char kAbsentValue[] = "\x7f(absent)\x7f";

// A short mark of a case's file and operations (FNV-1a, 64 bits, in hex),
// by which the comparison knows that it made the same case as the probe.
inline std::string CaseDigest(const IniCase& c) {
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](const std::string& bytes) {
    // The length first, so that no two lists of strings run together.
    for (unsigned char b : std::to_string(bytes.size()) + ":" + bytes) {
      hash ^= b;
      hash *= 1099511628211ull;
    }
  };
  add(c.text);
  for (const IniOp& op : c.ops) {
    add(op.write ? (op.remove ? "X" : "W") : "R");
    add(op.section);
    add(op.key);
    add(op.value);
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int shift = 60; shift >= 0; shift -= 4)
    out += digits[(hash >> shift) & 15];
  return out;
}

#endif  // OMBREL_TESTS_PROFILE_RESULTS_H_
