#include "core/settings_layout.h"

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// CSIDL ids by folder kind: documents, common application data, local
// application data, program files, common documents, roaming application data.
constexpr int kFolderIds[] = {0x05, 0x23, 0x1C, 0x26, 0x2E, 0x1A};

}  // namespace

std::string SlotKey(int slot) { return "VoiceProfile" + std::to_string(slot); }

bool IsVoiceName(const std::string& value) {
  return platform::SameName(value, kVoice);
}

std::string GetSpecialFolder(int folderKind) {
  if (folderKind < 0 ||
      folderKind >= static_cast<int>(sizeof kFolderIds / sizeof *kFolderIds))
    return "";
  return platform::FolderPath(kFolderIds[folderKind]);
}

std::string SettingsRoot(const std::string& base, int version) {
  std::string root = base;
  if (root.empty() || root.back() != platform::PathSeparator())
    root += platform::PathSeparator();
  return root +
         platform::NativeSeparators("Freedom Scientific\\JAWS\\" +
                                    std::to_string(version) + ".0\\SETTINGS\\");
}

std::string ProfileListFile(const std::string& settingsRoot, int version) {
  return settingsRoot + platform::NativeSeparators(
                            version >= kFirstWithProfileList ? kVoiceProfilesIni
                                                             : kDefaultJcf);
}
