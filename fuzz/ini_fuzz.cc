// Fuzzes the INI engine: arbitrary file bytes, then a write of one key.
// The engine must never crash or hang, the key just written must read back
// as its value, and every other section and key must read as before.
// Built for libFuzzer, or with ini_fuzz_replay.cc to replay a corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini/ini_encoding.h"
#include "platform/ini/ini_text.h"

namespace {

const char* const kSections[] = {"Voice Profiles", "A", "a", "\xc9", " A"};
const char* const kKeys[] = {"Active", "k", "K", "VoiceProfile20", "\xe9"};
const char* const kValues[] = {"Ombrel", "20", "", "v w", "\xe9\x80"};

char Upper(char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

std::string Folded(std::string name) {
  const char blanks[] = " \t\n\v\f\r\x1a";
  std::size_t begin = name.find_first_not_of(blanks);
  std::size_t end = name.find_last_not_of(blanks);
  name = begin == std::string::npos ? "" : name.substr(begin, end - begin + 1);
  for (char& c : name) c = Upper(c);
  return name;
}

// Every name the text could hold: each line's bracketed part, and each
// line's part before "=", which covers every section and key it has.
void Names(const std::string& text, std::vector<std::string>* sections,
           std::vector<std::string>* keys) {
  std::size_t pos = 0;
  while (pos <= text.size() && sections->size() < 32) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    std::size_t open = line.find('['), close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
      sections->push_back(line.substr(open + 1, close - open - 1));
    keys->push_back(line.substr(0, line.find('=')));
    pos = end + 1;
  }
}

std::optional<std::string> Read(const ini::FileText& file,
                                const std::string& section,
                                const std::string& key,
                                ini::SectionHint* hint = nullptr) {
  std::string value;
  ini::SectionHint none;
  if (!ini::Lookup(file.text, ini::ToFileText(file.encoding, section),
                   ini::ToFileText(file.encoding, key), &value,
                   hint ? hint : &none))
    return std::nullopt;
  return ini::FromFileText(file.encoding, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  const char* section = kSections[data[0] % 5];
  const char* key = kKeys[(data[0] / 5) % 5];
  const char* value = kValues[(data[0] / 25) % 5];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  ini::FileText before = ini::Decode(bytes);
  ini::FileText written = before;
  ini::Assign(&written.text, ini::ToFileText(before.encoding, section),
              ini::ToFileText(before.encoding, key),
              ini::ToFileText(before.encoding, value));
  ini::FileText after = ini::Decode(ini::Encode(written));

  if (Read(after, section, key) != std::string(value)) std::abort();
  std::vector<std::string> sections, keys;
  Names(before.text, &sections, &keys);
  sections.push_back(section);
  keys.push_back(key);
  for (const std::string& s : sections) {
    std::string cs = ini::FromFileText(before.encoding, s);
    // The reads of one section, key after key, as the read cache makes them.
    ini::SectionHint hint;
    for (std::size_t k = 0; k < keys.size() && k < 64; ++k) {
      std::string ck = ini::FromFileText(before.encoding, keys[k]);
      if (Read(before, cs, ck, &hint) != Read(before, cs, ck)) std::abort();
      if (Folded(cs) == Folded(section) && Folded(ck) == Folded(key)) continue;
      if (Read(before, cs, ck) != Read(after, cs, ck)) std::abort();
    }
  }
  return 0;
}
