#include "installer/sweep.h"

#include "installer/log_lines.h"
#include "installer/run_log.h"
#include "installer/transfer.h"
#include "installer/voice_profile.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace {

constexpr int kFirstVersion = 9;
constexpr int kLastVersion = 17;
// From this version on the slots live in VoiceProfiles.INI.
constexpr int kFirstWithProfileList = 13;
// From this version on the voice needs its profile file.
constexpr int kFirstWithProfileFile = 16;

// CSIDL ids by folder kind: documents, common application data, local
// application data, program files, common documents, roaming application data.
constexpr int kFolderIds[] = {0x05, 0x23, 0x1C, 0x26, 0x2E, 0x1A};

std::string Native(const std::string& path) {
  return platform::NativeSeparators(path);
}

void EnsureFile(int version, const std::string& path) {
  if (platform::FileExists(path)) return;
  std::string reason;
  bool created = platform::CreateEmptyFile(path, &reason);
  WriteLine(CreateLine(version, path));
  if (!created) LogFailure("create " + path, reason);
}

void CopyProfileFile(const std::string& settingsRoot) {
  std::string folder = settingsRoot + Native("VoiceProfiles\\");
  std::string reason;
  if (!platform::FolderExists(folder) &&
      !platform::CreateFolder(folder, &reason))
    return LogFailure("create " + folder, reason);
  std::string from = AppDir() + Native("Sapi\\Ombrel.VPF");
  std::string to = folder + "Ombrel.VPF";
  if (!platform::CopyFileReplacing(from, to, &reason))
    LogFailure("copy " + from + " to " + to, reason);
}

void ConfigureVersion(const std::string& base, int version) {
  std::string settingsRoot =
      base + Native("\\Freedom Scientific\\JAWS\\" + std::to_string(version) +
                    ".0\\SETTINGS\\");
  std::string voiceProfilesIni = settingsRoot + "VoiceProfiles.INI";
  std::string defaultJcf = settingsRoot + Native("enu\\DEFAULT.JCF");
  std::string languageDir = settingsRoot + Native("enu\\");
  if (!platform::FolderExists(languageDir)) return;

  CopyScripts(languageDir);
  EnsureFile(version, defaultJcf);
  std::string listFile = defaultJcf;
  if (version >= kFirstWithProfileList) {
    if (version >= kFirstWithProfileFile) CopyProfileFile(settingsRoot);
    EnsureFile(version, voiceProfilesIni);
    listFile = voiceProfilesIni;
  }
  int slot = RegisterVoiceProfile(listFile, version);
  AppendMainSection(listFile);
  ActivateVoiceProfile(defaultJcf, version, slot);
}

}  // namespace

std::string GetSpecialFolder(int folderKind) {
  if (folderKind < 0 ||
      folderKind >= static_cast<int>(sizeof kFolderIds / sizeof *kFolderIds))
    return "";
  return platform::FolderPath(kFolderIds[folderKind]);
}

void ConfigureJawsVersions(int folderKind) {
  const std::string base = GetSpecialFolder(folderKind);
  // Without the folder, the settings paths would start at the drive's root.
  if (base.empty())
    LogFailure("find the application-data folder",
               "the system gives none for this user");
  for (int version = kFirstVersion; version <= kLastVersion; ++version) {
    WriteLines(VersionBanner(version));
    if (!base.empty()) ConfigureVersion(base, version);
  }
}
