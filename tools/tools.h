// The program's own folder, and single keys and sections of INI-format
// settings files read and written as the installer's steps need them.
#ifndef OMBREL_TOOLS_TOOLS_H_
#define OMBREL_TOOLS_TOOLS_H_

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/settings.h"

// The fallback that stands for a key that is not there: no value holds a
// line break.
inline constexpr char kAbsent[] = "\n";

// Raised when a settings file cannot be written.
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder of the running executable, ending with exactly one separator.
std::string AppDir();

// The value of `key` in `section` of `file`, or `fallback` when the file,
// the section or the key is absent. A missing file is not created.
std::string IniReadString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback);

// The entries of `section` of `file`, read in one go; none when the file
// is absent, which is not created.
std::vector<platform::ProfileEntry> IniReadSection(const std::string& file,
                                                   const std::string& section);

// What IniReadString gives for `key`, told from the entries of its section
// that IniReadSection gave: the first entry of that name, the case of a to z
// aside. False where they cannot tell: for a key with blanks around it or
// beyond ASCII, and where a name beyond ASCII (or a "?" that stands for
// one) might match it by rules of case other than those of a to z.
bool SectionString(const std::vector<platform::ProfileEntry>& entries,
                   const std::string& key, const std::string& fallback,
                   std::string* value);

// The entries of one section as IniReadSection gave them, with the first
// entry of each name found once, for the many keys asked of one section.
// It points into those entries, which must outlive it.
struct SectionKeys {
  explicit SectionKeys(const std::vector<platform::ProfileEntry>& entries);
  // Whether SectionString can tell keys from the entries at all: whether
  // no name among them is beyond ASCII or has blanks around it.
  bool tells = false;
  // Each name's first entry, by the name in capitals a to z.
  std::unordered_map<std::string, const platform::ProfileEntry*> first;
};
bool SectionString(const SectionKeys& keys, const std::string& key,
                   const std::string& fallback, std::string* value);

// IniReadString, answered from `keys` where SectionString can tell, and
// else by a read of the key.
std::string IniReadFromSection(const SectionKeys& keys, const std::string& file,
                               const std::string& section,
                               const std::string& key,
                               const std::string& fallback);

// Whether `file` has a section named `section`, the case of a to z aside.
bool HasProfileSection(const std::string& file, const std::string& section);

// The same, where `entries` is what IniReadSection gave for that section: a
// section that gave an entry is there, and the file's section names are
// not read again; a section name with blanks around it or beyond ASCII,
// and a section that gave nothing, are looked for among them.
bool HasProfileSection(const std::string& file, const std::string& section,
                       const std::vector<platform::ProfileEntry>& entries);

// What a settings write that failed tells: "Unable to write to <file>".
std::string UnableToWrite(const std::string& file);

// Sets `key` in `section` of `file`; throws EIniFileException
// (UnableToWrite) when the file cannot be written.
void IniWriteString(const std::string& file, const std::string& section,
                    const std::string& key, const std::string& value);

#endif  // OMBREL_TOOLS_TOOLS_H_
