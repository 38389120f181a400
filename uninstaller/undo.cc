#include "uninstaller/undo.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/appended_block.h"
#include "core/file_hash.h"
#include "core/install_record.h"
#include "core/settings_layout.h"
#include "frame/entry.h"
#include "frame/log_lines.h"
#include "frame/run_log.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "tools/tools.h"
#include "uninstaller/log_lines.h"

namespace {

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
  InstallRecord* record;
  bool complete = true;
  // The files a step has changed since the last mark, and their folders.
  std::set<std::string> changed, changedFiles;

  std::string Path(const std::string& rel) const {
    return root + platform::NativeSeparators(rel);
  }
  void Failed(const std::string& what, const std::string& reason) {
    LogFailure(what, reason);
    complete = false;
  }
  bool Marked(const Fact& mark) const { return HoldsFact(*record, mark); }
  // A step has written, replaced or removed `path`: its bytes (the profile
  // functions write a file in place, and Windows puts them on disk only
  // when the file is flushed) and its name's change are put on disk before
  // the next mark counts the step.
  void Changed(const std::string& path) {
    changedFiles.insert(path);
    changed.insert(platform::FolderOf(path, platform::PathSeparator()));
  }
  // Puts `mark` on disk, after the changes of the steps before it, which a
  // file's sync or rename leaves to its folder's sync, and before the step
  // it tells of goes on; false, with the failure logged, when it cannot.
  bool Mark(const Fact& mark) {
    std::string reason;
    for (auto it = changedFiles.begin(); it != changedFiles.end();
         it = changedFiles.erase(it))
      if (platform::FileExists(*it) && !platform::SyncFile(*it, &reason)) {
        Failed("put the changes in " + *it + " on disk", reason);
        return false;
      }
    for (auto it = changed.begin(); it != changed.end(); it = changed.erase(it))
      if (platform::FolderExists(*it) && !platform::SyncFolder(*it, &reason)) {
        Failed("put the changes in " + *it + " on disk", reason);
        return false;
      }
    if (AddFact(record, mark, &reason) && SyncRecord(record, &reason))
      return true;
    Failed("record the undo in " + record->folder, reason);
    return false;
  }
};

// A file that is there but cannot be read (another program holds it, or
// it may not be read) fails its step: it must not read as holding nothing,
// nor as changed by the user.
bool Unreadable(Undo* undo, const std::string& file) {
  std::string reason;
  if (!platform::FileExists(file) || platform::CanReadFile(file, &reason))
    return false;
  undo->Failed("read " + file, reason);
  return true;
}

// The active voice goes back to the one the user had, unless the user has
// chosen another since. The two keys are one step: a run cut short between
// them finishes it, instead of taking the half for the user's choice.
void RestoreActiveVoice(Undo* undo, const std::string& jcf) {
  std::vector<ActiveFact> set = FactsOf<ActiveFact>(*undo->record);
  auto former = [undo](const char* key) {
    return FormerValue(*undo->record, key, kAbsent);
  };
  if (set.empty() || undo->Marked(MakeFact(StepFact{true, ""})) ||
      !platform::FileExists(jcf) || Unreadable(undo, jcf))
    return;
  if (!undo->Marked(MakeFact(StepFact{false, ""}))) {
    std::string name =
        IniReadString(jcf, kProfilesSection, kActiveNameKey, kAbsent);
    std::string active =
        IniReadString(jcf, kProfilesSection, kActiveSlotKey, kAbsent);
    // An install killed between the two keys left "Active" as it was.
    if (!IsVoiceName(name) || (active != std::to_string(set.back().slot) &&
                               active != former(kActiveSlotKey))) {
      if (name != kAbsent || active != kAbsent)
        WriteLine(LeftLine(undo->version, jcf,
                           "another voice profile has been made active since"));
      return;
    }
    if (!undo->Mark(MakeFact(StepFact{false, ""}))) return;
  }
  for (const char* key : {kActiveNameKey, kActiveSlotKey}) {
    std::string value = former(key), reason;
    if (value != kAbsent) {
      IniWriteString(jcf, kProfilesSection, key, value);
      WriteLine(RestoredKeyLine(undo->version, jcf, key, value));
    } else if (!platform::DeleteProfileKey(jcf, kProfilesSection, key,
                                           &reason)) {
      return undo->Failed("remove " + std::string(key) + " from " + jcf,
                          reason);
    } else {
      WriteLine(RemovedKeyLine(undo->version, jcf, key));
    }
  }
  // Keys of an install taken over from a package before the record have
  // no value of before.
  std::vector<AdoptedFact> adopted = FactsOf<AdoptedFact>(*undo->record);
  if (!adopted.empty() && adopted.front().active)
    WriteLine(UnknownActiveLine(undo->version, jcf));
  undo->Changed(jcf);
  undo->Mark(MakeFact(StepFact{true, ""}));
}

