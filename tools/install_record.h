// The install record: what one screen-reader version held before the voice
// was installed, and every change the installer made to it, each written
// before it is made, so that the uninstaller can give the version back.
//
// One record is a folder below the installer's own folder (%APPDATA%\Ombrel
// on Windows, Ombrel below the configuration folder natively), named after
// the version, holding "record.txt" and the copies it keeps. The file is
// plain text, a fact a line, its fields separated by tabs; paths are
// relative to the version's SETTINGS folder and spelled with backslashes:
//
//   # What the Ombrel installer found and changed in JAWS 17's settings.
//   existed	enu\DEFAULT.JCF	yes
//   existed	VoiceProfiles.INI	no
//   section	enu\DEFAULT.JCF	yes
//   section	VoiceProfiles.INI	no
//   key	ActiveVoiceProfileName	Eloquence
//   key	Active	21
//   listed	none
//   create	VoiceProfiles.INI
//   folder	VoiceProfiles
//   copy	enu\Ombrel.jss	new	5c1e0a9b37d0a4f2
//   copy	enu\Ombrel.jsb	kept	kept-1	0f3d6c2a9e81b745
//   claim	VoiceProfile21	empty
//   append	append-1.txt	yes
//   active	20
//
// "key" with no value means the key was absent; "empty" after a claimed
// slot, that the slot was listed with an empty value. A second install adds its
// own facts; the first of each kind that tells what was there before wins.
#ifndef OMBREL_TOOLS_INSTALL_RECORD_H_
#define OMBREL_TOOLS_INSTALL_RECORD_H_

#include <string>
#include <vector>

using Fact = std::vector<std::string>;

struct InstallRecord {
  std::string folder;  // ends with a separator
  int version;
  std::vector<Fact> facts;
};

// The installer's own folder below the application-data folder `base`,
// ending with a separator.
std::string RecordsFolder(const std::string& base);

// The record of `version`, with the facts its file holds (none when there
// is no record yet). A last line cut short by a killed run is left out.
InstallRecord ReadInstallRecord(const std::string& base, int version);

// Adds `fact` to the record's file, creating the record when needed; the
// line has reached the system before this returns, so a killed run keeps
// it. False with the system's reason when it could not be written.
bool AddFact(InstallRecord* record, const Fact& fact, std::string* reason);

// The first fact whose leading fields are `leading`, or null.
const Fact* FindFact(const InstallRecord& record, const Fact& leading);

// Every fact whose leading fields are `leading`, in the order written.
std::vector<Fact> FindFacts(const InstallRecord& record, const Fact& leading);

// Removes the record's folder and everything in it. False with the reason
// when something could not be removed.
bool RemoveInstallRecord(const InstallRecord& record, std::string* reason);

// A hash of a file's bytes, in hex, or an empty string when it cannot be
// read: enough to tell whether a file still holds what was copied.
std::string FileHash(const std::string& path);

#endif  // OMBREL_TOOLS_INSTALL_RECORD_H_
