#include "core/install_record.h"

#include <algorithm>
#include <string_view>

#include "core/settings_layout.h"
#include "platform/files.h"

namespace {

// The first line of a record: its version, and what it tells of.
const char kVersionLine[] = "# ombrel record v";
const char kHeader[] = ": what the Ombrel installer found and changed in JAWS ";
// Follows a line that a killed run or a full disk cut short, which the
// line break that ends it now would make whole.
const char kCutMark[] = "# The line above was cut short.";

std::string Join(const Fact& fact) {
  std::string line;
  for (const std::string& field : fact)
    line += (line.empty() ? "" : "\t") + field;
  return line;
}

Fact Split(const std::string& line) {
  Fact fact;
  std::size_t pos = 0;
  for (;;) {
    std::size_t tab = line.find('\t', pos);
    fact.push_back(line.substr(pos, tab - pos));
    if (tab == std::string::npos) return fact;
    pos = tab + 1;
  }
}

// Marks `folder` as holding names not yet on disk, once.
void MarkUnsynced(InstallRecord* record, const std::string& folder) {
  std::vector<std::string>& folders = record->unsyncedFolders;
  if (std::find(folders.begin(), folders.end(), folder) == folders.end())
    folders.push_back(folder);
}

std::string ParentFolder(const std::string& folder) {
  return folder.substr(
      0, folder.rfind(platform::PathSeparator(), folder.size() - 2) + 1);
}

// The version that `line`, a record's first line, gives: 1 when it gives
// none, as where it was cut short before its number.
int VersionOf(const std::string& line) {
  if (line.rfind(kVersionLine, 0) != 0) return 1;
  std::size_t at = sizeof kVersionLine - 1;
  std::size_t end =
      std::min(line.find_first_not_of("0123456789", at), line.size());
  if (end == at) return 1;
  // A number too long to hold is later than any version this program knows.
  return end - at > 6 ? kRecordVersion + 1
                      : std::stoi(line.substr(at, end - at));
}

}  // namespace

std::string RecordsFolder(const std::string& base) {
  std::string folder = base;
  if (folder.empty() || folder.back() != platform::PathSeparator())
    folder += platform::PathSeparator();
  return folder + kVoice + platform::PathSeparator();
}

std::string RecordFolder(const std::string& base, int version) {
  return RecordsFolder(base) + "JAWS " + std::to_string(version) +
         platform::PathSeparator();
}

InstallRecord ReadInstallRecord(const std::string& base, int version) {
  InstallRecord record;
  record.folder = RecordFolder(base, version);
  record.version = version;
  std::string file = record.folder + "record.txt", text, reason;
  if (!platform::FileExists(file)) return record;
  if (!platform::ReadBlocks(
          file,
          [&text](std::string_view block) {
            text.append(block);
            return true;
          },
          &reason)) {
    record.unreadable = reason;
    return record;
  }
  ReadRecordText(text, &record);
  return record;
}

