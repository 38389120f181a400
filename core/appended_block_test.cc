#include "core/appended_block.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string Bytes(std::string_view text) { return std::string(text); }

// UTF-16, as a file marked so spells text: each byte and a zero.
std::string Utf16(std::string_view text) {
  std::string bytes;
  for (char c : text) bytes.append({c, '\0'});
  return bytes;
}

// The lines such as a text's first are counted where a line starts with
// it, never inside a line or across the halves of UTF-16 characters, and
// only before where the count stops.
TEST(CopiesBefore, CountsTheLinesThatStartWithTheFirstLine) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf16;
    const char* text;
    std::size_t end;
    long copies;
  } cases[] = {
      {"none", "A=1\r\nKey=12\r\nxKey=1\r\n", false, "Key=1\r\nB=2\r\n",
       std::string::npos, 0},
      {"line starts only", "A=1\r\nKey=1\r\nKey=1\r\nKey=12\r\nxKey=1\r\n",
       false, "Key=1\r\nB=2\r\n", std::string::npos, 2},
      {"first and last line", "Key=1\r\nA=1\r\nKey=1\r\n", false, "Key=1\r\n",
       std::string::npos, 2},
      {"before the end only", "Key=1\r\nKey=1\r\nKey=1\r\n", false, "Key=1\r\n",
       8, 2},
      {"a line cut short at the file's end", "A=1\r\nKey=1\r", false,
       "Key=1\r\n", std::string::npos, 0},
      {"lines of one letter", "K\r\nKK\r\nK\r\n\r\nK\r\n", false, "K\r\n",
       std::string::npos, 3},
      {"UTF-16", "\xff\xfe" + Utf16("Key=1\r\nA=1\r\nKey=1\r\n"), true,
       "Key=1\r\n", std::string::npos, 2},
      // U+0A20 U+4B00 U+0D00 U+0A00 hold the bytes of a line break and
      // "K\r\n", one byte on.
      {"UTF-16, the bytes across characters",
       std::string("\xff\xfe", 2) + Utf16("x\r\n") +
           std::string(" \n\0K\0\r\0\n\0\0", 10) + Utf16("\r\nK\r\n"),
       true, "K\r\n", std::string::npos, 1},
  };
  for (const Case& c : cases) {
    platform::Spell spell = c.utf16 ? platform::Spell(Utf16) : Bytes;
    EXPECT_EQ(CopiesBefore(c.bytes, spell, c.text, c.end), c.copies) << c.name;
  }
}

// A block stands as it was put, or as a write of the profile functions
// leaves it, its blank lines dropped; what the user changed does not.
TEST(FindBlock, FindsABlockWhoseBlankLinesWereDropped) {
  const std::string kList = "[Voice Profiles]\r\nVoiceProfile20=Ombrel\r\n";
  struct Case {
    const char* name;
    std::string text;
    long copies;
    // The file: what stands before the block, what stands of it, and what
    // follows it.
    std::string before, block, after;
    BlockState state;
  } cases[] = {
      {"as it was put", "[A]\r\n\r\n[B]\r\n", 0, kList, "[A]\r\n\r\n[B]\r\n",
       "", BlockState::kWhole},
      {"a blank line between sections dropped", "[A]\r\nk=1\r\n\r\n[B]\r\n", 0,
       kList, "[A]\r\nk=1\r\n[B]\r\n", "", BlockState::kWhole},
      {"a first blank line dropped, another copy before", "\r\n[A]\r\n", 2,
       "[A]\r\n" + kList, "[A]\r\n", "", BlockState::kWhole},
      {"dropped, and a line added at its end", "[A]\r\n\r\n[B]\r\n", 0, kList,
       "[A]\r\n[B]\r\n", "k=1\r\n", BlockState::kExtended},
      {"a line of it changed", "[A]\r\nk=1\r\n\r\n[B]\r\n", 0, kList,
       "[A]\r\nk=2\r\n[B]\r\n\r\n", "", BlockState::kChanged},
      {"blank lines alone leave nothing to find", "\r\n\r\n", 0, kList, "", "",
       BlockState::kAbsent},
  };
  for (const Case& c : cases) {
    AppendedBlock block;
    block.text = c.text;
    block.copies = c.copies;
    BlockPlace place = FindBlock(c.before + c.block + c.after, Bytes, {block});
    EXPECT_EQ(place.state, c.state) << c.name;
    if (place.state == BlockState::kAbsent) continue;
    EXPECT_EQ(place.at, c.before.size()) << c.name;
    EXPECT_EQ(place.size, c.block.size()) << c.name;
  }
}

}  // namespace
