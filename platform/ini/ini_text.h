// The native INI engine: the rules of the Windows profile functions, applied
// to a settings file's bytes held in memory.
#ifndef OMBREL_PLATFORM_INI_INI_TEXT_H_
#define OMBREL_PLATFORM_INI_INI_TEXT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

// The profile functions hand out at most this many characters of a value.
constexpr std::size_t kMaxValue = 2047;

// Finds `key` in `section` of `text`. Names match without regard to the case
// of a to z, blanks (space, tab, vertical tab, form feed, Ctrl-Z) around
// names and values do not count, a matching pair of quotes around a value is
// removed, and the first of duplicate sections or keys wins. Keys before the
// first section belong to no section. A line without "=" is a key without a
// value, which reads as absent.
bool Lookup(std::string_view text, std::string_view section,
            std::string_view key, std::string* value);

// Where a section was found in one text, for the reads of one file after
// another: it is valid for that text alone.
struct SectionHint {
  std::string section;  // as the caller named it, without its blanks
  bool present = false;
  std::size_t header = 0;  // where its header line starts
};

// Lookup, which looks for the section where `hint` says when it names the
// same section, and else notes where it is.
bool Lookup(std::string_view text, std::string_view section,
            std::string_view key, std::string* value, SectionHint* hint);

// Sets `key` in `section` of `text` to `value`, in place: the key's line is
// replaced, or one line is added at the end of the section's entries, or
// the section is added at the end of the text. Every other byte stays as
// it was.
void Assign(std::string* text, std::string_view section, std::string_view key,
            std::string_view value);

// `text` without the first entry named `key` in `section`, or without the
// whole section (its header and every line up to the next header) when
// `key` is empty. Every other byte stays as it was.
std::string Remove(std::string_view text, std::string_view section,
                   std::string_view key);

// The names of the entries of the first section named `section`, as the
// file spells them; a name given twice is given once, and a line without
// "=" names none.
std::vector<std::string> KeyNames(std::string_view text,
                                  std::string_view section);

// An entry of a section: its name as the file spells it, and its value as
// Lookup gives it, or none for a line without "=".
struct SectionEntry {
  std::string name;
  std::optional<std::string> value;
};

// Every entry of the first section named `section`, in order, duplicates
// too.
std::vector<SectionEntry> Entries(std::string_view text,
                                  std::string_view section);

// The names of the sections, the first of each name only.
std::vector<std::string> SectionNames(std::string_view text);

}  // namespace ini

#endif  // OMBREL_PLATFORM_INI_INI_TEXT_H_