// Whether every text of `chain` is blank lines alone: the profile
// functions may drop blank lines when they write a file (Wine's drop every
// one), so that such a block may be gone without the user's doing, and
// nothing of it is left to take out.
bool OnlyLineBreaks(const std::vector<AppendedBlock>& chain) {
  for (const AppendedBlock& block : chain)
    if (block.text.find_first_not_of("\r\n") != std::string::npos) return false;
  return true;
}

// Each block goes from where the installer put it, with the line break it
// put before it, while it stands there as it was put; the latest first, so
// that an earlier one's place stays as it was counted. Each is marked while
// it is taken out: a run cut short after the removal finds it gone, which
// is then no change of the user's.
void RemoveAppendedLines(Undo* undo, const std::string& list) {
  std::vector<std::vector<AppendFact>> blocks = AppendedBlocks(*undo->record);
  if (blocks.empty() || !platform::FileExists(list)) return;
  const std::string step = "remove the added lines from " + list;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    const std::string& name = it->front().kept;
    if (undo->Marked(MakeFact(StepFact{true, name}))) continue;
    bool resumed = undo->Marked(MakeFact(StepFact{false, name}));
    std::vector<AppendedBlock> chain;
    std::string reason;
    if (!ReadAppendedTexts(*undo->record, *it, &chain, &reason)) {
      undo->Failed(step, reason);
      continue;
    }
    if (!resumed && !undo->Mark(MakeFact(StepFact{false, name}))) return;
    BlockPlace place;
    auto remove = [&](std::string* bytes, const platform::Spell& spell) {
      place = FindBlock(*bytes, spell, chain);
      if (place.state != BlockState::kWhole) return false;
      std::string lineBreak = spell("\r\n");
      if (chain[place.which].addedBreak && place.at >= lineBreak.size() &&
          bytes->compare(place.at - lineBreak.size(), lineBreak.size(),
                         lineBreak) == 0) {
        place.at -= lineBreak.size();
        place.size += lineBreak.size();
      }
      bytes->erase(place.at, place.size);
      return true;
    };
    if (!platform::EditText(list, remove, &reason))
      return undo->Failed(step, reason);
    undo->Changed(list);
    if (place.state == BlockState::kWhole)
      WriteLine(RemovedLinesLine(undo->version, list));
    else if (!resumed &&
             !(place.state == BlockState::kAbsent && OnlyLineBreaks(chain)))
      WriteLine(LeftLine(
          undo->version, list,
          place.state == BlockState::kExtended
              ? "a line has been added at the end of the added lines since"
              : "the added lines have been changed since"));
    if (!undo->Mark(MakeFact(StepFact{true, name}))) return;
  }
}

// Where the list file's last line had no break before the install, and the
// settings written before the block put one there, the file gets back
// exactly its old bytes once nothing else of the installer's is left in it.
void RemoveAddedLineEnd(Undo* undo, const std::string& list) {
  std::vector<std::vector<AppendFact>> blocks = AppendedBlocks(*undo->record);
  std::vector<AppendedBlock> first;
  std::string reason;
  if (blocks.empty() || !platform::FileExists(list) ||
      !ReadAppendedTexts(*undo->record, {blocks.front().back()}, &first,
                         &reason) ||
      first.front().unendedSize < 0 || first.front().addedBreak)
    return;
  auto size = static_cast<std::size_t>(first.front().unendedSize);
  auto cut = [size](std::string* bytes, const platform::Spell& spell) {
    std::string lineBreak = spell("\r\n");
    if (bytes->size() != size + lineBreak.size() ||
        bytes->compare(size, lineBreak.size(), lineBreak) != 0)
      return false;
    bytes->resize(size);
    return true;
  };
  if (!platform::EditText(list, cut, &reason))
    undo->Failed("give back the end of " + list, reason);
  undo->Changed(list);
}

