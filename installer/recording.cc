#include "installer/recording.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <utility>

#include "core/file_hash.h"
#include "core/settings_layout.h"
#include "frame/run_log.h"
#include "installer/log_lines.h"
#include "platform/characters.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tools/tools.h"

namespace {

// A "before" fact is written once, by the first run: later runs would
// find the installer's own changes there.
void RecordOnce(const InstallRecord& record, const Fact& fact,
                std::vector<Fact>* facts) {
  for (const Fact& earlier : record.facts)
    if (SamePlace(earlier, fact)) return;
  facts->push_back(fact);
}

// A fact that the record holds already, as the latest of its kind and
// place, tells the uninstaller nothing new: a run that finds a step undone
// by an earlier one (a failed copy, a slot not written) does not add it
// again, so that runs without end leave the record as one run does.
bool Repeats(const InstallRecord& record, const Fact& fact) {
  const Fact* latest = nullptr;
  for (const Fact& earlier : record.facts)
    if (SamePlace(earlier, fact)) latest = &earlier;
  return latest && *latest == fact;
}

void RecordAll(InstallRecord* record, const std::vector<Fact>& given) {
  std::vector<Fact> facts;
  for (const Fact& fact : given)
    if (!Repeats(*record, fact)) facts.push_back(fact);
  std::string reason;
  if (!AddFacts(record, facts, &reason))
    throw ERecordException(RecordStep(record->folder), reason);
}

// The last copy recorded to `rel`, and the last that kept the user's own
// file; `found` false when there is none.
CopyFact LastCopy(const InstallRecord& record, const std::string& rel,
                  bool kept, bool* found) {
  CopyFact last;
  *found = false;
  for (const CopyFact& copy : FactsOf<CopyFact>(record))
    if (copy.path == rel && (!kept || copy.over == CopyFact::kUsers)) {
      last = copy;
      *found = true;
    }
  return last;
}

// Whether `path` holds what a power cut leaves of a copy of `shipped` whose
// bytes had not reached the disk: no more bytes than it, each the shipped
// one or zero.
bool TornCopy(const std::string& path, const std::string& shipped) {
  std::string bytes, whole, reason;
  if (!platform::ReadWhole(path, &bytes, &reason) ||
      !platform::ReadWhole(shipped, &whole, &reason) ||
      bytes.size() > whole.size())
    return false;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != whole[i] && bytes[i] != '\0') return false;
  return true;
}

// Today in the local time zone, as the list of apps takes an install's
// date: YYYYMMDD.
std::string LocalDate() {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  char date[16] = "";
  if (local) std::strftime(date, sizeof date, "%Y%m%d", local);
  return date;
}

}  // namespace

void Record(InstallRecord* record, const Fact& fact) {
  RecordAll(record, {fact});
}

void RecordOnDisk(InstallRecord* record) {
  std::string reason;
  if (!SyncRecord(record, &reason)) throw RecordFailure(*record, reason);
}

ERecordException RecordFailure(const InstallRecord& record,
                               const std::string& reason) {
  return ERecordException(RecordStep(record.folder), reason);
}

std::string RelativePath(const std::string& settingsRoot,
                         const std::string& path) {
  std::string rel = path.substr(settingsRoot.size());
  std::replace(rel.begin(), rel.end(), platform::PathSeparator(), '\\');
  return rel;
}

