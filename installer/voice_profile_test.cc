#include "installer/voice_profile.h"

#include <gtest/gtest.h>

namespace {

TEST(IsVoiceName, MatchesOnlyTheNameWhateverTheCaseOfAToZ) {
  for (const char* name : {"Ombrel", "OMBREL", "ombrel", "oMbReL"})
    EXPECT_TRUE(IsVoiceName(name)) << name;
  for (const char* name :
       {"", "Ombrel2", "Ombre", " Ombrel", "Ombrel ", "0mbrel", "Ömbrel"})
    EXPECT_FALSE(IsVoiceName(name)) << name;
}

}  // namespace
