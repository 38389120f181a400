// The profile functions, and the system's code page that their names and
// values are in.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/settings.h"
#include "platform/text_edits.h"
#include "platform/win32/text.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

constexpr DWORD kProfileBuffer = 2048;

}  // namespace

bool CodePageText(std::string_view text, std::string* codePage) {
  return win32::CodePage(win32::Wide(text), codePage);
}

std::string TextFromCodePage(std::string_view codePage) {
  return win32::Utf8(win32::FromCodePage(codePage));
}

std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  wchar_t value[kProfileBuffer];
  DWORD n = GetPrivateProfileStringW(win32::Wide(section).c_str(),
                                     win32::Wide(key).c_str(),
                                     win32::Wide(fallback).c_str(), value,
                                     kProfileBuffer, win32::Wide(file).c_str());
  return win32::Utf8(std::wstring(value, n));
}

namespace {

bool IsProfileBlank(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x1a;
}

std::wstring TrimmedProfileText(std::wstring_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
  return std::wstring(text);
}

// A value as GetPrivateProfileString hands it out: a pair of quotes around
// it taken off, then cut to what its buffer holds.
std::wstring ValueAsRead(std::wstring value) {
  if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') &&
      value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value.substr(0, kProfileBuffer - 1);
}

}  // namespace

// GetPrivateProfileSection gives the section's lines one after another,
// each "name=value" and ending with a NUL, the list ending with one more; a
// buffer too small comes back two characters short of its size. Whatever
// it leaves of blanks and comments, they are taken off here as the
// key-by-key read passes over them; the blanks around the section's name,
// which that read takes off, GetPrivateProfileSection would keep.
std::vector<ProfileEntry> ProfileSection(const std::string& file,
                                         const std::string& section) {
  std::wstring wideSection = TrimmedProfileText(win32::Wide(section)),
               wideFile = win32::Wide(file);
  std::wstring lines(16 * 1024, L'\0');
  DWORD n;
  for (;;) {
    DWORD size = static_cast<DWORD>(lines.size());
    n = GetPrivateProfileSectionW(wideSection.c_str(), lines.data(), size,
                                  wideFile.c_str());
    if (n + 2 < size) break;
    lines.resize(lines.size() * 4);
  }
  std::vector<ProfileEntry> entries;
  for (std::size_t pos = 0; pos < n;) {
    std::size_t end = lines.find(L'\0', pos);
    if (end == std::wstring::npos || end > n) end = n;
    std::wstring_view line(lines.data() + pos, end - pos);
    pos = end + 1;
    std::size_t eq = line.find(L'=');
    std::wstring name = TrimmedProfileText(line.substr(0, eq));
    if (name.empty() && eq == std::wstring_view::npos) continue;
    if (!name.empty() && name[0] == L';') continue;
    entries.push_back({win32::Utf8(name), {}});
    if (eq != std::wstring_view::npos)
      entries.back().value =
          win32::Utf8(ValueAsRead(TrimmedProfileText(line.substr(eq + 1))));
  }
  return entries;
}

namespace {

// The profile functions give names one after another, each ending with a
// NUL, the list ending with one more; a buffer too small for the list
// comes back two characters short of its size, and then grows. The names
// take no more characters than the file holds bytes, so a buffer of that
// size, up to a limit, needs one call: each call reads the whole file.
std::vector<std::string> ProfileNames(const wchar_t* section,
                                      const std::string& file) {
  constexpr unsigned long long kFirst = 4096, kLargest = 1 << 20;
  unsigned long long bytes = 0;
  std::string unknown;
  if (!FileSize(file, &bytes, &unknown)) bytes = kFirst;
  std::wstring names(
      static_cast<std::size_t>(std::min(std::max(bytes + 2, kFirst), kLargest)),
      L'\0');
  DWORD n;
  for (;;) {
    DWORD size = static_cast<DWORD>(names.size());
    n = section ? GetPrivateProfileStringW(section, nullptr, L"", names.data(),
                                           size, win32::Wide(file).c_str())
                : GetPrivateProfileSectionNamesW(names.data(), size,
                                                 win32::Wide(file).c_str());
    if (n + 2 < size) break;
    names.resize(names.size() * 2);
  }
  std::vector<std::string> list;
  for (std::size_t pos = 0; pos < n;) {
    std::size_t end = names.find(L'\0', pos);
    if (end == std::wstring::npos || end > n) end = n;
    if (end > pos) list.push_back(win32::Utf8(names.substr(pos, end - pos)));
    pos = end + 1;
  }
  return list;
}

}  // namespace

std::vector<std::string> ProfileKeys(const std::string& file,
                                     const std::string& section) {
  return ProfileNames(win32::Wide(section).c_str(), file);
}

std::vector<std::string> ProfileSections(const std::string& file) {
  return ProfileNames(nullptr, file);
}

bool DeleteProfileKey(const std::string& file, const std::string& section,
                      const std::string& key, std::string* reason) {
  std::wstring wideSection = win32::Wide(section), wideKey = win32::Wide(key),
               wideFile = win32::Wide(file);
  if (Retried([&] {
        return WritePrivateProfileStringW(
                   wideSection.c_str(), key.empty() ? nullptr : wideKey.c_str(),
                   nullptr, wideFile.c_str()) != 0;
      }))
    return true;
  *reason = Reason();
  return false;
}

bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value,
                      std::string* reason) {
  std::wstring wideSection = win32::Wide(section), wideKey = win32::Wide(key),
               wideValue = win32::Wide(value), wideFile = win32::Wide(file);
  if (Retried([&] {
        return WritePrivateProfileStringW(wideSection.c_str(), wideKey.c_str(),
                                          wideValue.c_str(),
                                          wideFile.c_str()) != 0;
      }))
    return true;
  *reason = Reason();
  return false;
}

// The profile functions write the file themselves: the keys go in by
// themselves, then the text.
bool SetKeysAndAppend(const std::string& path, const std::string& section,
                      const KeyValues& keys, const Ready& ready,
                      const std::function<bool(const PutText& put)>& produce,
                      bool* addedBreak, bool* keysSet, std::string* reason) {
  return SetKeysThenAppend(path, section, keys, ready, produce, addedBreak,
                           keysSet, reason);
}

std::size_t SetProfileStrings(const std::string& file,
                              const std::string& section,
                              const KeyValues& keys) {
  std::size_t written = 0;
  std::string reason;
  while (written < keys.size() &&
         SetProfileString(file, section, keys[written].first,
                          keys[written].second, &reason))
    ++written;
  return written;
}

}  // namespace platform
