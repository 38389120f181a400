#include "installer/recording.h"

#include <algorithm>
#include <ctime>

#include "installer/run_log.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace {

const char kSection[] = "Voice Profiles";
// Stands for a key that is not there: no value holds a line break.
const char kAbsent[] = "\n";

// A "before" fact is written once, by the first run: later runs would
// find the installer's own changes there.
void RecordOnce(InstallRecord* record, const Fact& leading, const Fact& rest) {
  if (FindFact(*record, leading)) return;
  Fact fact = leading;
  fact.insert(fact.end(), rest.begin(), rest.end());
  Record(record, fact);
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
  std::string reason;
  if (!AddFact(record, fact, &reason))
    throw ERecordException("record the changes in " + record->folder, reason);
}

std::string RelativePath(const std::string& settingsRoot,
                         const std::string& path) {
  std::string rel = path.substr(settingsRoot.size());
  std::replace(rel.begin(), rel.end(), platform::PathSeparator(), '\\');
  return rel;
}

void RecordWhatIsThere(InstallRecord* record, const std::string& settingsRoot,
                       const std::string& defaultJcf,
                       const std::string& listFile) {
  for (const std::string& file : {defaultJcf, listFile}) {
    std::string rel = RelativePath(settingsRoot, file);
    bool exists = platform::FileExists(file);
    RecordOnce(record, {"existed", rel}, {exists ? "yes" : "no"});
    RecordOnce(record, {"section", rel},
               {exists && HasProfileSection(file, kSection) ? "yes" : "no"});
  }
  for (const char* key : {"ActiveVoiceProfileName", "Active"}) {
    std::string value = IniReadString(defaultJcf, kSection, key, kAbsent);
    if (value == kAbsent)
      RecordOnce(record, {"key", key}, {});
    else
      RecordOnce(record, {"key", key}, {value});
  }
}

void RecordCopy(InstallRecord* record, const std::string& settingsRoot,
                const std::string& from, const std::string& to,
                ShippedHashes* hashes) {
  std::string rel = RelativePath(settingsRoot, to);
  Fact fact = {"copy", rel};
  if (const Fact* earlier = FindFact(*record, {"copy", rel})) {
    fact.insert(fact.end(), earlier->begin() + 2, earlier->end() - 1);
  } else if (platform::FileExists(to)) {
    std::string kept =
        "kept-" + std::to_string(FindFacts(*record, {"copy"}).size() + 1);
    std::string reason;
    if (!platform::CopyFileReplacing(to, record->folder + kept, &reason))
      throw ERecordException("keep a copy of " + to, reason);
    fact.insert(fact.end(), {"kept", kept});
  } else {
    fact.push_back("new");
  }
  auto known = hashes->find(from);
  if (known == hashes->end())
    known = hashes->emplace(from, FileHash(from)).first;
  fact.push_back(known->second);
  Record(record, fact);
}

void KeepUninstaller(const std::string& base) {
  std::string folder = RecordsFolder(base);
  if (!platform::FolderExists(folder)) return;
  std::string name = platform::ProgramFileName("ombrel-uninstall");
  std::string from = AppDir() + name, kept = folder + name, reason;
  if (!platform::CopyFileReplacing(from, kept, &reason))
    return LogFailure("keep a copy of the uninstaller " + from, reason);
  std::size_t size = 0;
  platform::ReadBlocks(
      kept,
      [&size](std::string_view block) {
        size += block.size();
        return true;
      },
      &reason);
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
    LogFailure("register the uninstaller " + kept, reason);
}
