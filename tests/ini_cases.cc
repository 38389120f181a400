#include "tests/ini_cases.h"

#include <algorithm>
#include <random>

namespace {

IniOp Read(const std::string& section, const std::string& key) {
  return {false, section, key, ""};
}

IniOp Write(const std::string& section, const std::string& key,
            const std::string& value) {
  return {true, section, key, value};
}

IniOp Remove(const std::string& section, const std::string& key) {
  return {true, section, key, "", true};
}

// The reads every hand-made file gets, then a write and the reads again.
std::vector<IniOp> Probe(
    const std::vector<std::pair<std::string, std::string>>& names,
    const IniOp& write) {
  std::vector<IniOp> ops;
  for (const auto& [section, key] : names) ops.push_back(Read(section, key));
  ops.push_back(write);
  for (const auto& [section, key] : names) ops.push_back(Read(section, key));
  return ops;
}

const std::string kLong(3000, 'x');

// Holds characters of code page 1252 and others, which only a Unicode file
// can keep: e acute, the euro sign, capital omega, a character beyond the
// 16-bit range, and E acute in a section name.
const std::u16string kUnicodeText =
    u"[A]\r\nk=\u00e9\u20ac\u03a9\U0001F600\r\nj=1\r\n[\u00c9]\r\nk=2\r\n";
const std::string kUtf8Text =
    "[A]\r\nk=\xc3\xa9\xe2\x82\xac\xce\xa9\xf0\x9f\x98\x80\r\nj=1\r\n[\xc3\x89]"
    "\r\nk=2\r\n";

}  // namespace

