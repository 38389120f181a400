#include "installer/adoption.h"

#include "core/appended_block.h"
#include "core/file_hash.h"
#include "core/settings_layout.h"
#include "frame/log_lines.h"
#include "frame/run_log.h"
#include "installer/log_lines.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tools/tools.h"

namespace {

// The first slot that names the voice, as the earlier package chose it
// (it never listed the voice twice); 0 where none does.
int VoiceSlot(const std::string& listFile) {
  std::vector<platform::ProfileEntry> entries =
      IniReadSection(listFile, kProfilesSection);
  const SectionKeys keys(entries);
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot)
    if (IsVoiceName(IniReadFromSection(keys, listFile, kProfilesSection,
                                       SlotKey(slot), "")))
      return slot;
  return 0;
}

// The copies whose target holds the shipped bytes: the earlier package's,
// as the user has not changed them.
std::vector<Fact> ShippedCopies(const std::string& settingsRoot,
                                const std::vector<Copy>& copies,
                                ShippedHashes* hashes) {
  std::vector<Fact> facts;
  for (const Copy& copy : copies) {
    if (!platform::FileExists(copy.to)) continue;
    auto known = hashes->find(copy.from);
    if (known == hashes->end()) {
      std::string hash = FileHash(copy.from);
      // The copy itself tells of a shipped file that cannot be read.
      if (hash.empty()) continue;
      known = hashes->emplace(copy.from, hash).first;
    }
    if (FileHash(copy.to) == known->second)
      facts.push_back(
          MakeFact(CopyFact{RelativePath(settingsRoot, copy.to),
                            CopyFact::kNothing, "", known->second}));
  }
  return facts;
}

// The places of the blocks of `text` that stand whole in `listFile`, each
// told by how many lines such as its first stand before it: the earlier
// package appended the text at every run.
std::vector<long> WholeBlocks(const std::string& listFile,
                              const std::string& text) {
  std::vector<long> whole;
  std::string reason;
  if (!platform::FileExists(listFile)) return whole;
  platform::EditText(
      listFile,
      [&](std::string* bytes, const platform::Spell& spell) {
        long copies = CopiesBefore(*bytes, spell, text, std::string::npos);
        for (long before = 0; before < copies; ++before) {
          AppendedBlock block;
          block.text = text;
          block.copies = before;
          if (FindBlock(*bytes, spell, {block}).state == BlockState::kWhole)
            whole.push_back(before);
        }
        return false;
      },
      &reason);
  return whole;
}

void RecordFacts(InstallRecord* record, const std::vector<Fact>& facts) {
  std::string reason;
  if (!AddFacts(record, facts, &reason)) throw RecordFailure(*record, reason);
}

}  // namespace

void AdoptEarlierInstall(InstallRecord* record, const std::string& settingsRoot,
                         const std::string& defaultJcf,
                         const std::string& listFile,
                         const std::vector<Copy>& copies, Shipped* shipped) {
  if (!record->facts.empty() || !record->refused.empty() ||
      platform::FileExists(record->folder + "record.txt"))
    return;
  int slot = VoiceSlot(listFile);
  if (slot == 0) return;
  // A voice listed by hand is the user's: the package listed it, made it
  // active and copied the shipped files, of which the active keys or a
  // copy with the shipped bytes are left unless the user changed both.
  bool active = IsVoiceName(
      IniReadString(defaultJcf, kProfilesSection, kActiveNameKey, kAbsent));
  std::vector<Fact> copied =
      ShippedCopies(settingsRoot, copies, &shipped->hashes);
  if (!active && copied.empty()) return;
  std::vector<Fact> facts = {MakeFact(AdoptedFact{active}),
                             MakeFact(ClaimFact{slot, false})};
  // What was active before the package is not known: keys that still name
  // the voice go on uninstall.
  if (active)
    for (const char* key : {kActiveNameKey, kActiveSlotKey})
      facts.push_back(MakeFact(KeyFact{key, false, ""}));
  facts.push_back(MakeFact(ActiveFact{slot}));
  facts.insert(facts.end(), copied.begin(), copied.end());
  RecordFacts(record, facts);

  // A section text that cannot be read fails the append, which tells of it.
  std::string text, reason;
  std::vector<Fact> blocks;
  if (ShippedSection(shipped, &text, &reason))
    for (long before : WholeBlocks(listFile, text)) {
      std::string name = AppendName(blocks.size() + 1);
      if (!KeepText(record, record->folder + name, shipped, &reason))
        throw ERecordException(KeepSectionStep(record->folder + name), reason);
      record->keptOnDisk.push_back(name);
      blocks.push_back(MakeFact(AppendFact{name, false, before, -1, ""}));
    }
  RecordFacts(record, blocks);
  WriteLine(TakenOverLine(record->version, listFile));
}
