#include "platform/ini/ini_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> value;
};

class IniLookup : public testing::TestWithParam<ReadCase> {};

TEST_P(IniLookup, ReadsAsTheProfileFunctionsDo) {
  const ReadCase& c = GetParam();
  std::string value;
  bool found = ini::Lookup(c.text, c.section, c.key, &value);
  ASSERT_EQ(found, c.value.has_value());
  if (found) {
    EXPECT_EQ(value, *c.value);
  }
  // A read after one of another key of the section starts where that one
  // found it, and one after a read of another section looks anew.
  for (const char* first : {c.section, "another one"}) {
    ini::SectionHint hint;
    std::string ignored, hinted;
    ini::Lookup(c.text, first, "another key", &ignored, &hint);
    EXPECT_EQ(ini::Lookup(c.text, c.section, c.key, &hinted, &hint), found);
    EXPECT_EQ(hinted, value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookup,
    testing::Values(
        ReadCase{"Plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
        ReadCase{"EmptyText", "", "A", "k", std::nullopt},
        ReadCase{"NoSuchSection", "[B]\r\nk=v\r\n", "A", "k", std::nullopt},
        ReadCase{"NoSuchKey", "[A]\r\nj=v\r\n", "A", "k", std::nullopt},
        ReadCase{"CaseOfNames", "[voice profiles]\nVOICEPROFILE20=x\n",
                 "Voice Profiles", "VoiceProfile20", "x"},
        ReadCase{"BlanksAroundEverything",
                 " \t[ A ] \r\n \tk \t= \t v w \t\r\n", "A", "k", "v w"},
        ReadCase{"DoubleQuotes", "[A]\nk=\" v \"\n", "A", "k", " v "},
        ReadCase{"SingleQuotes", "[A]\nk='v'\n", "A", "k", "v"},
        ReadCase{"UnmatchedQuotes", "[A]\nk=\"v'\n", "A", "k", "\"v'"},
        ReadCase{"LoneQuote", "[A]\nk=\"\n", "A", "k", "\""},
        ReadCase{"EmptyValue", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"FirstDuplicateKeyWins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[A]\nj=1\n[A]\nk=2\n", "A", "k",
                 std::nullopt},
        ReadCase{"KeyBeforeAnySection", "k=0\n[A]\nj=1\n", "A", "k",
                 std::nullopt},
        ReadCase{"KeyOfTheNextSection", "[A]\n[B]\nk=1\n", "A", "k",
                 std::nullopt},
        ReadCase{"KeyOfALaterSection", "[A]\nk=1\n[B]\nj=0\nk=2\n", "B", "k",
                 "2"},
        ReadCase{"LineWithoutEqualsHidesTheKey", "[A]\nk\nk=1\n", "A", "k",
                 std::nullopt},
        ReadCase{"UnclosedHeaderIsNoSection", "[A\nk=1\n", "A", "k",
                 std::nullopt},
        ReadCase{"UnclosedHeaderIsNoEmptySection", "[x\nk=1\n", "", "k",
                 std::nullopt},
        ReadCase{"NameEndsAtLastBracket", "[A]]\nk=1\n", "A]", "k", "1"},
        ReadCase{"NulEndsTheValue", std::string("[A]\nk=a\0b\n", 10), "A", "k",
                 "a"},
        ReadCase{"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "a=b"},
        ReadCase{"CtrlZVerticalTabAndFormFeedAreBlanks",
                 "\x0c[A]\x1a\nk=v\x1a\nj=\x0b\n", "A", "k", "v"},
        ReadCase{"OnlyAVerticalTabIsEmpty", "[A]\nk=\x0b\n", "A", "k", ""},
        ReadCase{"LineBreaksAroundGivenNames", "[A]\nk=1\n", "\r\nA\n", "\nk\r",
                 "1"},
        ReadCase{"LoneCrBreaks", "[A]\rj=0\rk=1\r", "A", "k", "1"},
        ReadCase{"NoFinalBreak", "[A]\r\nk=1", "A", "k", "1"},
        ReadCase{"LongValueWhole", "[A]\nk=" + std::string(3000, 'x') + "\n",
                 "A", "k", std::string(3000, 'x')}),
    [](const testing::TestParamInfo<ReadCase>& info) {
      return info.param.name;
    });

struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

class IniAssign : public testing::TestWithParam<WriteCase> {};

TEST_P(IniAssign, ChangesOnlyWhatItSets) {
  const WriteCase& c = GetParam();
  std::string after = c.before;
  ini::Assign(&after, c.section, c.key, c.value);
  EXPECT_EQ(after, c.after);
  std::string value;
  ASSERT_TRUE(ini::Lookup(after, c.section, c.key, &value));
  EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniAssign,
    testing::Values(
        WriteCase{"CreatesFileAndSection", "", "A", "k", "v", "[A]\r\nk=v\r\n"},
        WriteCase{"ReplacesTheLineOnlyKeepingTheName",
                  "; c\r\n[a]\r\n K = old \r\nz=1\r\n", "A", "k", "new",
                  "; c\r\n[a]\r\nK=new\r\nz=1\r\n"},
        WriteCase{"ReplacesFirstDuplicate", "[A]\nk=1\nk=2\n", "A", "k", "3",
                  "[A]\nk=3\nk=2\n"},
        WriteCase{"AddsAfterLastEntry", "[A]\r\nj=1\r\n\r\n[B]\r\nk=2\r\n", "A",
                  "k", "v", "[A]\r\nj=1\r\nk=v\r\n\r\n[B]\r\nk=2\r\n"},
        WriteCase{"AddsToSectionWithoutBreak", "[A]\nj=1", "A", "k", "v",
                  "[A]\nj=1\nk=v\n"},
        WriteCase{"AddsSectionAfterLastLine", "[B]\nk=2", "A", "k", "v",
                  "[B]\nk=2\n[A]\nk=v\n"},
        WriteCase{"KeepsLoneCrBreaks", "[A]\rj=1\r", "A", "k", "v",
                  "[A]\rj=1\rk=v\r"},
        WriteCase{"KeepsBytesAbove127", "[A]\n\xe9=\xff\n", "A", "k", "v",
                  "[A]\n\xe9=\xff\nk=v\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) {
      return info.param.name;
    });

TEST(IniSectionNames, GivesEveryHeaderLineOnceWhateverStandsAroundIt) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string text;
    Names names;
  } cases[] = {
      {"", {}},
      {"[A]\r\nk=1\r\n[B]\r\n", {"A", "B"}},
      {" \t[ A ] \r\n\x0c[B]", {"A", "B"}},
      {"k=[v]\r\nx[A]\r\n[B\r\n", {}},
      {"[A]\r[B]\r\x1a[C]\n", {"A", "B", "C"}},
      {"[A]\n[a]\n[A[B]]\n[]\n", {"A", "A[B]", ""}},
      {"[A]k=1\n", {"A"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini::SectionNames(c.text), c.names)
        << testing::PrintToString(c.text);
}

// As the profile functions list them: a line without "=" is no key.
TEST(IniKeyNames, GivesTheNamesOfLinesWithAnEqualsSign) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string text;
    Names names;
  } cases[] = {
      {"[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n",
       {"name1", "name2", "name4"}},
      {"[s]\r\nalone\r\n\r\n[t]\r\nk=1\r\n", {}},
      {"[s]\r\n k = 1 \r\nK=2\r\n=3\r\n", {"k", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini::KeyNames(c.text, "s"), c.names)
        << testing::PrintToString(c.text);
}

TEST(IniAssign, KeyWrittenTwiceHoldsTheSecondValue) {
  std::string text;
  ini::Assign(&text, "A", "k", "1");
  ini::Assign(&text, "A", "k", "2");
  EXPECT_EQ(text, "[A]\r\nk=2\r\n");
}

}  // namespace
