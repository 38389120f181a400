// The operating system's services for INI-format settings files, as the
// Windows profile functions read and write them, and the system's code page
// that their names and values are in. Each backend carries out all of them
// in its settings_files.cc: platform/win32/ through the profile functions
// themselves, platform/posix/ over the INI engine of platform/ini/. The
// keys-then-text road of SetKeysAndAppend, which Windows takes and the
// stand-in falls back on, is written once above them (SetKeysThenAppend,
// platform/text_edits.cc). The seam's text is UTF-8 and its errors follow
// the rule at the top of files.h.
#ifndef OMBREL_PLATFORM_SETTINGS_H_
#define OMBREL_PLATFORM_SETTINGS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace platform {

// Keys and their values, in the order they are set.
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// What must be on disk before a settings file is first changed; false
// with the reason when it could not be put there.
using Ready = std::function<bool(std::string* reason)>;

// Sets `keys` of `section` in `path`, then adds the text that `produce`
// puts, as SetProfileStrings and AppendText would one after the other.
// Natively one write does both, whole or not at all; `addedBreak` is set
// before `produce` is called. Where one write cannot do it (a file with
// several names, a folder that refuses a new file), and on Windows, whose
// profile functions write the file themselves, the keys go in by
// themselves first, once `ready` has given true, and the text after them.
// `keysSet` says whether the keys went in. False with the reason when a
// step failed.
bool SetKeysAndAppend(const std::string& path, const std::string& section,
                      const KeyValues& keys, const Ready& ready,
                      const std::function<bool(const PutText& put)>& produce,
                      bool* addedBreak, bool* keysSet, std::string* reason);

// The names of the keys of `section` of a settings file.
std::vector<std::string> ProfileKeys(const std::string& file,
                                     const std::string& section);

// The names of the sections of a settings file.
std::vector<std::string> ProfileSections(const std::string& file);

// Removes `key` from `section`, or the whole section when `key` is empty,
// as the profile functions do. False with the reason when the file could
// not be written.
bool DeleteProfileKey(const std::string& file, const std::string& section,
                      const std::string& key, std::string* reason);

// `text` in the system's code page, with "?" for each character it cannot
// spell; false when there was such a character.
bool CodePageText(std::string_view text, std::string* codePage);

// Whether the system's code page can spell every character of `text`.
inline bool Spellable(std::string_view text) {
  std::string codePage;
  return CodePageText(text, &codePage);
}

// Text in the system's code page as UTF-8.
std::string TextFromCodePage(std::string_view codePage);

// Reads one key of an INI-format settings file the way the Windows profile
// functions do; a value is cut after 2047 characters.
std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback);

// One entry of a section: its name as the file spells it, and its value as
// ProfileString gives it (blanks and a pair of quotes around it taken off,
// cut after 2047 characters), or none for a line without "=", which reads
// as absent.
struct ProfileEntry {
  std::string name;
  std::optional<std::string> value;
};

// The entries of the first section named `section` of a settings file, in
// the file's order, duplicates too, in one read of the file: on Windows
// one GetPrivateProfileSection call, where a key read one at a time is a
// call and a read of the file each. None for a file that cannot be read.
std::vector<ProfileEntry> ProfileSection(const std::string& file,
                                         const std::string& section);

// Sets one key of an INI-format settings file, creating the file and the
// section when needed. False with the reason when the file could not be
// written.
bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value,
                      std::string* reason);

// Sets `keys` (names and values) of `section`, in order, each as
// SetProfileString does. Gives how many of them, from the first, were
// written: on Windows one call each, natively all or none, in one write of
// the file.
std::size_t SetProfileStrings(const std::string& file,
                              const std::string& section,
                              const KeyValues& keys);

}  // namespace platform

#endif  // OMBREL_PLATFORM_SETTINGS_H_
