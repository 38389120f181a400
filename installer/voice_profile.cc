#include "installer/voice_profile.h"

#include <vector>

#include "frame/run_log.h"
#include "installer/log_lines.h"
#include "installer/recording.h"
#include "platform/settings.h"
#include "tools/tools.h"

// Every slot is looked at before one is claimed: a free slot in front of
// the one that already holds the voice would list it twice. The section is
// read once; a key it cannot answer as a read of that key would is read
// by itself.
int RegisterVoiceProfile(const std::string& listFile, int version,
                         InstallRecord* record, SlotClaim* claim,
                         std::string* taken,
                         const std::vector<platform::ProfileEntry>* entries) {
  std::vector<platform::ProfileEntry> section;
  if (!entries) {
    section = IniReadSection(listFile, kProfilesSection);
    entries = &section;
  }
  const SectionKeys keys(*entries);
  auto read = [&](const std::string& key, const std::string& fallback) {
    return IniReadFromSection(keys, listFile, kProfilesSection, key, fallback);
  };
  int firstFree = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    std::string value = read(SlotKey(slot), "");
    if (IsVoiceName(value)) {
      if (FactsOf<ClaimFact>(*record).empty() &&
          FactsOf<ListedFact>(*record).empty())
        Record(record, MakeFact(ListedFact{slot}));
      return slot;
    }
    if (value.empty() && firstFree == 0) firstFree = slot;
  }
  if (firstFree == 0) {
    *taken = SlotsTakenReason();
    return kLastSlot + 1;
  }
  // A slot listed with an empty value gets that back on uninstall.
  bool listedEmpty = read(SlotKey(firstFree), "\n").empty();
  Record(record, MakeFact(ClaimFact{firstFree, listedEmpty}));
  *claim = {version, listFile, SlotKey(firstFree)};
  return firstFree;
}

platform::KeyValues ClaimKeys(const SlotClaim& claim) {
  return {{claim.key, kVoice}};
}

void ClaimSlot(const SlotClaim& claim, bool written) {
  if (!written)
    IniWriteString(claim.listFile, kProfilesSection, claim.key, kVoice);
  WriteLine(SlotLine(claim.version, claim.listFile, claim.key));
}

Fact ActivationFact(const Activation& activation) {
  return MakeFact(ActiveFact{activation.slot});
}

platform::KeyValues ActivationKeys(const Activation& activation) {
  return {{kActiveNameKey, kVoice},
          {kActiveSlotKey, std::to_string(activation.slot)}};
}

bool ActivationRecorded(const InstallRecord& record,
                        const Activation& activation) {
  std::vector<ActiveFact> set = FactsOf<ActiveFact>(record);
  return !set.empty() && set.back().slot == activation.slot;
}

bool ActiveVoiceChosenSince(const InstallRecord& record,
                            const std::string& defaultJcf) {
  std::vector<ActiveFact> made = FactsOf<ActiveFact>(record);
  if (made.empty() || !platform::FileExists(defaultJcf)) return false;
  std::string name =
      IniReadString(defaultJcf, kProfilesSection, kActiveNameKey, kAbsent);
  std::string active =
      IniReadString(defaultJcf, kProfilesSection, kActiveSlotKey, kAbsent);
  // Where no voice is named, the user has chosen none.
  if (name == kAbsent ||
      (IsVoiceName(name) && active == std::to_string(made.back().slot)))
    return false;
  if (made.back().set) return true;
  // Unfinished, the keys are as they were before: before the first install,
  // or after the latest activation that was finished. Records of the
  // packages before tell of no finished activation.
  std::string setSlot;
  for (const ActiveFact& fact : made)
    if (fact.set) setSlot = std::to_string(fact.slot);
  bool nameBefore =
      IsVoiceName(name) || name == FormerValue(record, kActiveNameKey, kAbsent);
  return !(nameBefore &&
           (active == FormerValue(record, kActiveSlotKey, kAbsent) ||
            active == setSlot));
}

// Both keys in one call, which writes the file once where it can; the log
// tells of each key that was written.
void ActivateVoiceProfile(Activation* activation, InstallRecord* record) {
  if (!activation->recorded) Record(record, ActivationFact(*activation));
  activation->recorded = true;
  if (!activation->written) RecordOnDisk(record);
  const std::string& file = activation->defaultJcf;
  std::size_t written = activation->written ? 2
                                            : platform::SetProfileStrings(
                                                  file, kProfilesSection,
                                                  ActivationKeys(*activation));
  activation->written = written == 2;
  if (written > 0) WriteLine(ActiveNameLine(activation->version, file));
  if (written > 1)
    WriteLine(ActiveSlotLine(activation->version, file, activation->slot));
  if (written < 2) throw EIniFileException(UnableToWrite(file));
  // A record that cannot take the mark does not fail the activation, which
  // is done: a run that does not find it finds the keys set, and marks them
  // again. It is on disk before the next change, as every fact is.
  try {
    Record(record, MakeFact(ActiveFact{activation->slot, true}));
    RecordOnDisk(record);
  } catch (const ERecordException&) {
  }
}