// Every slot that an install claimed, once each.
void RemoveClaimedSlots(Undo* undo, const std::string& list) {
  std::vector<std::string> done;
  for (const ClaimFact& claim : FactsOf<ClaimFact>(*undo->record)) {
    const std::string key = SlotKey(claim.slot);
    if (std::find(done.begin(), done.end(), key) != done.end()) continue;
    done.push_back(key);
    if (Unreadable(undo, list)) return;
    undo->Changed(list);
    std::string value = IniReadString(list, kProfilesSection, key, ""), reason;
    if (!IsVoiceName(value)) {
      if (!value.empty())
        WriteLine(LeftLine(undo->version, list,
                           key + " holds another voice profile since"));
      continue;
    }
    if (claim.listedEmpty) {
      IniWriteString(list, kProfilesSection, key, "");
      WriteLine(RestoredKeyLine(undo->version, list, key, ""));
    } else if (!platform::DeleteProfileKey(list, kProfilesSection, key,
                                           &reason)) {
      undo->Failed("remove " + key + " from " + list, reason);
    } else {
      WriteLine(RemovedKeyLine(undo->version, list, key));
    }
  }
}

// A "Voice Profiles" section that the installer added, and that holds no
// key any more.
void RemoveAddedSections(Undo* undo) {
  for (const SectionFact& fact : FactsOf<SectionFact>(*undo->record)) {
    std::string file = undo->Path(fact.path);
    if (fact.was || !platform::FileExists(file) || Unreadable(undo, file) ||
        !platform::ProfileKeys(file, kProfilesSection).empty())
      continue;
    undo->Changed(file);
    std::string reason;
    if (HasProfileSection(file, kProfilesSection) &&
        !platform::DeleteProfileKey(file, kProfilesSection, "", &reason))
      undo->Failed("remove the section Voice Profiles from " + file, reason);
  }
}

// Whether `file` holds no byte but zeros, or none: what a power cut
// leaves of a copy over nothing, which is not synced. Such a file holds
// nothing of anyone's.
bool HoldsOnlyZeros(const std::string& file) {
  bool zeros = true;
  std::string reason;
  return platform::ReadBlocks(
             file,
             [&zeros](std::string_view block) {
               zeros = block.find_first_not_of('\0') == std::string_view::npos;
               return zeros;
             },
             &reason) &&
         zeros;
}

// A copied file goes, or the user's latest own version before it comes
// back, while it still holds what the installer last copied, or what a
// power cut left of that copy.
void UndoCopies(Undo* undo) {
  std::map<std::string, std::vector<CopyFact>> copies;
  std::vector<std::string> order;
  for (const CopyFact& fact : FactsOf<CopyFact>(*undo->record)) {
    if (copies.find(fact.path) == copies.end()) order.push_back(fact.path);
    copies[fact.path].push_back(fact);
  }
  for (const std::string& rel : order) {
    const std::vector<CopyFact>& facts = copies[rel];
    const std::string& hash = facts.back().hash;
    // The latest install that found no earlier copy of its own there tells
    // what the user had.
    const CopyFact* own = nullptr;
    for (auto it = facts.rbegin(); it != facts.rend() && !own; ++it)
      if (it->over != CopyFact::kOwn) own = &*it;
    std::string dest = undo->Path(rel), reason;
    platform::RemoveLeftovers(dest);
    undo->Changed(dest);
    bool kept = own && own->over == CopyFact::kUsers;
    std::string keptFile = kept ? undo->record->folder + own->kept : "";
    if (!platform::FileExists(dest) || Unreadable(undo, dest) ||
        (kept && Unreadable(undo, keptFile)))
      continue;
    std::string now = FileHash(dest);
    if (now.empty()) {
      undo->Failed("read " + dest, "it could not be read to its end");
      continue;
    }
    if (kept && now == FileHash(keptFile)) continue;
    if (now != hash && !HoldsOnlyZeros(dest)) {
      WriteLine(LeftLine(undo->version, dest, "it has been changed since"));
    } else if (!kept) {
      if (platform::RemoveCopiedFile(dest, &reason))
        WriteLine(DeletedLine(undo->version, dest));
      else
        undo->Failed("delete " + dest, reason);
    } else if (platform::CopyFileReplacing(keptFile, dest, &reason) &&
               platform::SyncFile(dest, &reason)) {
      // On disk before the kept copy goes with the record.
      WriteLine(PutBackLine(undo->version, dest));
    } else {
      undo->Failed("put back " + dest, reason);
    }
  }
}