std::vector<IniCase> HandMadeIniCases() {
  using Names = std::vector<std::pair<std::string, std::string>>;
  const Names common = {{"A", "k"}, {"a", "K"}, {"A", "j"}, {"B", "k"}};
  const IniOp setK = Write("A", "k", "new");
  const IniOp setNew = Write("A", "n", "added");
  const IniOp setOther = Write("C", "k", "v");
  struct Text {
    const char* name;
    std::string text;
  } texts[] = {
      {"Plain", "[A]\r\nk=v\r\nj=w\r\n[B]\r\nk=b\r\n"},
      {"Empty", ""},
      {"BlanksAndTabs", " \t[ \tA\t ] \r\n \t k \t= \t v w \t\r\n\tj\t=\t\r\n"},
      {"BlanksInsideNames", "[A B]\r\nk k=v\r\n[A]\r\nk=1\r\n"},
      {"DoubleQuoted", "[A]\r\nk=\" v \"\r\nj=\"\"\r\n"},
      {"SingleQuoted", "[A]\r\nk=' v '\r\nj='\r\n"},
      {"MixedQuotes", "[A]\r\nk=\"v'\r\nj='v\"\r\n"},
      {"QuotesInside", "[A]\r\nk=a\"b\"c\r\nj=\"a\"b\r\n"},
      {"CaseOfNames", "[a]\r\nK=v\r\n[b]\r\nk=w\r\n"},
      {"DuplicateSections",
       "[A]\r\nk=1\r\n[B]\r\nk=2\r\n[A]\r\nk=3\r\nj=4\r\n"},
      {"DuplicateKeys", "[A]\r\nk=1\r\nK=2\r\nj=3\r\n"},
      {"KeysBeforeFirstSection", "k=0\r\nj=0\r\n[A]\r\nk=1\r\n"},
      {"LinesWithoutEquals", "[A]\r\nk\r\njunk line\r\nj=1\r\n"},
      {"Comments", ";[A]\r\n[A]\r\n;k=1\r\n#j=2\r\nk=3\r\n; j=4\r\n"},
      {"CommentedSection", "[B]\r\n;[A]\r\nk=1\r\n"},
      {"EmptyValues", "[A]\r\nk=\r\nj= \r\n"},
      {"EmptyKey", "[A]\r\n=v\r\nk=1\r\n"},
      {"EmptySectionName", "[]\r\nk=1\r\n[A]\r\nk=2\r\n"},
      {"LoneLf", "[A]\nk=v\nj=w\n[B]\nk=b\n"},
      {"LoneCr", "[A]\rk=v\rj=w\r[B]\rk=b\r"},
      {"MixedBreaks", "[A]\r\nk=v\nj=w\r[B]\r\nk=b"},
      {"NoFinalBreak", "[A]\r\nk=v"},
      {"HeaderWithoutFinalBreak", "[B]\r\nk=1\r\n[A]"},
      {"UnclosedHeader", "[A\r\nk=1\r\n[B]\r\nk=2\r\n"},
      {"TextAfterHeader", "[A] trailing\r\nk=1\r\n"},
      {"BracketInValue", "[A]\r\nk=[B]\r\n[B]\r\nk=2\r\n"},
      {"LongValue", "[A]\r\nk=" + kLong + "\r\nj=1\r\n"},
      {"LongLine", "[A]\r\n" + kLong + "\r\nk=1\r\n"},
      {"LongQuotedValue", "[A]\r\nk=\"" + kLong + "\"\r\n"},
      {"BytesAbove127",
       "[\xc9t\xe9]\r\nk=\xe9\xff\r\n[A]\r\n\xe9=1\r\nk=2\r\n"},
      {"NulBytes", std::string("[A]\r\nk=a\0b\r\nj=1\r\n", 17)},
      {"NulInNames", std::string("[A\0]\r\nk\0x=1\r\n[A]\r\nk=2\r\n", 21)},
      {"NulLine", std::string("[A]\r\n\0\r\nk=1\r\n", 14)},
      {"EqualsInValue", "[A]\r\nk==v=w\r\n"},
      {"BlankLinesInSection", "[A]\r\nk=1\r\n\r\n\r\n[B]\r\nk=2\r\n"},
      {"CtrlZAfterValue", "[A]\r\nk=v\x1a\r\nj=\x1a\r\n"},
      {"CtrlZAtTheEnd", "[A]\r\nk=v\r\n\x1a"},
      {"VerticalTabAsValue", "[A]\r\nk=\x0b\r\nj=\x0bv\x0b\r\n"},
      {"FormFeedBeforeHeader", "\x0c[A]\r\nk=v\r\n\x0c[B]\x0c\r\nk=b\r\n"},
      {"CrInsideALine", "[A]\r\nk=v\rw\r\nj=1\rk=2\r\n"},
      {"CrInsideAHeader", "[A\r]\r\nk=1\r\n[\rA]\r\nk=2\r\n"},
  };
  std::vector<IniCase> cases;
  for (const Text& t : texts) {
    cases.push_back(
        {std::string(t.name) + "/SetKey", t.text, Probe(common, setK)});
    cases.push_back(
        {std::string(t.name) + "/AddKey", t.text, Probe(common, setNew)});
    cases.push_back(
        {std::string(t.name) + "/AddSection", t.text, Probe(common, setOther)});
    cases.push_back({std::string(t.name) + "/RemoveKey", t.text,
                     Probe(common, Remove("A", "k"))});
    cases.push_back({std::string(t.name) + "/RemoveSection", t.text,
                     Probe(common, Remove("A", ""))});
  }
  const std::vector<std::pair<std::string, std::string>> unicodeNames = {
      {"A", "k"}, {"A", "j"}, {"\xc9", "k"}, {"\xe9", "k"}};
  const std::string marked[][2] = {
      {"Utf16LeMark", Utf16(kUnicodeText)},
      {"Utf16LeMarkOnly", Utf16(u"")},
      {"Utf16LeOddLength", Utf16(kUnicodeText) + "x"},
      {"Utf8WithoutMark", kUtf8Text},
  };
  for (const auto& [name, text] : marked) {
    cases.push_back({name + "/SetKey", text,
                     Probe(unicodeNames, Write("A", "j", "\xe9\x80"))});
    cases.push_back({name + "/AddKey", text,
                     Probe(unicodeNames, Write("\xc9", "\xe9", "\xff"))});
    cases.push_back({name + "/AddSection", text,
                     Probe(unicodeNames, Write("\x80", "k", "v"))});
  }
  cases.push_back({"NonAsciiNames", "[\xc9t\xe9]\r\nk=1\r\n",
                   Probe({{"\xc9t\xe9", "k"}, {"\xe9t\xe9", "k"}},
                         Write("\xe9T\xc9", "K", "2"))});
  cases.push_back({"NamesWithBlanks", "[A]\r\nk=1\r\n",
                   Probe({{" A", " k"}, {"A ", "k "}, {"\tA\t", "\tk"}},
                         Write(" A ", " k ", "2"))});
  cases.push_back({"NewNamesWithBlanks", "",
                   Probe({{"A", "k"}, {" A ", " k "}, {"B", "j"}},
                         Write(" \tA ", " k\t", "2"))});
  cases.push_back({"LongWrite", "[A]\r\nk=1\r\n",
                   Probe({{"A", "k"}}, Write("A", "k", kLong))});
  cases.push_back({"WriteQuotedValue", "[A]\r\nk=1\r\n",
                   Probe({{"A", "k"}}, Write("A", "k", "\"q\""))});
  cases.push_back({"WriteBlanksAroundValue", "[A]\r\nk=1\r\n",
                   Probe({{"A", "k"}}, Write("A", "k", "  v  "))});
  cases.push_back({"WriteEmptyValue", "[A]\r\nk=1\r\n",
                   Probe({{"A", "k"}}, Write("A", "k", ""))});
  return cases;
}

