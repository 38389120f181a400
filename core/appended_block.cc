#include "core/appended_block.h"

#include <algorithm>
#include <functional>

#include "platform/files.h"

namespace {

// A file's characters: a byte each, or two in UTF-16, after its mark.
struct Units {
  Units(const std::string& bytes, const platform::Spell& spell)
      : bytes(bytes), unit(spell("\n").size()), start(unit == 2 ? 2 : 0) {}

  unsigned At(std::size_t pos) const {
    unsigned c = static_cast<unsigned char>(bytes[pos]);
    if (unit == 2) c |= static_cast<unsigned char>(bytes[pos + 1]) << 8;
    return c;
  }
  bool LineStart(std::size_t pos) const {
    return pos == start || (pos >= start + unit && At(pos - unit) == '\n');
  }
  // Gives `take` each place before `end` where a line starts with
  // `spelled`, until it returns false.
  void Places(const std::string& spelled, std::size_t end,
              const std::function<bool(std::size_t)>& take) const {
    if (start > bytes.size()) return;
    // Settings files hold thousands of lines that start alike: a search
    // that skips ahead by the length of the line looked for.
    std::boyer_moore_horspool_searcher search(spelled.begin(), spelled.end());
    for (auto at = std::search(bytes.begin() + start, bytes.end(), search);
         at != bytes.end(); at = std::search(at + 1, bytes.end(), search)) {
      std::size_t pos = static_cast<std::size_t>(at - bytes.begin());
      if (pos >= end) return;
      if ((pos - start) % unit == 0 && LineStart(pos) && !take(pos)) return;
    }
  }
  // Whether a line that is neither blank nor a section's header follows
  // the line start `pos` before the next section.
  bool LinesFollow(std::size_t pos) const {
    for (; pos + unit <= bytes.size(); pos += unit) {
      unsigned c = At(pos);
      if (c == '[') return false;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
    }
    return false;
  }

  const std::string& bytes;
  std::size_t unit, start;
};

// The first line of a text whose lines end with CR LF, with its break.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n') + 1);
}

// Where `text` stands: after `copies` lines such as its first, or, where
// that is not told (negative), at the last place where it stands whole.
BlockPlace FindText(const Units& units, const platform::Spell& spell,
                    const std::string& text, long copies) {
  std::string spelled = spell(text);
  BlockPlace place;
  place.size = spelled.size();
  auto judge = [&](std::size_t at) {
    place.at = at;
    if (units.bytes.compare(at, spelled.size(), spelled) != 0)
      place.state = BlockState::kChanged;
    else if (units.LinesFollow(at + spelled.size()))
      place.state = BlockState::kExtended;
    else
      place.state = BlockState::kWhole;
    return false;
  };
  if (copies < 0) {
    bool any = false;
    units.Places(spelled, std::string::npos, [&](std::size_t at) {
      place.at = at;
      any = true;
      return true;
    });
    if (any) judge(place.at);
    return place;
  }
  long seen = 0;
  units.Places(spell(FirstLine(text)), std::string::npos, [&](std::size_t at) {
    return seen++ < copies ? true : judge(at);
  });
  return place;
}

// `text` without its blank lines.
std::string WithoutBlankLines(const std::string& text) {
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = text.find('\n', pos);
    next = next == std::string::npos ? text.size() : next + 1;
    std::size_t content = text.find_first_not_of(" \t\r\n", pos);
    if (content < next) kept.append(text, pos, next - pos);
    pos = next;
  }
  return kept;
}

bool Stands(const BlockPlace& place) {
  return place.state == BlockState::kWhole ||
         place.state == BlockState::kExtended;
}

// A block stands as it was put, or as the profile functions leave it when
// they write the file: Wine's drop every blank line of it. Where its first
// line was blank, the lines such as it that were counted are gone too, and
// the rest is looked for at the last place where it stands whole. A block
// of blank lines alone leaves nothing to find.
BlockPlace FindOne(const Units& units, const platform::Spell& spell,
                   const AppendedBlock& block) {
  BlockPlace place = FindText(units, spell, block.text, block.copies);
  std::string dropped = WithoutBlankLines(block.text);
  if (Stands(place) || dropped.empty() || dropped == block.text) return place;
  bool firstBlank = FirstLine(dropped) != FirstLine(block.text);
  BlockPlace left =
      FindText(units, spell, dropped, firstBlank ? -1 : block.copies);
  return Stands(left) ? left : place;
}

}  // namespace

bool LacksFinalBreak(const std::string& bytes, const platform::Spell& spell) {
  Units units(bytes, spell);
  return bytes.size() >= units.start + units.unit &&
         units.At(bytes.size() - units.unit) != '\n';
}

std::vector<std::vector<AppendFact>> AppendedBlocks(
    const InstallRecord& record) {
  std::vector<std::vector<AppendFact>> blocks;
  for (const AppendFact& fact : FactsOf<AppendFact>(record)) {
    auto replaced = std::find_if(blocks.begin(), blocks.end(),
                                 [&fact](const std::vector<AppendFact>& chain) {
                                   return !fact.replaced.empty() &&
                                          chain.front().kept == fact.replaced;
                                 });
    if (replaced == blocks.end())
      blocks.push_back({fact});
    else
      replaced->insert(replaced->begin(), fact);
  }
  return blocks;
}

bool ReadAppendedTexts(const InstallRecord& record,
                       const std::vector<AppendFact>& facts,
                       std::vector<AppendedBlock>* blocks,
                       std::string* reason) {
  blocks->clear();
  for (const AppendFact& fact : facts) {
    AppendedBlock block;
    block.kept = fact.kept;
    block.addedBreak = fact.addedBreak;
    block.copies = fact.copies;
    block.unendedSize = fact.unendedSize;
    std::string path = record.folder + block.kept, readReason;
    if (!platform::ReadBlocks(
            path,
            [&block](std::string_view bytes) {
              block.text.append(bytes);
              return true;
            },
            &readReason)) {
      *reason = "cannot read " + path + ": " + readReason;
      return false;
    }
    blocks->push_back(std::move(block));
  }
  return true;
}

BlockPlace FindBlock(const std::string& bytes, const platform::Spell& spell,
                     const std::vector<AppendedBlock>& chain) {
  Units units(bytes, spell);
  BlockPlace first;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    BlockPlace place = FindOne(units, spell, chain[i]);
    place.which = i;
    if (Stands(place)) return place;
    if (first.state == BlockState::kAbsent) first = place;
  }
  return first;
}

long CopiesBefore(const std::string& bytes, const platform::Spell& spell,
                  const std::string& text, std::size_t end) {
  long copies = 0;
  Units(bytes, spell).Places(spell(FirstLine(text)), end, [&](std::size_t) {
    ++copies;
    return true;
  });
  return copies;
}

bool EndsWithText(const std::string& bytes, const platform::Spell& spell,
                  const std::string& text) {
  Units units(bytes, spell);
  std::string spelled = spell(text);
  if (bytes.size() < units.start + spelled.size()) return false;
  std::size_t at = bytes.size() - spelled.size();
  return (at - units.start) % units.unit == 0 && units.LineStart(at) &&
         bytes.compare(at, spelled.size(), spelled) == 0;
}
