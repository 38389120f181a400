#include "tools/tools.h"

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (platform::UpperAToZ(a[i]) != platform::UpperAToZ(b[i])) return false;
  return true;
}

bool Spellable(const std::string& text) {
  std::string codePage;
  return platform::CodePageText(text, &codePage);
}

std::string FolderOf(const std::string& path, char separator) {
  std::size_t last = path.rfind(separator);
  std::string folder = last == std::string::npos ? "" : path.substr(0, last);
  while (!folder.empty() && folder.back() == separator) folder.pop_back();
  return folder + separator;
}

std::string AppDir() {
  return FolderOf(platform::ModuleFileName(), platform::PathSeparator());
}

std::string IniReadString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  if (!platform::FileExists(file)) return fallback;
  return platform::ProfileString(file, section, key, fallback);
}

bool HasProfileSection(const std::string& file, const std::string& section) {
  for (const std::string& name : platform::ProfileSections(file))
    if (SameName(name, section)) return true;
  return false;
}

void IniWriteString(const std::string& file, const std::string& section,
                    const std::string& key, const std::string& value) {
  if (!platform::SetProfileString(file, section, key, value))
    throw EIniFileException("Unable to write to " + file);
}
