#include "installer/sweep.h"

#include <algorithm>
#include <vector>

#include "core/settings_layout.h"
#include "frame/log_lines.h"
#include "frame/run_log.h"
#include "installer/adoption.h"
#include "installer/log_lines.h"
#include "installer/recording.h"
#include "installer/transfer.h"
#include "installer/voice_profile.h"
#include "platform/characters.h"
#include "platform/files.h"
#include "platform/settings.h"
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
    LogFailure(FindStep(path), MissingBesideReason());
  return missing.empty();
}

void EnsureFile(int version, const std::string& path) {
  std::string reason;
  bool created = platform::CreateEmptyFile(path, &reason);
  WriteLine(CreateLine(version, path));
  if (!created) LogFailure(CreateStep(path), reason);
}

void CopyProfileFile(const std::string& settingsRoot, bool makeFolder) {
  std::string folder = settingsRoot + Native("VoiceProfiles\\");
  std::string reason;
  if (makeFolder && !platform::CreateFolder(folder, &reason))
    return LogFailure(CreateStep(folder), reason);
  std::string from = ProfileFile(), to = folder + "Ombrel.VPF";
  if (!platform::CopyFileReplacing(from, to, &reason))
    LogFailure(CopyStep(from, to), reason);
}

// What a version lacks and the installer makes, and whether it gets the
// profile file.
struct Lacking {
  bool jcf = false, folder = false, profileFile = false, list = false;
  // The profile file there is the installer's own copy of the shipped one.
  bool profileRight = false;
};

// Records the files and the folder the version lacks, and the copy of the
// profile file.
Lacking RecordWhatIsLacking(InstallRecord* record,
                            const std::string& settingsRoot, int version,
                            Shipped* shipped) {
  Lacking lacking;
  std::string defaultJcf = settingsRoot + Native(kDefaultJcf);
  std::string voiceProfilesIni = settingsRoot + Native(kVoiceProfilesIni);
  std::string profileFolder =
      settingsRoot + Native(std::string(kProfileFolder) + "\\");
  lacking.jcf = !platform::FileExists(defaultJcf);
  if (lacking.jcf)
    Record(record,
           MakeFact(CreateFact{RelativePath(settingsRoot, defaultJcf)}));
  lacking.profileFile = version >= kFirstWithProfileFile;
  lacking.folder =
      lacking.profileFile && !platform::FolderExists(profileFolder);
  if (lacking.folder) Record(record, MakeFact(FolderFact{kProfileFolder}));
  if (lacking.profileFile) {
    std::vector<Copy> profile = {{ProfileFile(), profileFolder + "Ombrel.VPF"}};
    RecordCopies(record, settingsRoot, &profile, &shipped->hashes);
    lacking.profileRight = profile.front().right;
  }
  lacking.list = version >= kFirstWithProfileList &&
                 !platform::FileExists(voiceProfilesIni);
  if (lacking.list)
    Record(record,
           MakeFact(CreateFact{RelativePath(settingsRoot, voiceProfilesIni)}));
  return lacking;
}

// Records the slot that the voice takes in `listFile` and, where
// DEFAULT.JCF is not the list file, its activation, which then reaches the
// disk in one sync with the list file's facts. `entries` as for
// RegisterVoiceProfile.
void RecordSlotAndActivation(
    const std::string& listFile, InstallRecord* record, SlotClaim* claim,
    Activation* activation, std::string* taken,
    const std::vector<platform::ProfileEntry>* entries) {
  activation->slot = RegisterVoiceProfile(listFile, activation->version, record,
                                          claim, taken, entries);
  activation->recorded = ActivationRecorded(*record, *activation);
  if (listFile != activation->defaultJcf && !activation->recorded &&
      !activation->left) {
    Record(record, ActivationFact(*activation));
    activation->recorded = true;
  }
}

// What a stopped run left in each folder that the install of a version
// writes goes, or takes its file's name where that is missing, before any
// of those files is looked at.
void SettleLeftovers(const std::string& base, int version,
                     const std::string& settingsRoot) {
  for (const std::string& file :
       {settingsRoot + Native(kDefaultJcf),
        settingsRoot + Native(kVoiceProfilesIni),
        settingsRoot + Native("VoiceProfiles\\Ombrel.VPF"),
        RecordFolder(base, version) + "record.txt"})
    platform::RemoveLeftovers(file);
}