void ReadRecordText(const std::string& text, InstallRecord* record) {
  record->cut = !text.empty() && text.back() != '\n';
  bool lastWasFact = false;
  for (std::size_t pos = 0, end;
       (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (pos == 0) {
      int version = VersionOf(line);
      if (version > kRecordVersion) {
        record->unreadable =
            "it is a record of a later version than this program reads";
        return;
      }
    }
    if (line == kCutMark) {
      if (lastWasFact && !record->facts.empty()) record->facts.pop_back();
      if (!lastWasFact && !record->refused.empty()) record->refused.pop_back();
    }
    if (line.empty() || line[0] == '#') continue;
    Fact fact = Split(line);
    lastWasFact = IsRecordFact(fact);
    if (lastWasFact)
      record->facts.push_back(fact);
    else
      record->refused.push_back(line);
  }
}

bool AddFacts(InstallRecord* record, const std::vector<Fact>& facts,
              std::string* reason) {
  if (facts.empty()) return true;
  std::string file = record->folder + "record.txt", lines;
  if (!platform::FileExists(file)) {
    std::string parent = ParentFolder(record->folder);
    for (const std::string& folder : {parent, record->folder}) {
      if (platform::FolderExists(folder)) continue;
      if (!platform::CreateFolder(folder, reason)) return false;
      MarkUnsynced(record, ParentFolder(folder));
    }
    // A folder ahead that cannot be made now is made with its own record.
    std::string notNow;
    for (const std::string& folder : record->foldersAhead)
      if (!platform::FolderExists(folder) &&
          platform::CreateFolder(folder, &notNow))
        MarkUnsynced(record, parent);
    MarkUnsynced(record, record->folder);
    lines = kVersionLine + std::to_string(kRecordVersion) + kHeader +
            std::to_string(record->version) + "'s settings.\r\n";
  } else if (record->cut) {
    lines = std::string("\r\n") + kCutMark + "\r\n";
  }
  for (const Fact& fact : facts) lines += Join(fact) + "\r\n";
  if (!platform::AddToFile(file, lines, reason)) return false;
  record->cut = false;
  record->unsynced = true;
  record->facts.insert(record->facts.end(), facts.begin(), facts.end());
  return true;
}

bool AddFact(InstallRecord* record, const Fact& fact, std::string* reason) {
  return AddFacts(record, {fact}, reason);
}

bool PutNewFileOnDisk(InstallRecord* record, std::string* reason) {
  if (!platform::SyncFolder(record->folder, reason)) return false;
  std::vector<std::string>& folders = record->unsyncedFolders;
  folders.erase(std::remove(folders.begin(), folders.end(), record->folder),
                folders.end());
  return true;
}

bool SyncRecord(InstallRecord* record, std::string* reason) {
  if (record->unsynced &&
      !platform::SyncFile(record->folder + "record.txt", reason))
    return false;
  record->unsynced = false;
  while (!record->unsyncedFolders.empty()) {
    if (!platform::SyncFolder(record->unsyncedFolders.back(), reason))
      return false;
    record->unsyncedFolders.pop_back();
  }
  return true;
}

bool HoldsFact(const InstallRecord& record, const Fact& fact) {
  return std::find(record.facts.begin(), record.facts.end(), fact) !=
         record.facts.end();
}

// Only the record's own names go: a copy that a killed install made before
// its fact was written bears one of them too. The file goes last, so that
// a run cut short finds what is left to remove.
bool RemoveInstallRecord(const InstallRecord& record, std::string* left,
                         std::string* reason) {
  // A kept copy whose replacement was cut short has its new file beside it.
  for (const CopyFact& copy : FactsOf<CopyFact>(record))
    if (copy.over == CopyFact::kUsers)
      platform::RemoveLeftovers(record.folder + copy.kept);
  std::vector<std::string> names;
  if (!platform::FolderEntries(record.folder, &names, reason)) return false;
  bool others = false;
  for (const std::string& name : names) {
    if (name == "record.txt") continue;
    if (!IsKeptName(name) && !IsAppendName(name)) {
      others = true;
      continue;
    }
    if (!platform::RemoveFile(record.folder + name, reason)) return false;
  }
  std::string file = record.folder + "record.txt";
  if (platform::FileExists(file) && !platform::RemoveFile(file, reason))
    return false;
  if (!others && !platform::FolderEntries(record.folder, &names, reason))
    return false;
  // The record is gone once its folder's removal, or that of its file, is
  // on disk.
  if (others || !names.empty()) {
    *left = "it holds files of its own";
    return platform::SyncFolder(record.folder, reason);
  }
  return platform::RemoveFolder(record.folder, reason) &&
         platform::SyncFolder(ParentFolder(record.folder), reason);
}

std::string FormerValue(const InstallRecord& record, const std::string& key,
                        const std::string& absent) {
  for (const KeyFact& fact : FactsOf<KeyFact>(record))
    if (fact.key == key) return fact.present ? fact.value : absent;
  return absent;
}
