// Where the screen reader keeps each version's settings, and the names in
// them that both programs work on.
#ifndef OMBREL_CORE_SETTINGS_LAYOUT_H_
#define OMBREL_CORE_SETTINGS_LAYOUT_H_

#include <string>

// The versions whose settings a run works on.
constexpr int kFirstVersion = 9;
constexpr int kLastVersion = 17;
// From this version on the slots live in VoiceProfiles.INI.
constexpr int kFirstWithProfileList = 13;
// From this version on the voice needs its profile file.
constexpr int kFirstWithProfileFile = 16;

// The settings files, relative to a version's settings folder, spelled
// with backslashes as the install record spells them.
inline constexpr char kDefaultJcf[] = "enu\\DEFAULT.JCF";
inline constexpr char kVoiceProfilesIni[] = "VoiceProfiles.INI";
// The folder of the voice's profile file, from kFirstWithProfileFile on.
inline constexpr char kProfileFolder[] = "VoiceProfiles";

// The section of the slots and the active keys.
inline constexpr char kProfilesSection[] = "Voice Profiles";

// The active voice's keys in DEFAULT.JCF's section.
inline constexpr char kActiveNameKey[] = "ActiveVoiceProfileName";
inline constexpr char kActiveSlotKey[] = "Active";

// The slots a voice can be listed in, and the key of each.
constexpr int kFirstSlot = 20;
constexpr int kLastSlot = 80;
std::string SlotKey(int slot);

// The voice's name as the settings spell it.
inline constexpr char kVoice[] = "Ombrel";

// Whether a slot's value names the voice: "Ombrel" with any case of a to z.
bool IsVoiceName(const std::string& value);

// The platform folder that a folder kind selects (5: the user's roaming
// application data), or an empty string.
std::string GetSpecialFolder(int folderKind);

// The settings folder of version `version` below `base`, ending with a
// separator; `base` may end with one (a drive's root).
std::string SettingsRoot(const std::string& base, int version);

// The file that lists the voice profiles of `version`, below its settings
// folder `settingsRoot`: DEFAULT.JCF itself before kFirstWithProfileList.
std::string ProfileListFile(const std::string& settingsRoot, int version);

#endif  // OMBREL_CORE_SETTINGS_LAYOUT_H_