// The places in a line where a byte decides how the line reads: around and
// inside names and values, around the brackets of a header, and alone.
struct Place {
  const char* name;
  std::string before, after;  // the line "[A]" or "k=v" split at the place
};

const Place kHeaderPlaces[] = {
    {"BeforeHeader", "", "[A]"},       {"AfterOpen", "[", "A]"},
    {"InsideSectionName", "[A", "A]"}, {"BeforeClose", "[A", "]"},
    {"AfterHeader", "[A]", ""},
};
const Place kEntryPlaces[] = {
    {"BeforeKey", "", "k=v"},    {"InsideKey", "k", "k=v"},
    {"BeforeEquals", "k", "=v"}, {"AfterEquals", "k=", "v"},
    {"InsideValue", "k=v", "v"}, {"AfterValue", "k=v", ""},
    {"AloneAsValue", "k=", ""},  {"AloneOnALine", "", ""},
};

std::vector<IniCase> EveryByteIniCases() {
  // Reads of the names as the line spells them with the byte too, unless
  // the byte is NUL, which no name given to the functions can hold; then a
  // write, after which both files are read back whole.
  auto ops = [](const std::string& section, const std::string& key) {
    std::vector<IniOp> ops = {Read("A", "k"), Read("A", "j"), Read("B", "k")};
    if ((section + key).find('\0') == std::string::npos)
      ops.push_back(Read(section, key));
    ops.push_back(Write("A", "k", "new"));
    return ops;
  };
  std::vector<IniCase> cases;
  for (int b = 0; b < 256; ++b) {
    static const char digits[] = "0123456789abcdef";
    std::string byte(1, static_cast<char>(b));
    std::string tag = std::string("/0x") + digits[b >> 4] + digits[b & 15];
    for (const Place& p : kHeaderPlaces) {
      std::string header = p.before + byte + p.after;
      std::string text =
          "j=0\r\n" + header + "\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n";
      std::size_t open = header.find('['), close = header.rfind(']');
      std::string name = header.substr(open + 1, close - open - 1);
      cases.push_back({std::string(p.name) + tag, text, ops(name, "k")});
    }
    for (const Place& p : kEntryPlaces) {
      std::string entry = p.before + byte + p.after;
      std::string text = "[A]\r\n" + entry + "\r\nj=2\r\n[B]\r\nk=3\r\n";
      std::string key = entry.substr(0, entry.find('='));
      cases.push_back({std::string(p.name) + tag, text, ops("A", key)});
    }
  }
  // In a Unicode file the same places hold characters: the first 256, and
  // the ones Unicode counts as spaces beyond them.
  std::u16string units;
  for (char16_t u = 0; u < 256; ++u) units += u;
  units +=
      u"\u1680\u2000\u2001\u2002\u2003\u2006\u200a\u200b\u2028\u2029"
      u"\u202f\u205f\u3000\ufeff";
  for (char16_t u : units) {
    std::string tag = "/U+" + std::to_string(u);
    std::u16string c(1, u);
    cases.push_back({"Utf16BeforeHeader" + tag,
                     Utf16(u"j=0\r\n" + c + u"[A]\r\nk=1\r\n"), ops("A", "k")});
    cases.push_back({"Utf16BeforeKey" + tag,
                     Utf16(u"[A]\r\n" + c + u"j=1\r\nk=2\r\n"), ops("A", "k")});
    cases.push_back({"Utf16AfterValue" + tag,
                     Utf16(u"[A]\r\nk=v" + c + u"\r\nj=1\r\n"), ops("A", "k")});
  }
  return cases;
}

