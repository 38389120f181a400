// The install record: what one screen-reader version held before the voice
// was installed, and every change the installer made to it, so that the
// uninstaller can give the version back. This file reads and writes the
// record's file; core/record_facts.h makes and reads each kind of fact.
//
// One record is a folder below the installer's own folder (%APPDATA%\Ombrel
// on Windows, Ombrel below the configuration folder natively), named after
// the version, holding "record.txt" and the copies it keeps (the section
// text that one run keeps for several versions is, where the file system
// allows, one file with a name in each of their folders). The file is
// plain text, a fact a line, each ending with CR LF, its fields separated by
// tabs; a line that starts with "#" is a comment. Paths are relative to the
// version's SETTINGS folder, spelled with backslashes, and never leave it.
// After its first line, "# ombrel record v2: what the Ombrel installer
// found and changed in JAWS 17's settings.", a record reads:
//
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
//   active	20	set
//   undoing	active
//   undone	active
//   removing
//
// The first line of a record this installer starts gives the version of
// its format, kRecordVersion. A record without that line is of version 1,
// as every package before wrote it; version 2 holds the same facts. A
// record of a later version than this program knows is not read: its
// facts may mean what this program cannot tell. Older programs take the
// line for a comment.
//
// The record is written ahead of the changes it tells of:
//
//  1. The first run writes what was there before ("existed", "section",
//     "key"), after "adopted" and what it names where an earlier package
//     installed the voice without a record; a later run adds none where one of
//     its kind and place is there, as it would find the installer's own
//     changes; "listed" is written only while the record tells of no slot.
//  2. A fact that repeats the latest of its kind and place is not added
//     again, so that runs without end leave the record as one run does.
//  3. Each change's facts are on disk (SyncRecord: the file, then the
//     folders whose new names it tells of) before the change is made: a
//     version's copies, the files and folder it lacks, its slot and its
//     activation are recorded together and synced once before the first
//     copy; a list file's block, before the list file is written; the
//     active keys, before DEFAULT.JCF is written. Once both keys are
//     written, "active <slot> set" follows, so that a later run tells a
//     voice the user has made active since from an activation cut short.
//  4. A copy kept beside the record (a user's file, "kept-<n>"; a section
//     text, "append-<n>.txt") has its bytes and its name on disk
//     (PutNewFileOnDisk) before the fact that names it is written: the
//     system may put a written line on disk before any sync. A newer
//     version of the user's file takes the place of the copy that the
//     latest "kept" of its place names, whole, once its bytes are on disk,
//     and a fact that names it follows unless it repeats the latest: each
//     file has one kept copy.
//  5. A new record's folders are made before its first line is written,
//     and their names reach the disk in its first SyncRecord.
//  6. Facts are added in one write at a time. A last line cut short (a
//     killed run, a full disk) is ended by the next write and followed by
//     a comment that makes the reader pass over it.
//  7. The uninstaller puts "undoing" on disk before a step and "undone"
//     after it, so that a run cut short goes on where it stopped, and
//     "removing" before the record's files go; each mark only once the
//     changes of the steps before it are on disk (the files synced by their
//     writes, then the folders whose names they changed), so that no step
//     counts as done before it is. It removes the kept copies, then the
//     file, then the folder, and puts the folder's removal on disk.
//
// A key with no value was absent; "empty" after a claimed slot, that the
// slot was listed with an empty value. A copy over nothing is "new", over a
// file of the user's "kept" with the name of the copy kept of it, and over
// the installer's own earlier copy, unchanged since, "same". Of copies to
// one place the user's latest own version wins.
#ifndef OMBREL_CORE_INSTALL_RECORD_H_
#define OMBREL_CORE_INSTALL_RECORD_H_

#include <string>
#include <vector>

#include "core/record_facts.h"

// The version of the record's format that this program writes, and the
// latest it reads.
constexpr int kRecordVersion = 2;

struct InstallRecord {
  std::string folder;  // ends with a separator
  int version = 0;
  std::vector<Fact> facts;
  // Lines that are no fact this installer writes, left out of `facts`.
  std::vector<std::string> refused;
  // Why the file that is there could not be read (or is of a later
  // version); empty when it was read or is not there.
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

// The record of the file's `text`, as ReadInstallRecord reads it.
void ReadRecordText(const std::string& text, InstallRecord* record);

// Adds `facts` to the record's file in one write, creating the record when
// needed, and with its folder those of the records ahead where they can be
// made. The lines have reached the system, not yet the disk: SyncRecord
// puts them there. False with the system's reason when they could not be
// written.
bool AddFacts(InstallRecord* record, const std::vector<Fact>& facts,
              std::string* reason);
bool AddFact(InstallRecord* record, const Fact& fact, std::string* reason);

// Puts on disk the name of a file of the record's own (a kept copy, a kept
// text) just made beside it, before a fact names it: a fact may reach the
// disk as soon as it is written, and must never outlive the file it names.
// False with the system's reason.
bool PutNewFileOnDisk(InstallRecord* record, std::string* reason);

// Puts every fact added so far on disk, with the record's new folders and
// the names of its new files.
bool SyncRecord(InstallRecord* record, std::string* reason);

// Whether the record holds `fact`.
bool HoldsFact(const InstallRecord& record, const Fact& fact);

// The record's facts of type T, in the order written.
template <typename T>
std::vector<T> FactsOf(const InstallRecord& record) {
  return FactsOf<T>(record.facts);
}

// Removes the record: the copies it keeps, then its file, then its folder,
// which is left, with a reason in `left`, when it holds files of the
// user's. False with the reason when something could not be removed.
bool RemoveInstallRecord(const InstallRecord& record, std::string* left,
                         std::string* reason);

// The value that the active key `key` had before the first install, as the
// first "key" fact of it tells; `absent` where it had none, or where no
// fact tells.
std::string FormerValue(const InstallRecord& record, const std::string& key,
                        const std::string& absent);

#endif  // OMBREL_CORE_INSTALL_RECORD_H_
