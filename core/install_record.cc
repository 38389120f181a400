#include "core/install_record.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "platform/files.h"

namespace {

const char kHeader[] = "# What the Ombrel installer found and changed in JAWS ";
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

bool Leads(const Fact& fact, const Fact& leading) {
  if (fact.size() < leading.size()) return false;
  for (std::size_t i = 0; i < leading.size(); ++i)
    if (fact[i] != leading[i]) return false;
  return true;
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

bool Digits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool OneOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words)
    if (text == word) return true;
  return false;
}

// The names the installer gives the copies it keeps in a record's folder.
bool KeptName(const std::string& name) {
  return name.rfind("kept-", 0) == 0 && Digits(name.substr(5));
}
bool AppendName(const std::string& name) {
  return name.size() > 11 && name.rfind("append-", 0) == 0 &&
         name.compare(name.size() - 4, 4, ".txt") == 0 &&
         Digits(name.substr(7, name.size() - 11));
}

bool SlotKey(const std::string& key) {
  if (key.rfind("VoiceProfile", 0) != 0 || !Digits(key.substr(12)))
    return false;
  int slot = std::stoi(key.substr(12));
  return slot >= 20 && slot <= 80 && key.substr(12) == std::to_string(slot);
}

bool Hash(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A step the uninstaller marks, as it names it.
bool Step(const Fact& fact) {
  if (fact.size() == 2) return fact[1] == "active";
  return fact.size() == 3 && fact[1] == "append" && AppendName(fact[2]);
}

}  // namespace

std::string RecordsFolder(const std::string& base) {
  std::string folder = base;
  if (folder.empty() || folder.back() != platform::PathSeparator())
    folder += platform::PathSeparator();
  return folder + "Ombrel" + platform::PathSeparator();
}

std::string RecordFolder(const std::string& base, int version) {
  return RecordsFolder(base) + "JAWS " + std::to_string(version) +
         platform::PathSeparator();
}

bool IsPlainRelativePath(const std::string& rel) {
  if (rel.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = rel.find('\\', pos);
    std::string name = rel.substr(pos, end - pos);
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
      if (c < 0x20 ||
          std::string_view("/:*?\"<>|").find(static_cast<char>(c)) !=
              std::string_view::npos)
        return false;
    if (end == std::string::npos) return true;
    pos = end + 1;
  }
}

bool IsRecordFact(const Fact& f) {
  const std::string& kind = f[0];
  std::size_t n = f.size();
  if (kind == "existed" || kind == "section")
    return n == 3 && IsPlainRelativePath(f[1]) && OneOf(f[2], {"yes", "no"});
  if (kind == "key")
    return (n == 2 || n == 3) &&
           OneOf(f[1], {"ActiveVoiceProfileName", "Active"});
  if (kind == "listed") return n == 2 && (f[1] == "none" || SlotKey(f[1]));
  if (kind == "create" || kind == "folder")
    return n == 2 && IsPlainRelativePath(f[1]);
  if (kind == "copy")
    return n >= 4 && IsPlainRelativePath(f[1]) && Hash(f.back()) &&
           ((n == 4 && OneOf(f[2], {"new", "same"})) ||
            (n == 5 && f[2] == "kept" && KeptName(f[3])));
  if (kind == "claim")
    return (n == 2 || (n == 3 && f[2] == "empty")) && SlotKey(f[1]);
  if (kind == "append")
    return n >= 3 && n <= 6 && AppendName(f[1]) && OneOf(f[2], {"yes", "no"}) &&
           (n < 4 || Digits(f[3])) && (n < 5 || f[4] == "-" || Digits(f[4])) &&
           (n < 6 || AppendName(f[5]));
  if (kind == "active") return n == 2 && Digits(f[1]);
  if (kind == "undoing" || kind == "undone") return Step(f);
  return kind == "removing" && n == 1;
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
  record.cut = !text.empty() && text.back() != '\n';
  bool lastWasFact = false;
  for (std::size_t pos = 0, end;
       (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == kCutMark) {
      if (lastWasFact && !record.facts.empty()) record.facts.pop_back();
      if (!lastWasFact && !record.refused.empty()) record.refused.pop_back();
    }
    if (line.empty() || line[0] == '#') continue;
    Fact fact = Split(line);
    lastWasFact = IsRecordFact(fact);
    if (lastWasFact)
      record.facts.push_back(fact);
    else
      record.refused.push_back(line);
  }
  return record;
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
    lines = kHeader + std::to_string(record->version) + "'s settings.\r\n";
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

void NoteNewFile(InstallRecord* record) {
  MarkUnsynced(record, record->folder);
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

const Fact* FindFact(const InstallRecord& record, const Fact& leading) {
  for (const Fact& fact : record.facts)
    if (Leads(fact, leading)) return &fact;
  return nullptr;
}

std::vector<Fact> FindFacts(const InstallRecord& record, const Fact& leading) {
  std::vector<Fact> found;
  for (const Fact& fact : record.facts)
    if (Leads(fact, leading)) found.push_back(fact);
  return found;
}

// Only the record's own names go: a copy that a killed install made before
// its fact was written bears one of them too. The file goes last, so that
// a run cut short finds what is left to remove.
bool RemoveInstallRecord(const InstallRecord& record, std::string* left,
                         std::string* reason) {
  std::vector<std::string> names;
  if (!platform::FolderEntries(record.folder, &names, reason)) return false;
  bool others = false;
  for (const std::string& name : names) {
    if (name == "record.txt") continue;
    if (!KeptName(name) && !AppendName(name)) {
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
  if (others || !names.empty()) {
    *left = "it holds files of its own";
    return true;
  }
  return platform::RemoveFolder(record.folder, reason);
}
