// The profile functions over the INI engine, with the decoded file of the
// last read kept as the Windows functions keep theirs.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/ini/ini_encoding.h"
#include "platform/ini/ini_text.h"
#include "platform/posix/posix.h"
#include "platform/settings.h"
#include "platform/text_edits.h"

namespace platform {

RunState& TheRunState() {
  static RunState state;
  return state;
}

void DropCache() {
  ReadCache dropped;
  std::swap(TheRunState().read, dropped);
}

namespace {

bool Unchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The decoded text of `path`, or null when it cannot be read.
const ini::FileText* DecodedFile(const std::string& path) {
  ReadCache& cache = TheRunState().read;
  struct stat now;
  if (!StatAsStored(path, &now)) return nullptr;
  if (cache.path == path && Unchanged(now, cache.file)) return &cache.text;
  DropCache();
  std::string bytes, reason;
  if (!ReadAll(path, &bytes, &reason, &cache.file)) return nullptr;
  cache.text = ini::Decode(std::move(bytes));
  cache.path = path;
  return &cache.text;
}

// Sets `keys` of `section` in `text`, one after the other.
void AssignKeys(ini::FileText* text, const std::string& section,
                const KeyValues& keys) {
  std::string inFile = ini::ToFileText(text->encoding, section);
  for (const auto& [key, value] : keys)
    ini::Assign(&text->text, inFile, ini::ToFileText(text->encoding, key),
                ini::ToFileText(text->encoding, value));
}

}  // namespace

// A value is cut after kMaxValue characters, as the caller receives them.
// The reads of one section, key after key, find it once.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  std::string value;
  const ini::FileText* text = DecodedFile(file);
  if (!text ||
      !ini::Lookup(text->text, ini::ToFileText(text->encoding, section),
                   ini::ToFileText(text->encoding, key), &value,
                   &TheRunState().read.section))
    return fallback.substr(0, ini::kMaxValue);
  return ini::FromFileText(text->encoding, value).substr(0, ini::kMaxValue);
}

std::vector<ProfileEntry> ProfileSection(const std::string& file,
                                         const std::string& section) {
  std::vector<ProfileEntry> entries;
  const ini::FileText* text = DecodedFile(file);
  if (!text) return entries;
  for (ini::SectionEntry& entry :
       ini::Entries(text->text, ini::ToFileText(text->encoding, section))) {
    entries.push_back({ini::FromFileText(text->encoding, entry.name), {}});
    if (entry.value)
      entries.back().value = ini::FromFileText(text->encoding, *entry.value)
                                 .substr(0, ini::kMaxValue);
  }
  return entries;
}

namespace {

// The file keeps its encoding; a new file is written in the code page.
bool SetKeys(const std::string& file, const std::string& section,
             const KeyValues& keys, std::string* reason) {
  DropCache();
  std::string target, bytes, attributesFrom;
  struct stat st;
  bool exists;
  if (!FollowLinks(file, &target, &st, &exists, reason)) return false;
  // A write in place cut short is mended before the file is read.
  RemoveStaleTemps(target);
  if (exists && !ReadAll(target, &bytes, reason)) return false;
  mode_t mode = exists ? st.st_mode & 07777 : NewFileMode();
  if (exists) attributesFrom = target;
  ini::FileText text = ini::Decode(std::move(bytes));
  AssignKeys(&text, section, keys);
  // A file in the code page is its text: Encode would copy it once more.
  bytes = text.encoding == ini::Encoding::kCodePage ? std::move(text.text)
                                                    : ini::Encode(text);
  return PutFile(target, exists ? &st : nullptr, BytesContent(bytes), mode,
                 attributesFrom, true, reason);
}

}  // namespace

bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value,
                      std::string* reason) {
  return SetKeys(file, section, {{key, value}}, reason);
}

std::size_t SetProfileStrings(const std::string& file,
                              const std::string& section,
                              const KeyValues& keys) {
  std::string reason;
  return SetKeys(file, section, keys, &reason) ? keys.size() : 0;
}

