#include "installer/sweep.h"

#include <vector>

#include "core/settings_layout.h"
#include "frame/log_lines.h"
#include "frame/run_log.h"
#include "installer/recording.h"
#include "installer/transfer.h"
#include "installer/voice_profile.h"
#include "platform/files.h"
#include "tools/tools.h"

namespace {

std::string Native(const std::string& path) {
  return platform::NativeSeparators(path);
}

std::string SectionFile() { return AppDir() + Native("Sapi\\MainSection.txt"); }

std::string ProfileFile() { return AppDir() + Native("Sapi\\Ombrel.VPF"); }

std::string LanguageDir(const std::string& settingsRoot) {
  return settingsRoot + Native("enu\\");
}

// A version without the files it needs would be left half-installed: its
// voice listed and active, its settings never written.
bool ShippedDataPresent(const std::string& base) {
  bool anyVersion = false, profileVersion = false;
  for (int version = kFirstVersion; version <= kLastVersion; ++version) {
    if (!platform::FolderExists(LanguageDir(SettingsRoot(base, version))))
      continue;
    anyVersion = true;
    if (version >= kFirstWithProfileFile) profileVersion = true;
  }
  std::vector<std::string> missing;
  if (anyVersion && !platform::FileExists(SectionFile()))
    missing.push_back(SectionFile());
  if (profileVersion && !platform::FileExists(ProfileFile()))
    missing.push_back(ProfileFile());
  for (const std::string& path : missing)
    LogFailure("find " + path,
               "this file of the installer's own is missing beside it, so "
               "nothing was changed");
  return missing.empty();
}

void EnsureFile(int version, const std::string& path) {
  std::string reason;
  bool created = platform::CreateEmptyFile(path, &reason);
  WriteLine(CreateLine(version, path));
  if (!created) LogFailure("create " + path, reason);
}

void CopyProfileFile(const std::string& settingsRoot, bool makeFolder) {
  std::string folder = settingsRoot + Native("VoiceProfiles\\");
  std::string reason;
  if (makeFolder && !platform::CreateFolder(folder, &reason))
    return LogFailure("create " + folder, reason);
  std::string from = ProfileFile(), to = folder + "Ombrel.VPF";
  if (!platform::CopyFileReplacing(from, to, &reason))
    LogFailure("copy " + from + " to " + to, reason);
}

void ConfigureVersion(const std::string& base, int version, Shipped* shipped) {
  std::string settingsRoot = SettingsRoot(base, version);
  std::string voiceProfilesIni = settingsRoot + Native(kVoiceProfilesIni);
  std::string defaultJcf = settingsRoot + Native(kDefaultJcf);
  std::string languageDir = LanguageDir(settingsRoot);
  std::string profileFolder = settingsRoot + Native("VoiceProfiles\\");
  if (!platform::FolderExists(languageDir)) return;
  std::string listFile = ProfileListFile(settingsRoot, version);

  // The record learns of every change, on disk, before it is made; a
  // version whose record cannot be read or written is left alone from there
  // on.
  InstallRecord record = ReadInstallRecord(base, version);
  if (!record.unreadable.empty())
    return LogFailure("read " + record.folder + "record.txt",
                      record.unreadable);
  try {
    RecordWhatIsThere(&record, settingsRoot, defaultJcf, listFile);
    CopyScripts(languageDir, &record, settingsRoot, shipped);
    // The files and the folder the version lacks, and the profile file, are
    // recorded together, and on disk, before any of them is made.
    bool makeJcf = !platform::FileExists(defaultJcf);
    if (makeJcf)
      Record(&record, {"create", RelativePath(settingsRoot, defaultJcf)});
    bool profileFile = version >= kFirstWithProfileFile;
    bool makeFolder = profileFile && !platform::FolderExists(profileFolder);
    if (makeFolder) Record(&record, {"folder", "VoiceProfiles"});
    if (profileFile)
      RecordCopies(&record, settingsRoot,
                   {{ProfileFile(), profileFolder + "Ombrel.VPF"}},
                   &shipped->hashes);
    bool makeList = version >= kFirstWithProfileList &&
                    !platform::FileExists(voiceProfilesIni);
    if (makeList)
      Record(&record, {"create", RelativePath(settingsRoot, voiceProfilesIni)});
    RecordOnDisk(&record);
    if (makeJcf) EnsureFile(version, defaultJcf);
    if (profileFile) CopyProfileFile(settingsRoot, makeFolder);
    if (makeList) EnsureFile(version, voiceProfilesIni);
    SlotClaim claim;
    Activation activation;
    activation.slot = RegisterVoiceProfile(listFile, version, &record, &claim);
    activation.version = version;
    activation.defaultJcf = defaultJcf;
    activation.recorded = ActivationRecorded(record, activation);
    // Where DEFAULT.JCF is not the list file, the activation is recorded
    // with the list file's facts, which reach the disk in one sync with them.
    if (listFile != defaultJcf && !activation.recorded) {
      Record(&record, ActivationFact(activation));
      activation.recorded = true;
    }
    AppendMainSection(listFile, &record, claim,
                      listFile == defaultJcf ? &activation : nullptr);
    ActivateVoiceProfile(&activation, &record);
  } catch (const ERecordException& error) {
    LogFailure(error.step, error.reason);
  }
}

}  // namespace

bool LogNeedsUnicode(int folderKind) {
  if (!Spellable(AppDir()) || !Spellable(GetSpecialFolder(folderKind)))
    return true;
  std::vector<std::string> scripts;
  std::string reason;
  platform::OrdinaryFiles(AppDir() + "Scripts" + platform::PathSeparator(),
                          &scripts, &reason);
  for (const std::string& name : scripts)
    if (!Spellable(name)) return true;
  return false;
}

bool ConfigureJawsVersions(int folderKind) {
  const std::string base = GetSpecialFolder(folderKind);
  // Without the folder, the settings paths would start at the drive's root.
  if (base.empty())
    LogFailure("find the application-data folder",
               "the system gives none for this user");
  else if (!ShippedDataPresent(base))
    return false;
  Shipped shipped;
  for (int version = kFirstVersion; version <= kLastVersion; ++version) {
    WriteLines(VersionBanner(version));
    if (!base.empty()) ConfigureVersion(base, version, &shipped);
  }
  if (!base.empty()) KeepUninstaller(base);
  return true;
}
