#include "installer/voice_profile.h"

#include "installer/log_lines.h"
#include "installer/run_log.h"
#include "tools/tools.h"

namespace {

const char kSection[] = "Voice Profiles";
const char kVoice[] = "Ombrel";

std::string SlotKey(int slot) { return "VoiceProfile" + std::to_string(slot); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

bool IsVoiceName(const std::string& value) {
  const std::string voice = kVoice;
  if (value.size() != voice.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i)
    if (Upper(value[i]) != Upper(voice[i])) return false;
  return true;
}

// Every slot is looked at before one is claimed: a free slot in front of
// the one that already holds the voice would list it twice.
int RegisterVoiceProfile(const std::string& listFile, int version) {
  int firstFree = 0;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
    std::string value = IniReadString(listFile, kSection, SlotKey(slot), "");
    if (IsVoiceName(value)) return slot;
    if (value.empty() && firstFree == 0) firstFree = slot;
  }
  if (firstFree == 0) {
    LogFailure("register the voice in " + listFile,
               SlotKey(kFirstSlot) + " to " + SlotKey(kLastSlot) +
                   " all hold other voices");
    return kLastSlot + 1;
  }
  IniWriteString(listFile, kSection, SlotKey(firstFree), kVoice);
  WriteLine(SlotLine(version, listFile, SlotKey(firstFree)));
  return firstFree;
}

void ActivateVoiceProfile(const std::string& defaultJcf, int version,
                          int slot) {
  IniWriteString(defaultJcf, kSection, "ActiveVoiceProfileName", kVoice);
  WriteLine(ActiveNameLine(version, defaultJcf));
  IniWriteString(defaultJcf, kSection, "Active", std::to_string(slot));
  WriteLine(ActiveSlotLine(version, defaultJcf, slot));
}
