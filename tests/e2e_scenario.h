// The table of end-to-end cases, whose rows the Linux runner has more of
// than the Windows one: what a case is, and the settings it starts from.
#ifndef OMBREL_TESTS_E2E_SCENARIO_H_
#define OMBREL_TESTS_E2E_SCENARIO_H_

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/e2e_world.h"

namespace e2e {

struct Scenario {
  const char* name;
  // Lays out the program's data and the settings before the run.
  std::function<void(const World&)> arrange;
  int exitCode;
  std::function<ExpectedLog(const World&)> log;
  // Checks the files after the run.
  std::function<void(const World&)> check;
  // The exit code of a second run, where it is not `exitCode`.
  int secondExitCode = -1;
};

inline void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// Every case, run twice, then the uninstaller (e2e_test.cc).
class Installer : public testing::TestWithParam<Scenario> {};

inline std::string ScenarioName(const testing::TestParamInfo<Scenario>& info) {
  return info.param.name;
}

// The voice-profile keys as the installer leaves them, after `slots`.
inline std::string VoiceProfiles(const std::string& slots, int active) {
  return "[Voice Profiles]\r\n" + slots +
         "ActiveVoiceProfileName=Ombrel\r\nActive=" + std::to_string(active) +
         "\r\n";
}

// A user with versions 12 and 17, each with settings of its own.
inline const World::Tree kUserWith12And17 = {
    {"JAWS/12.0/SETTINGS/enu/DEFAULT.JCF",
     "[Options]\r\nRate=40\r\n[Voice "
     "Profiles]\r\nVoiceProfile20=Eloquence\r\n"},
    {"JAWS/17.0/SETTINGS/enu/DEFAULT.JCF",
     "[Voice Profiles]\r\nActiveVoiceProfileName=Eloquence\r\nActive=20\r\n"},
    {"JAWS/17.0/SETTINGS/VoiceProfiles.INI",
     "[Voice Profiles]\r\nVoiceProfile20=Eloquence\r\n"},
    {"JAWS/17.0/SETTINGS/enu/Ombrel.jss", "an older script"},
};

}  // namespace e2e

#endif  // OMBREL_TESTS_E2E_SCENARIO_H_
