#include "core/settings_layout.h"

#include <gtest/gtest.h>

namespace {

// An application-data folder redirected to a drive's root ends with its
// separator; the settings paths must not get a second one.
TEST(SettingsRoot, JoinsTheBaseWithOneSeparator) {
  EXPECT_EQ(SettingsRoot("/", 9), "/Freedom Scientific/JAWS/9.0/SETTINGS/");
  EXPECT_EQ(SettingsRoot("/home/a/.config", 17),
            "/home/a/.config/Freedom Scientific/JAWS/17.0/SETTINGS/");
}

TEST(IsVoiceName, MatchesOnlyTheNameWhateverTheCaseOfAToZ) {
  for (const char* name : {"Ombrel", "OMBREL", "ombrel", "oMbReL"})
    EXPECT_TRUE(IsVoiceName(name)) << name;
  for (const char* name :
       {"", "Ombrel2", "Ombre", " Ombrel", "Ombrel ", "0mbrel", "Ömbrel"})
    EXPECT_FALSE(IsVoiceName(name)) << name;
}

}  // namespace
