#include "uninstaller/undo.h"

#include <map>

#include "installer/entry.h"
#include "installer/log_lines.h"
#include "installer/run_log.h"
#include "installer/sweep.h"
#include "installer/voice_profile.h"
#include "platform/platform.h"
#include "tools/install_record.h"
#include "tools/tools.h"
#include "uninstaller/log_lines.h"

namespace {

constexpr int kFirstVersion = 9;
constexpr int kLastVersion = 17;
const char kSection[] = "Voice Profiles";
const char kAbsent[] = "\n";

bool Spellable(const std::string& text) {
  std::string codePage;
  return platform::CodePageText(text, &codePage);
}

// A record counts from its folder on, even one that a run killed before
// its first fact left empty.
bool RecordExists(const InstallRecord& record) {
  return !record.facts.empty() || platform::FolderExists(record.folder);
}

// One version's undo: its paths, and whether every step that had to be
// done was done.
struct Undo {
  int version;
  std::string root;
  const InstallRecord& record;
  bool complete = true;

  std::string Path(const std::string& rel) const {
    return root + platform::NativeSeparators(rel);
  }
  void Failed(const std::string& what, const std::string& reason) {
    LogFailure(what, reason);
    complete = false;
  }
};

// The active voice goes back to the one the user had, unless the user has
// chosen another since.
void RestoreActiveVoice(Undo* undo, const std::string& jcf) {
  std::vector<Fact> set = FindFacts(undo->record, {"active"});
  if (set.empty() || !platform::FileExists(jcf)) return;
  std::string name =
      IniReadString(jcf, kSection, "ActiveVoiceProfileName", kAbsent);
  std::string active = IniReadString(jcf, kSection, "Active", kAbsent);
  // An install killed between the two keys left "Active" as it was.
  const Fact* activeBefore = FindFact(undo->record, {"key", "Active"});
  std::string formerActive =
      activeBefore && activeBefore->size() == 3 ? (*activeBefore)[2] : kAbsent;
  if (!IsVoiceName(name) ||
      (active != set.back()[1] && active != formerActive)) {
    if (name != kAbsent || active != kAbsent)
      WriteLine(LeftLine(undo->version, jcf,
                         "another voice profile has been made active since"));
    return;
  }
  for (const char* key : {"ActiveVoiceProfileName", "Active"}) {
    const Fact* before = FindFact(undo->record, {"key", key});
    if (before && before->size() == 3) {
      IniWriteString(jcf, kSection, key, (*before)[2]);
      WriteLine(RestoredKeyLine(undo->version, jcf, key, (*before)[2]));
    } else if (!platform::DeleteProfileKey(jcf, kSection, key)) {
      undo->Failed("remove " + std::string(key) + " from " + jcf,
                   "Unable to write to " + jcf);
    } else {
      WriteLine(RemovedKeyLine(undo->version, jcf, key));
    }
  }
}

void RemoveAppendedLines(Undo* undo, const std::string& list) {
  std::vector<Fact> appends = FindFacts(undo->record, {"append"});
  for (auto it = appends.rbegin(); it != appends.rend(); ++it) {
    if (it->size() < 3 || !platform::FileExists(list)) continue;
    bool found = false;
    std::string reason;
    if (!platform::RemoveText(list, undo->record.folder + (*it)[1],
                              (*it)[2] == "yes", &found, &reason))
      undo->Failed("remove the added lines from " + list, reason);
    else if (found)
      WriteLine(RemovedLinesLine(undo->version, list));
    else
      WriteLine(LeftLine(undo->version, list,
                         "the added lines have been changed since"));
  }
}

void RemoveClaimedSlot(Undo* undo, const std::string& list) {
  const Fact* claim = FindFact(undo->record, {"claim"});
  if (!claim || claim->size() < 2) return;
  const std::string& key = (*claim)[1];
  std::string value = IniReadString(list, kSection, key, "");
  if (!IsVoiceName(value)) {
    if (!value.empty())
      WriteLine(LeftLine(undo->version, list,
                         key + " holds another voice profile since"));
    return;
  }
  if (claim->size() >= 3 && (*claim)[2] == "empty") {
    IniWriteString(list, kSection, key, "");
    return WriteLine(RestoredKeyLine(undo->version, list, key, ""));
  }
  if (!platform::DeleteProfileKey(list, kSection, key))
    return undo->Failed("remove " + key + " from " + list,
                        "Unable to write to " + list);
  WriteLine(RemovedKeyLine(undo->version, list, key));
}

// A "Voice Profiles" section that the installer added, and that holds no
// key any more.
void RemoveAddedSections(Undo* undo) {
  for (const Fact& fact : FindFacts(undo->record, {"section"})) {
    std::string file = undo->Path(fact[1]);
    if (fact.size() < 3 || fact[2] != "no" || !platform::FileExists(file) ||
        !platform::ProfileKeys(file, kSection).empty())
      continue;
    if (HasProfileSection(file, kSection) &&
        !platform::DeleteProfileKey(file, kSection, ""))
      undo->Failed("remove the section Voice Profiles from " + file,
                   "Unable to write to " + file);
  }
}

// A copied file goes, or the user's own comes back, while it still holds
// what the installer copied.
void UndoCopies(Undo* undo) {
  std::map<std::string, std::pair<Fact, std::string>>
      copies;  // rel: first, last hash
  std::vector<std::string> order;
  for (const Fact& fact : FindFacts(undo->record, {"copy"})) {
    if (fact.size() < 4) continue;
    auto found = copies.find(fact[1]);
    if (found == copies.end()) {
      copies[fact[1]] = {fact, fact.back()};
      order.push_back(fact[1]);
    } else {
      found->second.second = fact.back();
    }
  }
  for (const std::string& rel : order) {
    const auto& [first, hash] = copies[rel];
    std::string dest = undo->Path(rel), reason;
    platform::RemoveLeftovers(dest);
    std::string now = FileHash(dest);
    bool kept = first[2] == "kept";
    std::string keptFile = kept ? undo->record.folder + first[3] : "";
    if (now.empty() || (kept && now == FileHash(keptFile))) continue;
    if (now != hash) {
      WriteLine(LeftLine(undo->version, dest, "it has been changed since"));
    } else if (!kept) {
      if (platform::RemoveFile(dest, &reason))
        WriteLine(DeletedLine(undo->version, dest));
      else
        undo->Failed("delete " + dest, reason);
    } else if (platform::CopyFileReplacing(keptFile, dest, &reason)) {
      WriteLine(PutBackLine(undo->version, dest));
    } else {
      undo->Failed("put back " + dest, reason);
    }
  }
}

bool HoldsAnyKey(const std::string& file) {
  for (const std::string& section : platform::ProfileSections(file))
    if (!platform::ProfileKeys(file, section).empty()) return true;
  return false;
}

void RemoveCreated(Undo* undo) {
  std::string reason;
  for (const Fact& fact : FindFacts(undo->record, {"create"})) {
    std::string file = undo->Path(fact[1]);
    platform::RemoveLeftovers(file);
    if (!platform::FileExists(file)) continue;
    if (HoldsAnyKey(file))
      WriteLine(
          LeftLine(undo->version, file, "it holds settings of its own since"));
    else if (platform::RemoveFile(file, &reason))
      WriteLine(DeletedLine(undo->version, file));
    else
      undo->Failed("delete " + file, reason);
  }
  for (const Fact& fact : FindFacts(undo->record, {"folder"})) {
    std::string folder = undo->Path(fact[1] + "\\");
    if (!platform::FolderExists(folder)) continue;
    if (platform::RemoveFolder(folder, &reason))
      WriteLine(DeletedLine(undo->version, folder));
    else
      WriteLine(LeftLine(undo->version, folder, "it holds files of its own"));
  }
}

void UndoVersion(const std::string& base, const InstallRecord& record) {
  Undo undo{record.version, SettingsRoot(base, record.version), record};
  std::string jcf = undo.Path("enu\\DEFAULT.JCF");
  std::string list =
      record.version >= 13 ? undo.Path("VoiceProfiles.INI") : jcf;
  for (const std::string& file : {jcf, list}) platform::RemoveLeftovers(file);
  try {
    RestoreActiveVoice(&undo, jcf);
    RemoveAppendedLines(&undo, list);
    RemoveClaimedSlot(&undo, list);
    RemoveAddedSections(&undo);
  } catch (const EIniFileException& error) {
    undo.Failed(
        "give back the settings of JAWS " + std::to_string(record.version),
        error.what());
  }
  UndoCopies(&undo);
  RemoveCreated(&undo);
  std::string reason;
  // A record whose changes were not all undone stays, for the next try.
  if (undo.complete && !RemoveInstallRecord(record, &reason))
    undo.Failed("remove the install record " + record.folder, reason);
}

void RemoveUninstaller(const std::string& base) {
  std::string folder = RecordsFolder(base), reason;
  for (int version = kFirstVersion; version <= kLastVersion; ++version)
    if (RecordExists(ReadInstallRecord(base, version))) return;
  if (!platform::UnregisterUninstaller(folder, &reason))
    LogFailure("remove the uninstaller from the list of apps", reason);
  std::string kept = folder + platform::ProgramFileName("ombrel-uninstall");
  platform::RemoveLeftovers(kept);
  if (!platform::FileExists(kept)) {
    if (platform::FolderExists(folder)) platform::RemoveFolder(folder, &reason);
    return;
  }
  // Run from Settings, Apps, the kept copy goes with its log: the voice is
  // gone, and nothing is left to tell of.
  bool removed =
      AppDir() == folder
          ? platform::RemoveOwnCopy({kept, folder + "Log.txt"}, folder, &reason)
          : platform::RemoveFile(kept, &reason) &&
                platform::RemoveFolder(folder, &reason);
  if (!removed) LogFailure("remove the uninstaller " + kept, reason);
}

}  // namespace

bool UninstallNeedsUnicodeLog(int folderKind) {
  return !Spellable(AppDir()) || !Spellable(GetSpecialFolder(folderKind));
}

bool RemoveVoice(int folderKind) {
  const std::string base = GetSpecialFolder(folderKind);
  if (base.empty()) {
    LogFailure("find the application-data folder",
               "the system gives none for this user");
    return true;
  }
  bool any = false;
  for (int version = kFirstVersion; version <= kLastVersion; ++version) {
    InstallRecord record = ReadInstallRecord(base, version);
    if (!RecordExists(record)) continue;
    any = true;
    WriteLines(VersionBanner(version));
    UndoVersion(base, record);
  }
  if (!any) WriteLine(NothingToRemoveLine());
  RemoveUninstaller(base);
  return true;
}

int RunUninstaller() {
  if (platform::FinishRemovingOwnCopy()) return kExitDone;
  return RunInstaller(AppDir() + "Log.txt", "ombrel-uninstall.log",
                      {true, UninstallNeedsUnicodeLog, RemoveVoice});
}
