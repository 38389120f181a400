// The facts of the install record: one typed value per kind, made into the
// fields of its line and read back from them by one pair of functions
// each, and the table of kinds that the reader accepts (record_facts.cc).
// No other file reads a fact's fields by their place.
#ifndef OMBREL_CORE_RECORD_FACTS_H_
#define OMBREL_CORE_RECORD_FACTS_H_

#include <cstddef>
#include <string>
#include <vector>

// A line of a record split at its tabs; the first field names its kind.
using Fact = std::vector<std::string>;

// Paths are relative to the version's SETTINGS folder, spelled with
// backslashes, and plain (IsPlainRelativePath); the copies kept beside the
// record are named "kept-<n>" and "append-<n>.txt".

// existed <path> yes|no: whether a settings file was there before the
// first install. The uninstaller does not act on it: whether it made a
// file, "create" tells.
struct ExistedFact {
  static constexpr const char* kKind = "existed";
  std::string path;
  bool was = false;
};

// section <path> yes|no: whether its "Voice Profiles" section was there.
struct SectionFact {
  static constexpr const char* kKind = "section";
  std::string path;
  bool was = false;
};

// key <name> [<value>]: an active key of DEFAULT.JCF before the first
// install; no value when the key was absent, or, after "adopted", when the
// key named the voice and what it held before is not known.
struct KeyFact {
  static constexpr const char* kKind = "key";
  std::string key;  // kActiveNameKey or kActiveSlotKey
  bool present = false;
  std::string value;
};

// adopted [active]: the first run found the voice installed by a package
// that kept no record; "active" where the active keys named it, so that
// what they held before is not known. The facts after it name as the
// installer's own what that package surely did: the slot that names the voice
// ("claim"), each block of the section text that stands whole ("append"), each
// copy with the shipped bytes ("copy ... new"), and the active keys where they
// name the voice ("key" without a value, and "active"); what stood there before
// is not known. Programs that do not know the kind pass over it.
struct AdoptedFact {
  static constexpr const char* kKind = "adopted";
  bool active = false;
};

// listed VoiceProfile<n>|none: the slot that listed the voice before the
// first install ("none" in older records).
struct ListedFact {
  static constexpr const char* kKind = "listed";
  int slot = 0;  // 0: none
};

// create <path> and folder <path>: a settings file, a folder the installer
// made.
struct CreateFact {
  static constexpr const char* kKind = "create";
  std::string path;
};
struct FolderFact {
  static constexpr const char* kKind = "folder";
  std::string path;
};

// copy <path> new|same <hash>, copy <path> kept kept-<n> <hash>: a shipped
// file copied over nothing, over the installer's own earlier copy
// unchanged since, or over a file of the user's kept beside the record.
struct CopyFact {
  static constexpr const char* kKind = "copy";
  enum Over { kNothing, kOwn, kUsers };
  std::string path;
  Over over = kNothing;
  std::string kept;  // with kUsers
  std::string hash;  // of the shipped file, as FileHash gives it
};

// claim VoiceProfile<n> [empty]: a slot the installer listed the voice in,
// "empty" where it was listed with an empty value.
struct ClaimFact {
  static constexpr const char* kKind = "claim";
  int slot = 0;
  bool listedEmpty = false;
};

// append append-<n>.txt yes|no [<copies> [<size>|- [append-<m>.txt]]]: a
// block of lines put into the list file (see core/appended_block.h), the
// copy of its text kept beside the record, and the copy of the text it
// replaced. Older records end after the second or third field.
struct AppendFact {
  static constexpr const char* kKind = "append";
  std::string kept;
  bool addedBreak = false;
  long copies = -1;       // negative: not told
  long unendedSize = -1;  // negative: "-", or not told
  std::string replaced;   // empty: none
};

// active <slot> [set]: the voice made active in that slot, written before
// its keys; "set" once both keys are written. Older records end after the
// slot.
struct ActiveFact {
  static constexpr const char* kKind = "active";
  int slot = 0;
  bool set = false;
};

// undoing active|append append-<n>.txt, and undone the same: a step of the
// uninstaller begun, and done.
struct StepFact {
  static constexpr const char* kUndoing = "undoing";
  static constexpr const char* kUndone = "undone";
  bool done = false;
  std::string append;  // the block's kept text; empty: the active keys
};

// removing: the uninstaller removes the record.
struct RemovingFact {
  static constexpr const char* kKind = "removing";
};

Fact MakeFact(const ExistedFact& fact);
Fact MakeFact(const SectionFact& fact);
Fact MakeFact(const KeyFact& fact);
Fact MakeFact(const AdoptedFact& fact);
Fact MakeFact(const ListedFact& fact);
Fact MakeFact(const CreateFact& fact);
Fact MakeFact(const FolderFact& fact);
Fact MakeFact(const CopyFact& fact);
Fact MakeFact(const ClaimFact& fact);
Fact MakeFact(const AppendFact& fact);
Fact MakeFact(const ActiveFact& fact);
Fact MakeFact(const StepFact& fact);
Fact MakeFact(const RemovingFact& fact);

// Whether `fact` is one of the kind of `*out`, with fields of its shape;
// then `*out` holds it.
bool ParseFact(const Fact& fact, ExistedFact* out);
bool ParseFact(const Fact& fact, SectionFact* out);
bool ParseFact(const Fact& fact, KeyFact* out);
bool ParseFact(const Fact& fact, AdoptedFact* out);
bool ParseFact(const Fact& fact, ListedFact* out);
bool ParseFact(const Fact& fact, CreateFact* out);
bool ParseFact(const Fact& fact, FolderFact* out);
bool ParseFact(const Fact& fact, CopyFact* out);
bool ParseFact(const Fact& fact, ClaimFact* out);
bool ParseFact(const Fact& fact, AppendFact* out);
bool ParseFact(const Fact& fact, ActiveFact* out);
bool ParseFact(const Fact& fact, StepFact* out);
bool ParseFact(const Fact& fact, RemovingFact* out);

// Whether `fact` is a fact of a kind in the table, with fields of its
// shape: paths that stay inside the SETTINGS folder, copies that stay
// inside the record's folder.
bool IsRecordFact(const Fact& fact);

// Whether two facts tell of one thing: the same kind and, but for the
// active voice, the same file, key or slot.
bool SamePlace(const Fact& a, const Fact& b);

// The facts of `facts` of type T, in their order.
template <typename T>
std::vector<T> FactsOf(const std::vector<Fact>& facts) {
  std::vector<T> found;
  for (const Fact& fact : facts) {
    T value;
    if (ParseFact(fact, &value)) found.push_back(value);
  }
  return found;
}

// Whether `rel` is a path of plain names below a folder: no root, drive,
// stream, empty name, "." or "..".
bool IsPlainRelativePath(const std::string& rel);

// The names the installer gives the copies it keeps in a record's folder:
// "kept-<n>" for a user's file, "append-<n>.txt" for a section text.
std::string KeptName(std::size_t n);
std::string AppendName(std::size_t n);
bool IsKeptName(const std::string& name);
bool IsAppendName(const std::string& name);

#endif  // OMBREL_CORE_RECORD_FACTS_H_
