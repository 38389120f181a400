// Lists the voice "Ombrel" in a voice-profile slot and makes it active.
#ifndef OMBREL_INSTALLER_VOICE_PROFILE_H_
#define OMBREL_INSTALLER_VOICE_PROFILE_H_

#include <string>

#include "core/install_record.h"
#include "core/settings_layout.h"
#include "platform/settings.h"

// A free slot of a list file that the voice is to take.
struct SlotClaim {
  int version = 0;
  std::string listFile, key;  // no key: no slot to write
};

// The key a claim sets.
platform::KeyValues ClaimKeys(const SlotClaim& claim);

// The slot of `listFile` that holds the voice, or the first free slot,
// which `claim` then names for the voice: recorded, but left to be written
// with the voice's section. When every slot holds another voice, `taken`
// gets why, for the caller to log where the run has got to, and the result
// is kLastSlot + 1. `entries` is the list file's "Voice Profiles" section
// where it was read while nothing has written the file since; null to
// read it.
int RegisterVoiceProfile(const std::string& listFile, int version,
                         InstallRecord* record, SlotClaim* claim,
                         std::string* taken,
                         const std::vector<platform::ProfileEntry>* entries);

// Writes the claimed slot, unless it is `written` already, and logs it;
// throws EIniFileException when it cannot be written.
void ClaimSlot(const SlotClaim& claim, bool written);

// What makes the voice in `slot` the active profile in `defaultJcf`, and
// how far it has got: where the list file is DEFAULT.JCF itself, its keys
// may go in with the list file's other changes.
struct Activation {
  int version = 0;
  std::string defaultJcf;
  int slot = 0;
  bool recorded = false, written = false;
  // The user has made another voice active since: it stays.
  bool left = false;
};

// The fact that records the activation, and the keys it sets.
Fact ActivationFact(const Activation& activation);
platform::KeyValues ActivationKeys(const Activation& activation);

// Whether the record's latest activation is this one already, so that a
// run that changes nothing adds no fact.
bool ActivationRecorded(const InstallRecord& record,
                        const Activation& activation);

// Whether the user has made another voice active in `defaultJcf` since an
// install made the voice active there: the record tells of an activation,
// and the keys name another voice, or the voice in another slot. An
// activation that a killed run left unfinished, before or between its two
// keys, is no choice of the user's.
bool ActiveVoiceChosenSince(const InstallRecord& record,
                            const std::string& defaultJcf);

// Records the activation and writes its keys, as far as that is not done
// yet, then logs them.
void ActivateVoiceProfile(Activation* activation, InstallRecord* record);

#endif  // OMBREL_INSTALLER_VOICE_PROFILE_H_
