#include "platform/ini/ini_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "platform/characters.h"

namespace ini {

namespace {

struct Line {
  std::size_t begin;  // first byte of the line
  std::size_t end;    // one past its last byte, before the line break
  std::size_t next;   // first byte of the following line
};

// Where the line from `pos` ends: at CR LF, at a lone LF or at a lone CR.
// The breaks are looked for slice by slice, so that the search for a LF
// never runs on to the end of a file whose lines end in a lone CR.
std::size_t LineEnd(std::string_view text, std::size_t pos) {
  constexpr std::size_t kSlice = 256;
  for (; pos < text.size(); pos += kSlice) {
    const char* begin = text.data() + pos;
    std::size_t rest = std::min(kSlice, text.size() - pos);
    const void* lf = std::memchr(begin, '\n', rest);
    std::size_t limit = lf ? static_cast<const char*>(lf) - begin : rest;
    const void* cr = std::memchr(begin, '\r', limit);
    if (cr) return pos + (static_cast<const char*>(cr) - begin);
    if (lf) return pos + limit;
  }
  return text.size();
}

bool NextLine(std::string_view text, std::size_t pos, Line* line) {
  if (pos >= text.size()) return false;
  std::size_t end = LineEnd(text, pos);
  std::size_t next = end;
  if (end < text.size()) {
    ++next;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
  }
  *line = {pos, end, next};
  return true;
}

// The profile functions' blanks: the C locale's white space and Ctrl-Z, the
// old end-of-file mark. CR and LF count only in names a caller gives, as a
// line of the file never holds them.
bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
}

bool IsBlankInLine(char c) { return IsBlank(c) && c != '\n' && c != '\r'; }

// The profile functions keep names and values as C strings: a NUL byte ends
// a name or a value, once the line has been split.
std::string_view UpToNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

std::string_view TrimFront(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimFront(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A section header's name, when the line is one: from "[" to the line's
// last "]"; a line without "]" is no header.
bool HeaderName(std::string_view content, std::string_view* name) {
  content = Trim(content);
  if (content.empty() || content.front() != '[') return false;
  std::size_t close = content.rfind(']');
  if (close == std::string_view::npos) return false;
  *name = UpToNul(Trim(content.substr(1, close - 1)));
  return true;
}

// Any other line that is not blank is an entry: its name runs to the first
// "=", and a line without "=" is a name without a value, which reads as
// absent and hides a later entry of the same name.
bool Entry(std::string_view content, std::string_view* name,
           std::optional<std::string_view>* value) {
  if (Trim(content).empty()) return false;
  std::size_t eq = content.find('=');
  *name = UpToNul(Trim(content.substr(0, eq)));
  if (eq == std::string_view::npos)
    value->reset();
  else
    *value = UpToNul(Trim(content.substr(eq + 1)));
  return true;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
      v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// The line that starts at `begin`, when only blanks stand between `begin`
// and `bracket`, so that the line is a section header.
bool HeaderLineAt(std::string_view text, std::size_t bracket, Line* line) {
  std::size_t begin = bracket;
  while (begin > 0 && IsBlankInLine(text[begin - 1])) --begin;
  if (begin > 0 && text[begin - 1] != '\n' && text[begin - 1] != '\r')
    return false;
  return NextLine(text, begin, line);
}

// Whether a header at `bracket` could be named `section` (a name without
// blanks around it), by the first character of the name alone: in a file of
// many sections, most headers are passed over on that.
bool MayBeNamed(std::string_view text, std::size_t bracket,
                std::string_view section) {
  if (section.empty()) return true;
  std::size_t first = bracket + 1;
  while (first < text.size() && IsBlank(text[first])) ++first;
  return first < text.size() && platform::UpperAToZ(text[first]) ==
                                    platform::UpperAToZ(section.front());
}

// Where the first section named `section` lies: the header line, and, when
// asked for, the end of its last line that is not blank. False when there
// is none. Only lines that start with "[" can be headers, so the search
// jumps from one "[" to the next instead of reading every line.
bool FindSection(std::string_view text, std::string_view section, Line* header,
                 std::size_t* lastEntryNext) {
  Line line;
  std::string_view name;
  for (std::size_t pos = text.find('['); pos != std::string_view::npos;
       pos = text.find('[', pos + 1)) {
    if (!MayBeNamed(text, pos, section) || !HeaderLineAt(text, pos, &line) ||
        !HeaderName(text.substr(line.begin, line.end - line.begin), &name))
      continue;
    if (!platform::SameName(name, section)) {
      pos = line.end;
      continue;
    }
    *header = line;
    if (!lastEntryNext) return true;
    *lastEntryNext = line.next;
    for (std::size_t at = line.next; NextLine(text, at, &line);
         at = line.next) {
      std::string_view content = text.substr(line.begin, line.end - line.begin);
      if (HeaderName(content, &name)) break;
      if (!Trim(content).empty()) *lastEntryNext = line.next;
    }
    return true;
  }
  return false;
}

// The first entry of the section named `key`, if any.
bool FindKey(std::string_view text, const Line& header, std::string_view key,
             Line* found, std::string_view* name,
             std::optional<std::string_view>* value) {
  Line line;
  for (std::size_t pos = header.next; NextLine(text, pos, &line);
       pos = line.next) {
    std::string_view content = text.substr(line.begin, line.end - line.begin);
    std::string_view ignored;
    if (HeaderName(content, &ignored)) return false;
    if (Entry(content, name, value) && platform::SameName(*name, key)) {
      *found = line;
      return true;
    }
  }
  return false;
}

// The file's own line break, taken from its first line; CR LF for a file
// that has none yet.
std::string_view LineBreak(std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return "\r\n";
  if (text[end] == '\n') return "\n";
  if (end + 1 < text.size() && text[end + 1] == '\n') return "\r\n";
  return "\r";
}

bool EndsWithBreak(std::string_view text, std::size_t pos) {
  return pos > 0 && (text[pos - 1] == '\n' || text[pos - 1] == '\r');
}

}  // namespace

// The names a caller gives match without their blanks; a new section or
// key is written without the blanks in front.
bool Lookup(std::string_view text, std::string_view section,
            std::string_view key, std::string* value) {
  SectionHint hint;
  return Lookup(text, section, key, value, &hint);
}

bool Lookup(std::string_view text, std::string_view section,
            std::string_view key, std::string* value, SectionHint* hint) {
  section = Trim(section);
  key = Trim(key);
  Line header, line;
  if (hint->section.empty() || hint->section != section) {
    hint->section = section;
    hint->present = FindSection(text, section, &header, nullptr);
    hint->header = hint->present ? header.begin : 0;
  } else if (hint->present) {
    NextLine(text, hint->header, &header);
  }
  std::string_view name;
  std::optional<std::string_view> raw;
  if (!hint->present || !FindKey(text, header, key, &line, &name, &raw) || !raw)
    return false;
  value->assign(Unquote(*raw));
  return true;
}

// A key that is there already keeps its name as the file spells it. The
// text changes where it is, so that setting a key copies no more of a
// large file than the bytes after the key's line.
void Assign(std::string* file, std::string_view section, std::string_view key,
            std::string_view value) {
  std::string_view text = *file;
  std::string_view newSection = TrimFront(section), newKey = TrimFront(key);
  section = Trim(section);
  key = Trim(key);
  std::string eol(LineBreak(text));
  Line header, line;
  std::size_t lastEntryNext;
  std::string_view name;
  std::optional<std::string_view> old;
  // The new text is text[0, begin) + insert + text[end, size): the bytes
  // after `end` move, those before stay where they are.
  std::size_t begin = text.size(), end = text.size();
  std::string insert;
  if (!FindSection(text, section, &header, &lastEntryNext)) {
    if (!text.empty() && !EndsWithBreak(text, text.size())) insert = eol;
    insert += "[" + std::string(newSection) + "]" + eol + std::string(newKey) +
              "=" + std::string(value) + eol;
  } else if (FindKey(text, header, key, &line, &name, &old)) {
    begin = line.begin;
    end = line.end;
    insert = std::string(name) + "=" + std::string(value);
  } else {
    begin = end = lastEntryNext;
    if (!EndsWithBreak(text, lastEntryNext)) insert = eol;
    insert += std::string(newKey) + "=" + std::string(value) + eol;
  }
  file->replace(begin, end - begin, insert);
}

std::string Remove(std::string_view text, std::string_view section,
                   std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  Line header, line;
  std::size_t lastEntryNext;
  std::string_view name;
  std::optional<std::string_view> value;
  std::string out(text);
  if (!FindSection(text, section, &header, &lastEntryNext)) return out;
  if (!key.empty()) {
    if (FindKey(text, header, key, &line, &name, &value))
      out.erase(line.begin, line.next - line.begin);
    return out;
  }
  std::size_t end = header.next;
  for (std::size_t pos = header.next; NextLine(text, pos, &line);
       pos = line.next) {
    if (HeaderName(text.substr(line.begin, line.end - line.begin), &name))
      break;
    end = line.next;
  }
  out.erase(header.begin, end - header.begin);
  return out;
}

std::vector<SectionEntry> Entries(std::string_view text,
                                  std::string_view section) {
  std::vector<SectionEntry> entries;
  Line header, line;
  if (!FindSection(text, Trim(section), &header, nullptr)) return entries;
  for (std::size_t pos = header.next; NextLine(text, pos, &line);
       pos = line.next) {
    std::string_view content = text.substr(line.begin, line.end - line.begin);
    std::string_view name;
    std::optional<std::string_view> value;
    if (HeaderName(content, &name)) break;
    if (!Entry(content, &name, &value)) continue;
    entries.push_back({std::string(name), std::nullopt});
    if (value) entries.back().value = std::string(Unquote(*value));
  }
  return entries;
}

// A line without "=" is no key to the profile functions' listing.
std::vector<std::string> KeyNames(std::string_view text,
                                  std::string_view section) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const SectionEntry& entry : Entries(text, section))
    if (entry.value && seen.insert(platform::UpperName(entry.name)).second)
      names.push_back(entry.name);
  return names;
}

// As FindSection does, the search jumps from one "[" to the next.
std::vector<std::string> SectionNames(std::string_view text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  Line line;
  for (std::size_t pos = text.find('['); pos != std::string_view::npos;
       pos = text.find('[', pos + 1)) {
    std::string_view name;
    if (!HeaderLineAt(text, pos, &line) ||
        !HeaderName(text.substr(line.begin, line.end - line.begin), &name))
      continue;
    if (seen.insert(platform::UpperName(name)).second) names.emplace_back(name);
    pos = line.end;
  }
  return names;
}

}  // namespace ini