// `foldersAhead`: the record folders of the versions that come after this
// one in the run.
void ConfigureVersion(const std::string& base, int version, Shipped* shipped,
                      const std::vector<std::string>& foldersAhead) {
  std::string settingsRoot = SettingsRoot(base, version);
  std::string voiceProfilesIni = settingsRoot + Native(kVoiceProfilesIni);
  std::string defaultJcf = settingsRoot + Native(kDefaultJcf);
  std::string languageDir = LanguageDir(settingsRoot);
  if (!platform::FolderExists(languageDir)) return;
  std::string listFile = ProfileListFile(settingsRoot, version);
  SettleLeftovers(base, version, settingsRoot);

  // The record learns of every change, on disk, before it is made; a
  // version whose record cannot be read or written is left alone from there
  // on.
  InstallRecord record = ReadInstallRecord(base, version);
  if (!record.unreadable.empty())
    return LogFailure(ReadStep(record.folder + "record.txt"),
                      record.unreadable);
  record.foldersAhead = foldersAhead;
  try {
    std::vector<Copy> scripts = ScriptCopies(languageDir, shipped);
    std::vector<Copy> adoptable = scripts;
    if (version >= kFirstWithProfileFile)
      adoptable.push_back(
          {ProfileFile(), settingsRoot + Native(std::string(kProfileFolder) +
                                                "\\Ombrel.VPF")});
    AdoptEarlierInstall(&record, settingsRoot, defaultJcf, listFile, adoptable,
                        shipped);
    std::vector<platform::ProfileEntry> listEntries;
    RecordWhatIsThere(&record, settingsRoot, defaultJcf, listFile,
                      &listEntries);
    // A voice the user has made active since an earlier run made this one
    // active stays: the voice is made active where it is installed first.
    Activation activation;
    activation.version = version;
    activation.defaultJcf = defaultJcf;
    activation.left = ActiveVoiceChosenSince(record, defaultJcf);
    RecordCopies(&record, settingsRoot, &scripts, &shipped->hashes);
    // Every change of the version is recorded with the copies, and on disk
    // in the same sync, before the first of them is made: the files and the
    // folder the version lacks, the profile file, the slot, the activation
    // and the block of the section text. A script that is to make
    // DEFAULT.JCF leaves the rest to be looked at once the scripts are in
    // place; a list file that is not there yet, its block to be recorded as
    // it is appended.
    bool jcfAmongScripts =
        std::any_of(scripts.begin(), scripts.end(), [&](const Copy& copy) {
          return platform::SameName(copy.to, defaultJcf);
        });
    Lacking lacking;
    SlotClaim claim;
    std::string slotsTaken;
    if (!jcfAmongScripts) {
      lacking = RecordWhatIsLacking(&record, settingsRoot, version, shipped);
      // Nothing has written the list file since it was read.
      RecordSlotAndActivation(listFile, &record, &claim, &activation,
                              &slotsTaken, &listEntries);
      bool listLacking = listFile == defaultJcf ? lacking.jcf : lacking.list;
      if (!listLacking && RecordAppendAhead(listFile, &record, shipped) &&
          !activation.recorded && !activation.left) {
        Record(&record, ActivationFact(activation));
        activation.recorded = true;
      }
    }
    RecordOnDisk(&record);
    CopyScripts(scripts);
    if (jcfAmongScripts) {
      lacking = RecordWhatIsLacking(&record, settingsRoot, version, shipped);
      RecordOnDisk(&record);
    }
    if (lacking.jcf) EnsureFile(version, defaultJcf);
    if (lacking.profileFile && !lacking.profileRight)
      CopyProfileFile(settingsRoot, lacking.folder);
    if (lacking.list) EnsureFile(version, voiceProfilesIni);
    if (jcfAmongScripts)
      RecordSlotAndActivation(listFile, &record, &claim, &activation,
                              &slotsTaken, nullptr);
    if (!slotsTaken.empty())
      LogFailure(RegisterVoiceStep(listFile), slotsTaken);
    AppendMainSection(
        listFile, &record, claim,
        listFile == defaultJcf && !activation.left ? &activation : nullptr,
        shipped);
    if (activation.left)
      WriteLine(ActiveLeftLine(version, defaultJcf));
    else
      ActivateVoiceProfile(&activation, &record);
  } catch (const ERecordException& error) {
    LogFailure(error.step, error.reason);
  }
  // A folder made ahead for a record that never got a fact goes again.
  std::string reason;
  if (record.facts.empty() && platform::FolderExists(record.folder))
    platform::RemoveFolder(record.folder, &reason);
}

}  // namespace

bool LogNeedsUnicode(int folderKind) {
  if (!platform::Spellable(AppDir()) ||
      !platform::Spellable(GetSpecialFolder(folderKind)))
    return true;
  std::vector<std::string> scripts;
  std::string reason;
  platform::OrdinaryFiles(AppDir() + "Scripts" + platform::PathSeparator(),
                          &scripts, &reason);
  for (const std::string& name : scripts)
    if (!platform::Spellable(name)) return true;
  return false;
}

bool ConfigureJawsVersions(int folderKind) {
  const std::string base = GetSpecialFolder(folderKind);
  // Without the folder, the settings paths would start at the drive's root.
  if (base.empty())
    LogFailure(FindAppDataStep(), NoAppDataReason());
  else if (!ShippedDataPresent(base))
    return false;
  Shipped shipped;
  // The record folders of the versions to be configured, in their order.
  std::vector<std::string> recordFolders;
  for (int version = kFirstVersion; !base.empty() && version <= kLastVersion;
       ++version)
    if (platform::FolderExists(LanguageDir(SettingsRoot(base, version))))
      recordFolders.push_back(RecordFolder(base, version));
  auto ahead = recordFolders.begin();
  for (int version = kFirstVersion; version <= kLastVersion; ++version) {
    WriteLines(VersionBanner(version));
    if (base.empty()) continue;
    if (ahead != recordFolders.end() && *ahead == RecordFolder(base, version))
      ++ahead;
    ConfigureVersion(base, version, &shipped, {ahead, recordFolders.end()});
  }
  if (!base.empty()) KeepUninstaller(base);
  return true;
}
