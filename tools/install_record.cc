#include "tools/install_record.h"

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace {

const char kHeader[] = "# What the Ombrel installer found and changed in JAWS ";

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

std::string VersionFolder(const std::string& base, int version) {
  return RecordsFolder(base) + "JAWS " + std::to_string(version) +
         platform::PathSeparator();
}

}  // namespace

std::string RecordsFolder(const std::string& base) {
  std::string folder = base;
  if (folder.empty() || folder.back() != platform::PathSeparator())
    folder += platform::PathSeparator();
  return folder + "Ombrel" + platform::PathSeparator();
}

InstallRecord ReadInstallRecord(const std::string& base, int version) {
  InstallRecord record{VersionFolder(base, version), version, {}};
  std::string text, reason;
  if (!platform::ReadBlocks(
          record.folder + "record.txt",
          [&text](std::string_view block) {
            text.append(block);
            return true;
          },
          &reason))
    return record;
  for (std::size_t pos = 0, end;
       (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') record.facts.push_back(Split(line));
  }
  return record;
}

bool AddFact(InstallRecord* record, const Fact& fact, std::string* reason) {
  std::string file = record->folder + "record.txt";
  // A record that holds facts has its file, read or written by this run.
  if (record->facts.empty() && !platform::FileExists(file)) {
    std::string parent = record->folder.substr(
        0, record->folder.rfind(platform::PathSeparator(),
                                record->folder.size() - 2) +
               1);
    for (const std::string& folder : {parent, record->folder})
      if (!platform::FolderExists(folder) &&
          !platform::CreateFolder(folder, reason))
        return false;
    if (!platform::AddToFile(
            file,
            kHeader + std::to_string(record->version) + "'s settings.\r\n",
            reason))
      return false;
  }
  if (!platform::AddToFile(file, Join(fact) + "\r\n", reason)) return false;
  record->facts.push_back(fact);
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

bool RemoveInstallRecord(const InstallRecord& record, std::string* reason) {
  std::vector<std::string> names;
  if (!platform::FolderEntries(record.folder, &names, reason)) return false;
  for (const std::string& name : names)
    if (!platform::RemoveFile(record.folder + name, reason)) return false;
  return platform::RemoveFolder(record.folder, reason);
}

// FNV-1a, 64 bits: no adversary here, only edits by the user to notice.
std::string FileHash(const std::string& path) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  std::string reason;
  if (!platform::ReadBlocks(
          path,
          [&hash](std::string_view block) {
            for (unsigned char c : block) hash = (hash ^ c) * 0x100000001b3u;
            return true;
          },
          &reason))
    return "";
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(hash));
  return hex;
}