void RecordWhatIsThere(InstallRecord* record, const std::string& settingsRoot,
                       const std::string& defaultJcf,
                       const std::string& listFile,
                       std::vector<platform::ProfileEntry>* listEntries) {
  // A file that is there but cannot be read would read as holding nothing,
  // and the record would tell the uninstaller to take away what it holds.
  // Where the list file is DEFAULT.JCF itself, it is looked at once, and
  // its facts are written twice, as they always were.
  std::string reason;
  std::vector<std::string> files = {defaultJcf};
  if (listFile != defaultJcf) files.push_back(listFile);
  std::vector<bool> exists, section;
  for (const std::string& file : files) {
    exists.push_back(platform::FileExists(file));
    if (exists.back() && !platform::CanReadFile(file, &reason))
      throw ERecordException(ReadStep(file), reason);
  }
  // The section of DEFAULT.JCF, read for the active keys, and that of the
  // list file, read for the slots, show where they hold entries that the
  // section is there.
  std::vector<platform::ProfileEntry> entries =
      IniReadSection(defaultJcf, kProfilesSection);
  *listEntries = listFile == defaultJcf
                     ? entries
                     : IniReadSection(listFile, kProfilesSection);
  for (std::size_t i = 0; i < files.size(); ++i)
    section.push_back(exists[i] &&
                      HasProfileSection(files[i], kProfilesSection,
                                        i == 0 ? entries : *listEntries));
  std::vector<Fact> facts;
  for (std::size_t i : {std::size_t{0}, files.size() - 1}) {
    std::string rel = RelativePath(settingsRoot, files[i]);
    RecordOnce(*record, MakeFact(ExistedFact{rel, exists[i]}), &facts);
    RecordOnce(*record, MakeFact(SectionFact{rel, section[i]}), &facts);
  }
  const SectionKeys keys(entries);
  for (const char* key : {kActiveNameKey, kActiveSlotKey}) {
    std::string value =
        IniReadFromSection(keys, defaultJcf, kProfilesSection, key, kAbsent);
    RecordOnce(*record, MakeFact(KeyFact{key, value != kAbsent, value}),
               &facts);
  }
  RecordAll(record, facts);
}

// A name that a lookup matches only where an entry has the same letters,
// the case of a to z aside: printable ASCII, no "~" (which a short name
// holds), and no blank or dot at its end (which a lookup drops).
bool MatchedByLetters(const std::string& name) {
  for (char c : name)
    if (c < ' ' || c >= '~') return false;
  return !name.empty() && name.back() != ' ' && name.back() != '.';
}

// Which of `copies` surely go where no file is: one listing of each folder
// tells it for all of them, where a lookup of each new name would cost as
// much as the listing. A name that a lookup might match otherwise, and
// every name in a folder that holds names beyond ASCII, which Windows
// matches by wider rules of case, are left to be looked up.
std::vector<bool> SurelyNew(const std::vector<Copy>& copies) {
  std::vector<bool> surely(copies.size(), false);
  // The upper-cased names of each folder listed, none where it could not be
  // listed or holds a name beyond ASCII.
  std::map<std::string, std::pair<bool, std::set<std::string>>> folders;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    std::string folder =
        platform::FolderOf(copies[i].to, platform::PathSeparator());
    std::string name = copies[i].to.substr(folder.size());
    if (!MatchedByLetters(name)) continue;
    auto listed = folders.find(folder);
    if (listed == folders.end()) {
      std::vector<std::string> names;
      std::string reason;
      bool plain = platform::EntryNames(folder, &names, &reason);
      std::set<std::string> upper;
      for (const std::string& entry : names) {
        plain = plain && platform::IsAscii(entry);
        upper.insert(platform::UpperName(entry));
      }
      listed = folders.emplace(folder, std::make_pair(plain, upper)).first;
    }
    surely[i] = listed->second.first &&
                !listed->second.second.count(platform::UpperName(name));
  }
  return surely;
}

// The user's newer version `from` of a file takes the place of the copy
// kept of an older one, whole and on disk, so that the record keeps one
// copy of each file. False where the kept copy cannot be replaced (one that
// kept a read-only file's attributes), which is then kept anew.
bool ReplaceKept(const std::string& kept, const std::string& from) {
  std::string reason;
  return platform::FileExists(kept) &&
         platform::ReplaceWithNew(
             kept,
             [&](const platform::PutText& put) {
               return platform::ReadBlocks(from, put, &reason);
             },
             &reason) == platform::Replaced::kDone;
}