std::vector<IniCase> GeneratedIniCases(std::uint32_t seed, int count) {
  std::mt19937 random(seed), removals(seed ^ 0x5eed);
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(
        0, from.size() - 1)(random)];
  };
  auto chance = [&random](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  // Mostly nothing, space or tab; now and then any byte at all.
  auto blank = [&]() {
    if (chance(15))
      return std::string(
          1, static_cast<char>(
                 std::uniform_int_distribution<int>(0, 255)(random)));
    return pick({"", "", "", " ", "\t", " \t "});
  };
  const std::vector<std::string> sections = {
      "A", "a", "B", "Voice Profiles", "voice profiles", "\xc9", "\xe9", "A B"};
  const std::vector<std::string> keys = {"k",    "K",    "j",  "VoiceProfile20",
                                         "\xe9", "\xc9", "k k"};
  const std::vector<std::string> values = {
      "",    "v",   "Ombrel",   "\"v\"", "'v'", "\"v'", "\"",    "''",
      "a=b", "v w", "\xe9\xff", "[x]",   ";v",  "#v",   "\"a\"b"};
  const std::vector<std::string> breaks = {"\r\n", "\r\n", "\n", "\r"};

  std::vector<IniCase> cases;
  for (int i = 0; i < count; ++i) {
    std::string eol = pick(breaks);
    bool mixed = chance(10);
    std::string text;
    int lines = std::uniform_int_distribution<int>(0, 12)(random);
    for (int l = 0; l < lines; ++l) {
      int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind < 3)
        text += blank() + "[" + blank() + pick(sections) + blank() + "]" +
                (chance(5) ? " x" : blank());
      else if (kind < 7)
        text += blank() + pick(keys) + blank() + "=" + blank() + pick(values) +
                blank();
      else if (kind == 7)
        text += pick({";", "#"}) + pick(keys) + "=" + pick(values);
      else if (kind == 8)
        text += pick({"", "  ", "junk", pick(keys)}) + blank();
      else
        text += pick(keys) + "=" + std::string(2040 + random() % 20, 'y');
      if (l + 1 < lines || chance(80)) text += mixed ? pick(breaks) : eol;
    }
    IniCase c{"#" + std::to_string(i), text, {}};
    int ops = std::uniform_int_distribution<int>(1, 6)(random);
    for (int o = 0; o < ops; ++o) {
      if (chance(30))
        c.ops.push_back(Write(pick(sections), pick(keys), pick(values)));
      else
        c.ops.push_back(Read(pick(sections), pick(keys)));
    }
    // Removals draw on a sequence of their own, so that the files and the
    // other operations stay those of the seed.
    std::uniform_int_distribution<int> percent(0, 99);
    if (percent(removals) < 20) {
      std::size_t at =
          std::uniform_int_distribution<std::size_t>(0, c.ops.size())(removals);
      bool whole = percent(removals) < 30;
      // A copy, as the insertion below may move the operations.
      const IniOp near = c.ops[at == c.ops.size() ? at - 1 : at];
      c.ops.insert(c.ops.begin() + static_cast<std::ptrdiff_t>(at),
                   Remove(near.section, whole ? "" : near.key));
      c.ops.push_back(Read(near.section, near.key));
    }
    cases.push_back(c);
  }
  return cases;
}

namespace {

const char kUtf8Mark[] =
    "A UTF-8 mark (EF BB BF) is three bytes of text in the code page to "
    "Windows, the start of the first line: a header there is not found, the "
    "keys under it cannot be reached, and text is read and written in the "
    "code page.";
const char kBigEndianMark[] =
    "A UTF-16 big-endian mark (FE FF) is not recognised by Windows 10: the "
    "file is bytes in the code page, in which no name matches.";

// One operation of such a file and what Windows gives for it.
struct WindowsResult {
  IniOp op;
  std::optional<std::string> value;
};

WindowsOverWineCase Known(const char* name, const char* reason,
                          const std::string& text,
                          const std::vector<WindowsResult>& results) {
  WindowsOverWineCase c{{name, text, {}}, reason, {}};
  for (const WindowsResult& result : results) {
    c.file.ops.push_back(result.op);
    c.windows.push_back(result.value);
  }
  return c;
}

}  // namespace