// What the installer made holds nothing of the user's when it holds only
// blank lines once its own keys and section are gone.
bool OnlyBlankLines(const std::string& file, bool* blank, std::string* reason) {
  *blank = true;
  bool first = true;
  return platform::ReadBlocks(
      file,
      [&](std::string_view block) {
        // The mark of UTF-16 and the zero bytes of its blanks are no text.
        if (first && block.substr(0, 2) == "\xFF\xFE") block.remove_prefix(2);
        first = false;
        *blank = block.find_first_not_of(std::string_view(" \t\r\n\0", 5)) ==
                 std::string_view::npos;
        return *blank;
      },
      reason);
}

void RemoveCreated(Undo* undo) {
  std::string reason;
  for (const CreateFact& fact : FactsOf<CreateFact>(*undo->record)) {
    std::string file = undo->Path(fact.path);
    platform::RemoveLeftovers(file);
    undo->Changed(file);
    if (!platform::FileExists(file) || Unreadable(undo, file)) continue;
    bool blank;
    if (!OnlyBlankLines(file, &blank, &reason))
      undo->Failed("read " + file, reason);
    else if (!blank)
      WriteLine(
          LeftLine(undo->version, file, "it holds settings of its own since"));
    else if (platform::RemoveFile(file, &reason))
      WriteLine(DeletedLine(undo->version, file));
    else
      undo->Failed("delete " + file, reason);
  }
  for (const FolderFact& fact : FactsOf<FolderFact>(*undo->record)) {
    std::string folder = undo->Path(fact.path + "\\");
    if (!platform::FolderExists(folder)) continue;
    undo->Changed(undo->Path(fact.path));
    if (platform::RemoveFolder(folder, &reason))
      WriteLine(DeletedLine(undo->version, folder));
    else
      WriteLine(LeftLine(undo->version, folder, "it holds files of its own"));
  }
}

// Once every step is done, the voice is neither listed nor active, but
// where the record tells that it was before the first install; what else
// is left (a slot that a package before the record listed it in, say) the
// run tells of as a failure.
void CheckVoiceGone(Undo* undo, const std::string& jcf,
                    const std::string& list) {
  if (platform::FileExists(list) && !Unreadable(undo, list)) {
    std::vector<platform::ProfileEntry> entries =
        IniReadSection(list, kProfilesSection);
    const SectionKeys keys(entries);
    std::vector<ListedFact> before = FactsOf<ListedFact>(*undo->record);
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
      if (!IsVoiceName(IniReadFromSection(keys, list, kProfilesSection,
                                          SlotKey(slot), "")))
        continue;
      if (!before.empty() && before.front().slot == slot)
        WriteLine(LeftLine(
            undo->version, list,
            SlotKey(slot) + " listed " + kVoice + " before the first install"));
      else
        undo->Failed("take " + std::string(kVoice) + " out of " + list,
                     SlotKey(slot) + " still lists it");
    }
  }
  // Keys that named the voice before the first install are given back.
  bool activeBefore = false;
  for (const KeyFact& key : FactsOf<KeyFact>(*undo->record))
    if (key.key == kActiveNameKey && key.present && IsVoiceName(key.value))
      activeBefore = true;
  if (!activeBefore && platform::FileExists(jcf) && !Unreadable(undo, jcf) &&
      IsVoiceName(
          IniReadString(jcf, kProfilesSection, kActiveNameKey, kAbsent)))
    undo->Failed("make " + std::string(kVoice) + " no longer active in " + jcf,
                 std::string(kActiveNameKey) + " still names it");
}