namespace {

// The file is read whole, as a settings write reads it, and written once
// through a temporary file: one sync and one swap where the two steps take
// two of each. False, the file as it was, where that cannot be done.
bool SetInOneWrite(const std::string& path, const std::string& section,
                   const KeyValues& keys,
                   const std::function<bool(const PutText& put)>& produce,
                   bool* addedBreak, std::string* reason) {
  DropCache();
  std::string target, bytes;
  struct stat st;
  bool exists;
  if (!FollowLinks(path, &target, &st, &exists, reason)) return false;
  if (!exists || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    *reason = "the file must be written step by step";
    return false;
  }
  RemoveStaleTemps(target);
  if (!MayWrite(target, st, reason) || !ReadAll(target, &bytes, reason))
    return false;
  ini::FileText text = ini::Decode(std::move(bytes));
  AssignKeys(&text, section, keys);
  bool unicode = text.encoding == ini::Encoding::kUtf16Le;
  bytes = unicode ? ini::Encode(text) : std::move(text.text);
  text = {};
  std::size_t size = bytes.size();
  *addedBreak = unicode ? size > 2 && bytes.compare(size - 2, 2, "\n\0", 2) != 0
                        : size > 0 && bytes.back() != '\n';
  std::string failure;
  Content content{static_cast<off_t>(size), [&](int fd) {
                    return WriteAll(fd, bytes) &&
                           PutProduced(fd, unicode, *addedBreak, produce,
                                       *reason, &failure);
                  }};
  int createError = 0;
  bool ok = ReplaceThroughTemp(target, &st, content, st.st_mode & 07777, target,
                               true, &createError, reason);
  if (!ok && !failure.empty()) *reason = failure;
  return ok;
}

}  // namespace

bool SetKeysAndAppend(const std::string& path, const std::string& section,
                      const KeyValues& keys, const Ready& ready,
                      const std::function<bool(const PutText& put)>& produce,
                      bool* addedBreak, bool* keysSet, std::string* reason) {
  *keysSet = !keys.empty() &&
             SetInOneWrite(path, section, keys, produce, addedBreak, reason);
  return *keysSet || SetKeysThenAppend(path, section, keys, ready, produce,
                                       addedBreak, keysSet, reason);
}

// A file that is not there holds no key to remove.
bool DeleteProfileKey(const std::string& file, const std::string& section,
                      const std::string& key, std::string* reason) {
  DropCache();
  std::string target, bytes;
  struct stat st;
  bool exists;
  if (!FollowLinks(file, &target, &st, &exists, reason)) return false;
  if (!exists) return true;
  RemoveStaleTemps(target);
  if (!ReadAll(target, &bytes, reason)) return false;
  ini::FileText text = ini::Decode(std::move(bytes));
  std::string changed =
      ini::Remove(text.text, ini::ToFileText(text.encoding, section),
                  ini::ToFileText(text.encoding, key));
  if (changed == text.text) return true;
  text.text = std::move(changed);
  std::string encoded = ini::Encode(text);
  return PutFile(target, &st, BytesContent(encoded), st.st_mode & 07777, target,
                 true, reason);
}

namespace {

std::vector<std::string> FromFileNames(ini::Encoding encoding,
                                       const std::vector<std::string>& names) {
  std::vector<std::string> converted;
  for (const std::string& name : names)
    converted.push_back(ini::FromFileText(encoding, name));
  return converted;
}

}  // namespace

std::vector<std::string> ProfileKeys(const std::string& file,
                                     const std::string& section) {
  const ini::FileText* text = DecodedFile(file);
  if (!text) return {};
  return FromFileNames(
      text->encoding,
      ini::KeyNames(text->text, ini::ToFileText(text->encoding, section)));
}

std::vector<std::string> ProfileSections(const std::string& file) {
  const ini::FileText* text = DecodedFile(file);
  if (!text) return {};
  return FromFileNames(text->encoding, ini::SectionNames(text->text));
}

// The code page that the native program stands in for is 1252, Western.
bool CodePageText(std::string_view text, std::string* codePage) {
  // The log's lines mostly are ASCII.
  if (IsAscii(text)) {
    codePage->assign(text);
    return true;
  }
  *codePage = ini::FromFileText(ini::Encoding::kUtf16Le, text);
  return ini::ToFileText(ini::Encoding::kUtf16Le, *codePage) == text;
}

std::string TextFromCodePage(std::string_view codePage) {
  if (IsAscii(codePage)) return std::string(codePage);
  return ini::ToFileText(ini::Encoding::kUtf16Le, codePage);
}

}  // namespace platform
