#include "platform/ini_text.h"

#include <algorithm>
#include <cstring>

namespace ini {

namespace {

struct Line {
  std::size_t begin;  // first byte of the line
  std::size_t end;    // one past its last byte, before the line break
  std::size_t next;   // first byte of the following line
};

// Where the line from `pos` ends: at CR LF, at a lone LF or at a lone CR.
std::size_t LineEnd(std::string_view text, std::size_t pos) {
  const char* begin = text.data() + pos;
  std::size_t rest = text.size() - pos;
  const void* lf = std::memchr(begin, '\n', rest);
  std::size_t limit = lf ? static_cast<const char*>(lf) - begin : rest;
  const void* cr = std::memchr(begin, '\r', limit);
  return pos + (cr ? static_cast<const char*>(cr) - begin : limit);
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return Upper(x) == Upper(y); });
}

// A section header's name, when the line is one.
bool HeaderName(std::string_view content, std::string_view* name) {
  content = Trim(content);
  if (content.empty() || content.front() != '[') return false;
  content.remove_prefix(1);
  std::size_t close = content.find(']');
  *name = Trim(content.substr(0, close));
  return true;
}

// A key line's name and value; a line without "=" is no key.
bool Entry(std::string_view content, std::string_view* name,
           std::string_view* value) {
  std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return false;
  *name = Trim(content.substr(0, eq));
  *value = Trim(content.substr(eq + 1));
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
  while (begin > 0 && IsBlank(text[begin - 1])) --begin;
  if (begin > 0 && text[begin - 1] != '\n' && text[begin - 1] != '\r')
    return false;
  return NextLine(text, begin, line);
}

// Where the first section named `section` lies: the header line, and the
// end of its last line that is not blank. False when there is none.
// Only lines that start with "[" can be headers, so the search jumps from
// one "[" to the next instead of reading every line.
bool FindSection(std::string_view text, std::string_view section, Line* header,
                 std::size_t* lastEntryNext) {
  Line line;
  std::string_view name;
  for (std::size_t pos = text.find('['); pos != std::string_view::npos;
       pos = text.find('[', pos + 1)) {
    if (!HeaderLineAt(text, pos, &line)) continue;
    HeaderName(text.substr(line.begin, line.end - line.begin), &name);
    if (!SameName(name, section)) {
      pos = line.end;
      continue;
    }
    *header = line;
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

// The first line of the section that holds `key`, if any.
bool FindKey(std::string_view text, const Line& header, std::string_view key,
             Line* found, std::string_view* value) {
  Line line;
  for (std::size_t pos = header.next; NextLine(text, pos, &line);
       pos = line.next) {
    std::string_view content = text.substr(line.begin, line.end - line.begin);
    std::string_view name;
    if (HeaderName(content, &name)) return false;
    if (Entry(content, &name, value) && SameName(name, key)) {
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

bool Lookup(std::string_view text, std::string_view section,
            std::string_view key, std::string* value) {
  Line header, line;
  std::size_t lastEntryNext;
  std::string_view raw;
  if (!FindSection(text, section, &header, &lastEntryNext) ||
      !FindKey(text, header, key, &line, &raw))
    return false;
  raw = Unquote(raw);
  value->assign(raw.substr(0, std::min(raw.size(), kMaxValue)));
  return true;
}

std::string Assign(std::string_view text, std::string_view section,
                   std::string_view key, std::string_view value) {
  std::string_view eol = LineBreak(text);
  std::string entry = std::string(key) + "=" + std::string(value);
  std::string out(text);
  Line header, line;
  std::size_t lastEntryNext;
  std::string_view old;
  if (!FindSection(text, section, &header, &lastEntryNext)) {
    if (!text.empty() && !EndsWithBreak(text, text.size())) out += eol;
    out += "[" + std::string(section) + "]" + std::string(eol) + entry +
           std::string(eol);
  } else if (FindKey(text, header, key, &line, &old)) {
    out.replace(line.begin, line.end - line.begin, entry);
  } else {
    std::string insert = entry + std::string(eol);
    if (!EndsWithBreak(text, lastEntryNext)) insert = std::string(eol) + insert;
    out.insert(lastEntryNext, insert);
  }
  return out;
}

}  // namespace ini