// Whether the record can be trusted to name only what the installer did:
// a folder of its own, read whole, every line a fact the installer writes.
bool TrustRecord(Undo* undo, const std::string& base) {
  const InstallRecord& record = *undo->record;
  std::string file = record.folder + "record.txt";
  if (!platform::IsPlainFolder(RecordsFolder(base)) ||
      !platform::IsPlainFolder(record.folder)) {
    undo->Failed("use the install record " + record.folder,
                 "it is a link to another folder, not the installer's own");
    return false;
  }
  if (!record.unreadable.empty()) {
    undo->Failed("read " + file, record.unreadable);
    return false;
  }
  for (const std::string& line : record.refused)
    undo->Failed("use the line \"" + line + "\" of " + file,
                 "it is no change this installer makes");
  return true;
}

void UndoVersion(const std::string& base, InstallRecord* record) {
  Undo undo{record->version,
            SettingsRoot(base, record->version),
            record,
            true,
            {},
            {}};
  if (!TrustRecord(&undo, base)) return;
  std::string jcf = undo.Path(kDefaultJcf);
  std::string list = ProfileListFile(undo.root, record->version);
  platform::RemoveLeftovers(record->folder + "record.txt");
  if (!undo.Marked(MakeFact(RemovingFact{}))) {
    for (const std::string& file : {jcf, list}) {
      platform::RemoveLeftovers(file);
      undo.Changed(file);
    }
    try {
      RestoreActiveVoice(&undo, jcf);
      RemoveAppendedLines(&undo, list);
      RemoveClaimedSlots(&undo, list);
      RemoveAddedSections(&undo);
      RemoveAddedLineEnd(&undo, list);
    } catch (const EIniFileException& error) {
      undo.Failed(
          "give back the settings of JAWS " + std::to_string(record->version),
          error.what());
    }
    UndoCopies(&undo);
    RemoveCreated(&undo);
    if (undo.complete) CheckVoiceGone(&undo, jcf, list);
    // A record whose changes were not all undone stays, for the next try.
    if (!undo.complete || !undo.Mark(MakeFact(RemovingFact{}))) return;
  }
  std::string left, reason;
  if (!RemoveInstallRecord(*record, &left, &reason))
    undo.Failed("remove the install record " + record->folder, reason);
  else if (!left.empty())
    WriteLine(LeftLine(undo.version, record->folder, left));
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
      platform::IsRunningProgram(kept)
          ? platform::RemoveOwnCopy({kept, folder + "Log.txt"}, folder, &reason)
          : platform::RemoveFile(kept, &reason) &&
                platform::RemoveFolder(folder, &reason);
  if (!removed) LogFailure("remove the uninstaller " + kept, reason);
}

}  // namespace

// As the installer's log: the records name the scripts, and their values
// are what the log tells of, so a field the code page cannot spell makes
// the whole log UTF-8.
bool UninstallNeedsUnicodeLog(int folderKind) {
  std::string base = GetSpecialFolder(folderKind);
  if (!platform::Spellable(AppDir()) || !platform::Spellable(base)) return true;
  if (base.empty()) return false;
  for (int version = kFirstVersion; version <= kLastVersion; ++version)
    for (const Fact& fact : ReadInstallRecord(base, version).facts)
      for (const std::string& field : fact)
        if (!platform::Spellable(field)) return true;
  return false;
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
    UndoVersion(base, &record);
  }
  if (!any) WriteLine(NothingToRemoveLine());
  RemoveUninstaller(base);
  return true;
}

int RunUninstaller() {
  if (platform::FinishRemovingOwnCopy()) return kExitDone;
  return RunProgram(AppDir() + "Log.txt", "ombrel-uninstall.log",
                    {true, UninstallNeedsUnicodeLog, RemoveVoice});
}
