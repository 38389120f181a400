// The blocks of lines the installer appends to a list file: how the record
// tells of them, and where they stand in the file's bytes, for the installer
// that puts and replaces them and the uninstaller that takes them out.
#ifndef OMBREL_CORE_APPENDED_BLOCK_H_
#define OMBREL_CORE_APPENDED_BLOCK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "core/install_record.h"
#include "platform/files.h"

// A block of lines that a run put into a list file, as its "append" fact
// tells: the copy of its text beside the record, the text (lines ending
// with CR LF, in the code page), and how many lines such as its first stood
// before it, so that its place is known whatever else the file holds
// (negative in an older record: then it is the last place where the text
// stands whole). `addedBreak`: a line break went in before it, as the
// file's last line had none. `unendedSize`: the file's size before the run
// changed it, when its last line had no break then (else negative).
struct AppendedBlock {
  std::string kept, text;
  long copies = -1;
  bool addedBreak = false;
  long unendedSize = -1;
};

enum class BlockState {
  kAbsent,   // not where it was put: that write never landed, or it is gone
  kWhole,    // as it was put (or its blank lines dropped), and the next
             // section or the end follows it
  kChanged,  // where it was put, but not as it was
  kExtended  // as it was put, but the user added lines at its end
};

// Where a block stands in a file's bytes; `which` is the block of a chain
// that stands there.
struct BlockPlace {
  BlockState state = BlockState::kAbsent;
  std::size_t at = 0, size = 0, which = 0;
};

// The "append" facts of the blocks that may stand in the list file, each
// with the facts of the blocks it replaced after it, in the order the
// blocks were put.
std::vector<std::vector<AppendFact>> AppendedBlocks(
    const InstallRecord& record);

// The block of each fact of `facts`, its text read from beside the record.
// False with the reason when a text cannot be read.
bool ReadAppendedTexts(const InstallRecord& record,
                       const std::vector<AppendFact>& facts,
                       std::vector<AppendedBlock>* blocks, std::string* reason);

// Where the first block of `chain` that is still there stands in `bytes`, a
// file that spells text as `spell` does; a later one of the chain stands
// where an earlier one's write never landed. A block stands as it was put,
// or without its blank lines, as a write of Wine's profile functions leaves
// it; `size` is that of what stands.
BlockPlace FindBlock(const std::string& bytes, const platform::Spell& spell,
                     const std::vector<AppendedBlock>& chain);

// How many lines such as the first of `text` start before `end` in `bytes`.
long CopiesBefore(const std::string& bytes, const platform::Spell& spell,
                  const std::string& text, std::size_t end);

// Whether the last lines of `bytes` are `text`.
bool EndsWithText(const std::string& bytes, const platform::Spell& spell,
                  const std::string& text);

// Whether the last line of `bytes` lacks its line break.
bool LacksFinalBreak(const std::string& bytes, const platform::Spell& spell);

#endif  // OMBREL_CORE_APPENDED_BLOCK_H_
