// The install record: what one screen-reader version held before the voice
// was installed, and every change the installer made to it, each on disk
// before the change it tells of, so that the uninstaller can give the
// version back.
//
// One record is a folder below the installer's own folder (%APPDATA%\Ombrel
// on Windows, Ombrel below the configuration folder natively), named after
// the version, holding "record.txt" and the copies it keeps (the section
// text that one run keeps for several versions is, where the file system
// allows, one file with a name in each of their folders). The file is
// plain text, a fact a line, each ending with CR LF, its fields separated by
// tabs; paths are relative to the version's SETTINGS folder, spelled with
// backslashes, and never leave it:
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
//   copy	enu\Ombrel.jss	same	5c1e0a9b37d0a4f2
//   claim	VoiceProfile21	empty
//   append	append-1.txt	yes	0	-
//   append	append-2.txt	yes	0	-	append-1.txt
//   active	20
//   undoing	active
//   undone	active
//   removing
//
// An appended block names the copy of its text kept beside the record,
// whether a line break went before it, how many lines like its first stood
// before it, and the size of a list file whose last line had no break
// ("-": it had one); a block that replaced an older text names that text's
// copy last. "key" with no value means the key was absent; "empty" after a
// claimed slot, that the slot was listed with an empty value. A copy over
// nothing is "new", over a file of the user's "kept" with the name of the copy
// kept of it, and over the installer's own earlier copy, unchanged since,
// "same". A second install adds its own facts; the first of each kind that
// tells what was there before wins, except for copies, where the user's
// latest own version does. The uninstaller marks a step "undoing" before it
// and "undone" after it, and the whole record "removing" before it deletes
// it, so that a run cut short goes on where it stopped. A line cut short
// is ended by the next run and followed by a comment that makes the reader
// pass over it.
#ifndef OMBREL_CORE_INSTALL_RECORD_H_
#define OMBREL_CORE_INSTALL_RECORD_H_

#include <string>
#include <vector>

using Fact = std::vector<std::string>;

struct InstallRecord {
  std::string folder;  // ends with a separator
  int version = 0;
  std::vector<Fact> facts;
  // Lines that are no fact this installer writes, left out of `facts`.
  std::vector<std::string> refused;
  // Why the file that is there could not be read; empty when it was read
  // or is not there.
  std::string unreadable;
  // The file's last line was cut short: the next fact starts a new line.
  bool cut = false;
  // Facts added, and folders whose new names are, not yet on disk.
  bool unsynced = false;
  std::vector<std::string> unsyncedFolders;
  // The copies kept beside the record that this run wrote and put on disk.
  std::vector<std::string> keptOnDisk;
  // The folders of the records this run comes to next, made with this
  // record's own, so that one sync of their parent puts all their names on
  // disk.
  std::vector<std::string> foldersAhead;
};

// The installer's own folder below the application-data folder `base`,
// ending with a separator.
std::string RecordsFolder(const std::string& base);

// The folder of the record of `version`, ending with a separator.
std::string RecordFolder(const std::string& base, int version);

// The record of `version`, with the facts its file holds (none when there
// is no record yet). A last line cut short by a killed run or a full disk
// is left out.
InstallRecord ReadInstallRecord(const std::string& base, int version);

// Whether `fact`, a line of a record split at its tabs, is a fact
// this installer writes, with paths that stay inside the SETTINGS folder
// and copies that stay inside the record's folder.
bool IsRecordFact(const Fact& fact);

// Whether `rel` is a path of plain names below a folder: no root, drive,
// stream, empty name, "." or "..".
bool IsPlainRelativePath(const std::string& rel);

// Adds `facts` to the record's file in one write, creating the record when
// needed, and with its folder those of the records ahead where they can be
// made. The lines have reached the system, not yet the disk: SyncRecord
// puts them there. False with the system's reason when they could not be
// written.
bool AddFacts(InstallRecord* record, const std::vector<Fact>& facts,
              std::string* reason);
bool AddFact(InstallRecord* record, const Fact& fact, std::string* reason);

// Tells the record that a file of its own (a kept copy, a kept text) has
// just been made beside it, so that SyncRecord puts its name on disk too:
// a fact that names it must never outlive it.
void NoteNewFile(InstallRecord* record);

// Puts every fact added so far on disk, with the record's new folders and
// the names of its new files.
bool SyncRecord(InstallRecord* record, std::string* reason);

// The first fact whose leading fields are `leading`, or null.
const Fact* FindFact(const InstallRecord& record, const Fact& leading);

// Every fact whose leading fields are `leading`, in the order written.
std::vector<Fact> FindFacts(const InstallRecord& record, const Fact& leading);

// Removes the record: the copies it keeps, then its file, then its folder,
// which is left, with a reason in `left`, when it holds files of the
// user's. False with the reason when something could not be removed.
bool RemoveInstallRecord(const InstallRecord& record, std::string* left,
                         std::string* reason);

#endif  // OMBREL_CORE_INSTALL_RECORD_H_
