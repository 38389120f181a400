#include "tools/tools.h"

#include <algorithm>

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"

std::string AppDir() {
  return platform::FolderOf(platform::ModuleFileName(),
                            platform::PathSeparator());
}

std::string IniReadString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  if (!platform::FileExists(file)) return fallback;
  return platform::ProfileString(file, section, key, fallback);
}

std::vector<platform::ProfileEntry> IniReadSection(const std::string& file,
                                                   const std::string& section) {
  if (!platform::FileExists(file)) return {};
  return platform::ProfileSection(file, section);
}

namespace {

// A name whose every character is printable ASCII, and that no blank,
// which the profile functions take off names, begins or ends. A "?" may
// stand for a character of a Unicode file that the code page cannot spell.
bool PlainName(const std::string& name) {
  for (char c : name)
    if (c < ' ' || c > '~' || c == '?') return false;
  return !name.empty() && name.front() != ' ' && name.back() != ' ';
}

}  // namespace

SectionKeys::SectionKeys(const std::vector<platform::ProfileEntry>& entries) {
  tells = std::all_of(entries.begin(), entries.end(),
                      [](const platform::ProfileEntry& entry) {
                        return PlainName(entry.name);
                      });
  if (!tells) return;
  first.reserve(entries.size());
  for (const platform::ProfileEntry& entry : entries)
    first.emplace(platform::UpperName(entry.name), &entry);
}

bool SectionString(const SectionKeys& keys, const std::string& key,
                   const std::string& fallback, std::string* value) {
  if (!keys.tells || !PlainName(key) || key[0] == ';') return false;
  auto found = keys.first.find(platform::UpperName(key));
  *value = found != keys.first.end() && found->second->value
               ? *found->second->value
               : fallback;
  return true;
}

bool SectionString(const std::vector<platform::ProfileEntry>& entries,
                   const std::string& key, const std::string& fallback,
                   std::string* value) {
  return SectionString(SectionKeys(entries), key, fallback, value);
}

std::string IniReadFromSection(const SectionKeys& keys, const std::string& file,
                               const std::string& section,
                               const std::string& key,
                               const std::string& fallback) {
  std::string value;
  if (SectionString(keys, key, fallback, &value)) return value;
  return IniReadString(file, section, key, fallback);
}

bool HasProfileSection(const std::string& file, const std::string& section) {
  for (const std::string& name : platform::ProfileSections(file))
    if (platform::SameName(name, section)) return true;
  return false;
}

bool HasProfileSection(const std::string& file, const std::string& section,
                       const std::vector<platform::ProfileEntry>& entries) {
  if (!entries.empty() && PlainName(section)) return true;
  return HasProfileSection(file, section);
}

std::string UnableToWrite(const std::string& file) {
  return "Unable to write to " + file;
}

void IniWriteString(const std::string& file, const std::string& section,
                    const std::string& key, const std::string& value) {
  // The exception tells the file alone, whatever the system's reason.
  std::string reason;
  if (!platform::SetProfileString(file, section, key, value, &reason))
    throw EIniFileException(UnableToWrite(file));
}
