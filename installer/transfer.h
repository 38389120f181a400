// The two transfers of the shipped data into a version's settings.
#ifndef OMBREL_INSTALLER_TRANSFER_H_
#define OMBREL_INSTALLER_TRANSFER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/recording.h"
#include "installer/voice_profile.h"
#include "tools/install_record.h"

// What a run learns once of the files shipped beside the program, as the
// same ones go to every version.
struct Shipped {
  ShippedHashes hashes;
  // The "Scripts" folder: whether it was looked at yet, whether it exists,
  // and its ordinary files, or why they could not be listed.
  bool looked = false, present = false, listed = false;
  std::vector<std::string> scripts;
  std::string reason;
};

// Copies the ordinary files of the "Scripts" folder beside the program into
// `destDir` (a folder path ending with a separator, below `settingsRoot`),
// replacing files of the same name, each copy recorded before it is made.
void CopyScripts(const std::string& destDir, InstallRecord* record,
                 const std::string& settingsRoot, Shipped* shipped);

// Puts every line of "Sapi/MainSection.txt" beside the program, each ending
// with CR LF, at the end of `targetFile`, unless the block an earlier run
// put there still stands: with the same text it is left, with another it is
// replaced where it stands, whole or not at all, and one the user has
// changed since stays as the user has it. Without a record of one, a file
// that ends with the text already holds it. The text is kept with the
// record first, so that the uninstaller can find it again. A slot `claim`ed
// in the same file is written first, with the text where one write can do
// both; its failure stops the run as a failed settings write does. The
// keys of an `activation` of the same file (null: none) go in with them
// where one write can do it, and it tells how far it got.
void AppendMainSection(const std::string& targetFile, InstallRecord* record,
                       const SlotClaim& claim, Activation* activation);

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
  kWhole,    // as it was put, and the next section or the end follows it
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
std::vector<std::vector<Fact>> AppendedBlocks(const InstallRecord& record);

// The block of each fact of `facts`, its text read from beside the record.
// False with the reason when a text cannot be read.
bool ReadAppendedTexts(const InstallRecord& record,
                       const std::vector<Fact>& facts,
                       std::vector<AppendedBlock>* blocks, std::string* reason);

// Where the first block of `chain` that is still there stands in `bytes`, a
// file that spells text as `spell` does; a later one of the chain stands
// where an earlier one's write never landed.
BlockPlace FindBlock(const std::string& bytes, const platform::Spell& spell,
                     const std::vector<AppendedBlock>& chain);

// How many lines such as the first of `text` start before `end` in `bytes`.
long CopiesBefore(const std::string& bytes, const platform::Spell& spell,
                  const std::string& text, std::size_t end);

// Whether the last lines of `bytes` are `text`.
bool EndsWithText(const std::string& bytes, const platform::Spell& spell,
                  const std::string& text);

// The lines of a text given a block at a time: each ends at CR LF or at a
// lone LF. There is always at least one line, so an empty text gives one
// empty line.
class LineSplitter {
 public:
  using Take = std::function<void(const std::string& line)>;
  void Feed(std::string_view block, const Take& take);
  // Gives the last line, which needs no line break.
  void Finish(const Take& take);

 private:
  std::string partial_;
  bool gaveLine_ = false;
};

#endif  // OMBREL_INSTALLER_TRANSFER_H_
