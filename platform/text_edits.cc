// The whole-or-nothing edits of a text file, written once over the
// services that each backend carries out its own way: read, replace by a
// new file, write in place.
#include "platform/text_edits.h"

#include <functional>
#include <string>
#include <string_view>

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace platform {

namespace {

const char kUtf16LeMark[] = "\xff\xfe";

// What an append needs to know of a file's first and last bytes: whether
// it is UTF-16, and whether its last line lacks its break.
class Ends {
 public:
  void Take(std::string_view bytes) {
    size_ += bytes.size();
    if (head_.size() < 2) head_.append(bytes.substr(0, 2 - head_.size()));
    tail_.append(bytes.substr(bytes.size() > 2 ? bytes.size() - 2 : 0));
    tail_.erase(0, tail_.size() > 2 ? tail_.size() - 2 : 0);
  }
  bool Unicode() const { return head_ == kUtf16LeMark; }
  bool LacksBreak() const {
    if (Unicode()) return size_ > 2 && tail_ != std::string("\n\0", 2);
    return size_ > 0 && tail_.back() != '\n';
  }

 private:
  std::string head_, tail_;
  unsigned long long size_ = 0;
};

// Text in the code page as a file spells it: UTF-16 when it is marked so.
std::string InFileSpelling(bool unicode, std::string_view text) {
  if (!unicode) return std::string(text);
  return Utf16LeFromUtf8(TextFromCodePage(text));
}

}  // namespace

// The new file is the old bytes, a block at a time, then the text; where
// the file cannot be replaced, the text goes onto its end in place.
bool AppendText(const std::string& path,
                const std::function<bool(const PutText& put)>& produce,
                bool* addedBreak, std::string* reason) {
  Ends ends;
  auto putText = [&](const PutText& put) {
    bool unicode = ends.Unicode();
    *addedBreak = ends.LacksBreak();
    PutText inFile = [&](std::string_view text) {
      return unicode ? put(InFileSpelling(true, text)) : put(text);
    };
    return (!*addedBreak || inFile("\r\n")) && produce(inFile);
  };
  Replaced replaced = ReplaceWithNew(
      path,
      [&](const PutText& put) {
        bool copied = true;
        return ReadBlocks(
                   path,
                   [&](std::string_view bytes) {
                     ends.Take(bytes);
                     return copied = put(bytes);
                   },
                   reason) &&
               copied && putText(put);
      },
      reason);
  if (replaced != Replaced::kInPlace) return replaced == Replaced::kDone;
  ends = {};
  return ReadBlocks(
             path,
             [&ends](std::string_view bytes) {
               ends.Take(bytes);
               return true;
             },
             reason) &&
         AppendInPlace(path, putText, reason);
}

// Read whole, then written whole, or in place where it cannot be replaced.
bool EditText(
    const std::string& path,
    const std::function<bool(std::string* bytes, const Spell& spell)>& edit,
    std::string* reason) {
  std::string bytes;
  if (!ReadWhole(path, &bytes, reason)) return false;
  bool unicode = bytes.rfind(kUtf16LeMark, 0) == 0;
  if (!edit(&bytes, [unicode](std::string_view text) {
        return InFileSpelling(unicode, text);
      }))
    return true;
  Replaced replaced = ReplaceWithNew(
      path, [&bytes](const PutText& put) { return put(bytes); }, reason);
  if (replaced != Replaced::kInPlace) return replaced == Replaced::kDone;
  return RewriteInPlace(path, bytes, reason);
}

bool SetKeysThenAppend(const std::string& path, const std::string& section,
                       const KeyValues& keys, const Ready& ready,
                       const std::function<bool(const PutText& put)>& produce,
                       bool* addedBreak, bool* keysSet, std::string* reason) {
  *keysSet = keys.empty();
  if (!keys.empty()) {
    if (!ready(reason)) return false;
    if (SetProfileStrings(path, section, keys) != keys.size()) {
      *reason = "its keys could not be set";
      return false;
    }
    *keysSet = true;
  }
  return AppendText(path, produce, addedBreak, reason);
}

}  // namespace platform