// A file that differs from the installer's last copy to the same place is
// the user's own, and is kept, however many installs came before: the
// uninstaller gives back the latest of them.
void RecordCopies(InstallRecord* record, const std::string& settingsRoot,
                  std::vector<Copy>* given, ShippedHashes* hashes) {
  std::vector<Copy>& copies = *given;
  std::vector<std::string> unhashed, unread;
  for (const Copy& copy : copies)
    if (!hashes->count(copy.from)) unhashed.push_back(copy.from);
  std::vector<std::string> found = FileHashes(unhashed, &unread);
  for (std::size_t i = 0; i < unhashed.size(); ++i)
    if (!found[i].empty()) hashes->emplace(unhashed[i], found[i]);
  std::vector<bool> surelyNew = SurelyNew(copies);
  std::vector<Fact> facts;
  std::size_t copyFacts = FactsOf<CopyFact>(*record).size();
  for (std::size_t at = 0; at < copies.size(); ++at) {
    Copy& copy = copies[at];
    std::string rel = RelativePath(settingsRoot, copy.to), reason;
    auto known = hashes->find(copy.from);
    if (known == hashes->end()) {
      std::size_t i = static_cast<std::size_t>(
          std::find(unhashed.begin(), unhashed.end(), copy.from) -
          unhashed.begin());
      throw ERecordException(ReadStep(copy.from), unread[i]);
    }
    const std::string& shipped = known->second;
    CopyFact fact = {rel, CopyFact::kNothing, "", shipped};
    if (!surelyNew[at] && platform::FileExists(copy.to)) {
      std::string now = FileHash(copy.to, &reason);
      if (now.empty()) throw ERecordException(ReadStep(copy.to), reason);
      bool hasLast = false, hasKept = false;
      CopyFact last = LastCopy(*record, rel, false, &hasLast);
      CopyFact kept = LastCopy(*record, rel, true, &hasKept);
      if (hasLast && (now == last.hash ||
                      (last.hash == shipped && TornCopy(copy.to, copy.from)))) {
        // The installer's own copy (or what a power cut left of it): a fact
        // would tell the uninstaller nothing new, and where it holds the
        // shipped bytes a copy would change nothing.
        if (now == shipped) {
          copy.right = true;
          continue;
        }
        fact.over = CopyFact::kOwn;
      } else if (hasKept && now == FileHash(record->folder + kept.kept)) {
        // A file of the user's that a copy could not replace is kept once.
        fact.over = CopyFact::kUsers;
        fact.kept = kept.kept;
      } else if (hasKept && ReplaceKept(record->folder + kept.kept, copy.to)) {
        // The older version it supersedes is given back no more. The new
        // name of the kept copy's bytes goes on disk before the copy.
        if (!PutNewFileOnDisk(record, &reason))
          throw ERecordException(KeepCopyStep(copy.to), reason);
        fact.over = CopyFact::kUsers;
        fact.kept = kept.kept;
      } else {
        std::string keptName = KeptName(copyFacts + facts.size() + 1);
        if (!platform::CopyFileReplacing(copy.to, record->folder + keptName,
                                         &reason) ||
            !platform::SyncFile(record->folder + keptName, &reason) ||
            !PutNewFileOnDisk(record, &reason))
          throw ERecordException(KeepCopyStep(copy.to), reason);
        fact.over = CopyFact::kUsers;
        fact.kept = keptName;
      }
    }
    facts.push_back(MakeFact(fact));
  }
  RecordAll(record, facts);
}

void KeepUninstaller(const std::string& base) {
  std::string folder = RecordsFolder(base);
  if (!platform::FolderExists(folder)) return;
  std::string name = platform::ProgramFileName("ombrel-uninstall");
  std::string from = AppDir() + name, kept = folder + name, reason;
  // The folder as it has always shipped holds no uninstaller: the records
  // stay, for the package's uninstaller to give back, but no entry can
  // start it.
  if (!platform::FileExists(from)) return;
  if (!platform::CopyFileReplacing(from, kept, &reason))
    return LogFailure(KeepUninstallerStep(from), reason);
  unsigned long long size = 0;
  platform::FileSize(kept, &size, &reason);
  // The project has no web address, so the entry gives none.
  platform::UninstallEntry entry = {"Ombrel voice for JAWS",
                                    OMBREL_VERSION,
                                    OMBREL_PUBLISHER,
                                    kept,
                                    LocalDate(),
                                    "\"" + kept + "\"",
                                    "\"" + kept + "\"",
                                    folder,
                                    static_cast<unsigned>(size / 1024 + 1)};
  if (!platform::RegisterUninstaller(entry, &reason))
    LogFailure(RegisterUninstallerStep(kept), reason);
}