// Published tests of the profile functions on Windows 10 (21H1) agree that
// FF FE is the only mark they know; Wine also honours the two below.
std::vector<WindowsOverWineCase> WindowsOverWineIniCases() {
  return {
      Known("Utf8MarkBeforeTheFirstHeader", kUtf8Mark,
            "\xef\xbb\xbf[A]\r\nk=1\r\n[B]\r\nk=2\r\n",
            {{Read("A", "k"), std::nullopt},
             {Read("B", "k"), "2"},
             {Write("A", "k", "\xe9"), "1"},
             {Read("A", "k"), "\xe9"},
             {Read("B", "k"), "2"}}),
      Known("Utf8MarkBeforeAComment", kUtf8Mark,
            "\xef\xbb\xbf; settings\r\n[A]\r\nk=\xc3\xa9\r\n",
            {{Read("A", "k"), "\xc3\xa9"},
             {Write("A", "j", "\xe9"), "1"},
             {Read("A", "j"), "\xe9"},
             {Read("A", "k"), "\xc3\xa9"}}),
      Known("Utf8MarkOnly", kUtf8Mark, "\xef\xbb\xbf",
            {{Read("A", "k"), std::nullopt},
             {Write("A", "k", "\xe9"), "1"},
             {Read("A", "k"), "\xe9"}}),
      Known("Utf16BigEndianMark", kBigEndianMark,
            Utf16(u"[A]\r\nk=1\r\n[B]\r\nk=2\r\n", true),
            {{Read("A", "k"), std::nullopt},
             {Read("B", "k"), std::nullopt},
             {Write("A", "k", "\xe9"), "1"},
             {Read("A", "k"), "\xe9"}}),
  };
}

namespace {

std::vector<IniCase> WindowsOverWineFiles() {
  std::vector<IniCase> files;
  for (const WindowsOverWineCase& c : WindowsOverWineIniCases())
    files.push_back(c.file);
  return files;
}

}  // namespace

std::vector<IniCaseSet> ProbeIniCaseSets(int generated, bool everyByte) {
  std::vector<IniCaseSet> sets = {
      {kHandMadeSet, HandMadeIniCases()},
      {kWindowsOverWineSet, WindowsOverWineFiles()}};
  if (everyByte) sets.push_back({kEveryByteSet, EveryByteIniCases()});
  sets.push_back(
      {kGeneratedSet, GeneratedIniCases(kGeneratedIniSeed, generated)});
  return sets;
}

std::optional<IniCaseSet> IniCaseSetNamed(const std::string& name, int count) {
  std::vector<IniCase> cases;
  if (name == kHandMadeSet)
    cases = HandMadeIniCases();
  else if (name == kWindowsOverWineSet)
    cases = WindowsOverWineFiles();
  else if (name == kEveryByteSet)
    cases = EveryByteIniCases();
  else if (name == kGeneratedSet)
    cases = GeneratedIniCases(kGeneratedIniSeed, count);
  else
    return std::nullopt;
  if (count < 0 || cases.size() < static_cast<std::size_t>(count))
    return std::nullopt;
  cases.resize(static_cast<std::size_t>(count));
  return IniCaseSet{name, cases};
}

std::vector<std::pair<std::string, std::string>> ReadBackNames(
    const IniCase& c) {
  std::vector<std::string> sections, keys;
  auto add = [](std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  };
  for (const IniOp& op : c.ops) {
    add(sections, op.section);
    // A removal of a whole section names no key.
    if (!op.remove || !op.key.empty()) add(keys, op.key);
  }
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string& section : sections)
    for (const std::string& key : keys) names.emplace_back(section, key);
  return names;
}

bool SameButForBestFit(const std::string& windows, const std::string& engine) {
  if (windows.size() != engine.size()) return false;
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i] != engine[i] && engine[i] != '?') return false;
  return true;
}

std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

std::string Escape(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else if (c >= 32 && c < 127)
      out += static_cast<char>(c);
    else
      out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
  }
  return out;
}
