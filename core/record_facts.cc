#include "core/record_facts.h"

#include <string_view>

#include "core/settings_layout.h"

namespace {

bool Digits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "yes" or "no" into `*out`.
bool YesNo(const std::string& text, bool* out) {
  *out = text == "yes";
  return *out || text == "no";
}
const char* YesNo(bool yes) { return yes ? "yes" : "no"; }

// The slot of a key "VoiceProfile<n>" spelled as SlotKey spells it, within
// the slots a voice can be listed in.
bool SlotOfKey(const std::string& key, int* slot) {
  std::size_t at = key.find_first_of("0123456789");
  if (at == std::string::npos || !Digits(key.substr(at))) return false;
  *slot = std::stoi(key.substr(at));
  return *slot >= kFirstSlot && *slot <= kLastSlot && key == SlotKey(*slot);
}

bool Hash(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool Is(const Fact& fact, const char* kind, std::size_t least,
        std::size_t most) {
  return fact.size() >= least && fact.size() <= most && fact[0] == kind;
}

// A fact of one field after its kind, a plain path.
template <typename T>
bool ParsePath(const Fact& fact, T* out) {
  if (!Is(fact, T::kKind, 2, 2) || !IsPlainRelativePath(fact[1])) return false;
  *out = {fact[1]};
  return true;
}

// A fact of a path and whether it was there.
template <typename T>
bool ParseWas(const Fact& fact, T* out) {
  T value;
  if (!Is(fact, T::kKind, 3, 3) || !IsPlainRelativePath(fact[1]) ||
      !YesNo(fact[2], &value.was))
    return false;
  value.path = fact[1];
  *out = value;
  return true;
}

template <typename T>
bool Reads(const Fact& fact) {
  T value;
  return ParseFact(fact, &value);
}

// The kinds the reader accepts, each with the function that reads it.
struct Kind {
  const char* name;
  bool (*reads)(const Fact&);
};
const Kind kKinds[] = {
    {ExistedFact::kKind, Reads<ExistedFact>},
    {SectionFact::kKind, Reads<SectionFact>},
    {KeyFact::kKind, Reads<KeyFact>},
    {AdoptedFact::kKind, Reads<AdoptedFact>},
    {ListedFact::kKind, Reads<ListedFact>},
    {CreateFact::kKind, Reads<CreateFact>},
    {FolderFact::kKind, Reads<FolderFact>},
    {CopyFact::kKind, Reads<CopyFact>},
    {ClaimFact::kKind, Reads<ClaimFact>},
    {AppendFact::kKind, Reads<AppendFact>},
    {ActiveFact::kKind, Reads<ActiveFact>},
    {StepFact::kUndoing, Reads<StepFact>},
    {StepFact::kUndone, Reads<StepFact>},
    {RemovingFact::kKind, Reads<RemovingFact>},
};

}  // namespace

Fact MakeFact(const ExistedFact& fact) {
  return {ExistedFact::kKind, fact.path, YesNo(fact.was)};
}
bool ParseFact(const Fact& fact, ExistedFact* out) {
  return ParseWas(fact, out);
}

Fact MakeFact(const SectionFact& fact) {
  return {SectionFact::kKind, fact.path, YesNo(fact.was)};
}
bool ParseFact(const Fact& fact, SectionFact* out) {
  return ParseWas(fact, out);
}

Fact MakeFact(const KeyFact& fact) {
  Fact made = {KeyFact::kKind, fact.key};
  if (fact.present) made.push_back(fact.value);
  return made;
}
bool ParseFact(const Fact& fact, KeyFact* out) {
  if (!Is(fact, KeyFact::kKind, 2, 3) ||
      (fact[1] != kActiveNameKey && fact[1] != kActiveSlotKey))
    return false;
  *out = {fact[1], fact.size() == 3, fact.size() == 3 ? fact[2] : ""};
  return true;
}

Fact MakeFact(const AdoptedFact& fact) {
  if (fact.active) return {AdoptedFact::kKind, "active"};
  return {AdoptedFact::kKind};
}
bool ParseFact(const Fact& fact, AdoptedFact* out) {
  if (!Is(fact, AdoptedFact::kKind, 1, 2) ||
      (fact.size() == 2 && fact[1] != "active"))
    return false;
  *out = {fact.size() == 2};
  return true;
}

Fact MakeFact(const ListedFact& fact) {
  return {ListedFact::kKind, fact.slot == 0 ? "none" : SlotKey(fact.slot)};
}
bool ParseFact(const Fact& fact, ListedFact* out) {
  int slot = 0;
  if (!Is(fact, ListedFact::kKind, 2, 2) ||
      (fact[1] != "none" && !SlotOfKey(fact[1], &slot)))
    return false;
  *out = {slot};
  return true;
}

Fact MakeFact(const CreateFact& fact) { return {CreateFact::kKind, fact.path}; }
bool ParseFact(const Fact& fact, CreateFact* out) {
  return ParsePath(fact, out);
}

Fact MakeFact(const FolderFact& fact) { return {FolderFact::kKind, fact.path}; }
bool ParseFact(const Fact& fact, FolderFact* out) {
  return ParsePath(fact, out);
}

Fact MakeFact(const CopyFact& fact) {
  if (fact.over == CopyFact::kUsers)
    return {CopyFact::kKind, fact.path, "kept", fact.kept, fact.hash};
  return {CopyFact::kKind, fact.path,
          fact.over == CopyFact::kOwn ? "same" : "new", fact.hash};
}
bool ParseFact(const Fact& fact, CopyFact* out) {
  if (!Is(fact, CopyFact::kKind, 4, 5) || !IsPlainRelativePath(fact[1]) ||
      !Hash(fact.back()))
    return false;
  CopyFact value;
  value.path = fact[1];
  value.hash = fact.back();
  if (fact.size() == 5 && fact[2] == "kept" && IsKeptName(fact[3])) {
    value.over = CopyFact::kUsers;
    value.kept = fact[3];
  } else if (fact.size() == 4 && (fact[2] == "new" || fact[2] == "same")) {
    value.over = fact[2] == "new" ? CopyFact::kNothing : CopyFact::kOwn;
  } else {
    return false;
  }
  *out = value;
  return true;
}

Fact MakeFact(const ClaimFact& fact) {
  Fact made = {ClaimFact::kKind, SlotKey(fact.slot)};
  if (fact.listedEmpty) made.push_back("empty");
  return made;
}
bool ParseFact(const Fact& fact, ClaimFact* out) {
  int slot = 0;
  if (!Is(fact, ClaimFact::kKind, 2, 3) || !SlotOfKey(fact[1], &slot) ||
      (fact.size() == 3 && fact[2] != "empty"))
    return false;
  *out = {slot, fact.size() == 3};
  return true;
}

Fact MakeFact(const AppendFact& fact) {
  Fact made = {AppendFact::kKind, fact.kept, YesNo(fact.addedBreak),
               std::to_string(fact.copies),
               fact.unendedSize < 0 ? "-" : std::to_string(fact.unendedSize)};
  if (!fact.replaced.empty()) made.push_back(fact.replaced);
  return made;
}
bool ParseFact(const Fact& fact, AppendFact* out) {
  AppendFact value;
  std::size_t n = fact.size();
  if (!Is(fact, AppendFact::kKind, 3, 6) || !IsAppendName(fact[1]) ||
      !YesNo(fact[2], &value.addedBreak) || (n > 3 && !Digits(fact[3])) ||
      (n > 4 && fact[4] != "-" && !Digits(fact[4])) ||
      (n > 5 && !IsAppendName(fact[5])))
    return false;
  value.kept = fact[1];
  if (n > 3) value.copies = std::stol(fact[3]);
  if (n > 4 && fact[4] != "-") value.unendedSize = std::stol(fact[4]);
  if (n > 5) value.replaced = fact[5];
  *out = value;
  return true;
}

Fact MakeFact(const ActiveFact& fact) {
  Fact made = {ActiveFact::kKind, std::to_string(fact.slot)};
  if (fact.set) made.push_back("set");
  return made;
}
bool ParseFact(const Fact& fact, ActiveFact* out) {
  if (!Is(fact, ActiveFact::kKind, 2, 3) || !Digits(fact[1]) ||
      (fact.size() == 3 && fact[2] != "set"))
    return false;
  *out = {std::stoi(fact[1]), fact.size() == 3};
  return true;
}

Fact MakeFact(const StepFact& fact) {
  Fact made = {fact.done ? StepFact::kUndone : StepFact::kUndoing};
  if (fact.append.empty()) return {made[0], "active"};
  return {made[0], "append", fact.append};
}
bool ParseFact(const Fact& fact, StepFact* out) {
  if (!Is(fact, StepFact::kUndoing, 2, 3) && !Is(fact, StepFact::kUndone, 2, 3))
    return false;
  bool done = fact[0] == StepFact::kUndone;
  if (fact.size() == 2 && fact[1] == "active") {
    *out = {done, ""};
    return true;
  }
  if (fact.size() == 3 && fact[1] == "append" && IsAppendName(fact[2])) {
    *out = {done, fact[2]};
    return true;
  }
  return false;
}

Fact MakeFact(const RemovingFact&) { return {RemovingFact::kKind}; }
bool ParseFact(const Fact& fact, RemovingFact*) {
  return Is(fact, RemovingFact::kKind, 1, 1);
}

bool IsRecordFact(const Fact& fact) {
  if (fact.empty()) return false;
  for (const Kind& kind : kKinds)
    if (fact[0] == kind.name) return kind.reads(fact);
  return false;
}

bool SamePlace(const Fact& a, const Fact& b) {
  if (a.empty() || b.empty() || a[0] != b[0]) return false;
  if (a[0] == ActiveFact::kKind) return true;
  return a.size() > 1 && b.size() > 1 && a[1] == b[1];
}

bool IsPlainRelativePath(const std::string& rel) {
  if (rel.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = rel.find('\\', pos);
    std::string name = rel.substr(pos, end - pos);
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
      if (c < 0x20 ||
          std::string_view("/:*?\"<>|").find(static_cast<char>(c)) !=
              std::string_view::npos)
        return false;
    if (end == std::string::npos) return true;
    pos = end + 1;
  }
}

std::string KeptName(std::size_t n) { return "kept-" + std::to_string(n); }

std::string AppendName(std::size_t n) {
  return "append-" + std::to_string(n) + ".txt";
}

bool IsKeptName(const std::string& name) {
  return name.rfind("kept-", 0) == 0 && Digits(name.substr(5));
}

bool IsAppendName(const std::string& name) {
  return name.size() > 11 && name.rfind("append-", 0) == 0 &&
         name.compare(name.size() - 4, 4, ".txt") == 0 &&
         Digits(name.substr(7, name.size() - 11));
}
