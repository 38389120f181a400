// The two transfers of the shipped data into a version's settings.
#ifndef OMBREL_INSTALLER_TRANSFER_H_
#define OMBREL_INSTALLER_TRANSFER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appended_block.h"
#include "core/install_record.h"
#include "installer/recording.h"

struct Activation;
struct SlotClaim;

// What a run learns once of the files shipped beside the program, as the
// same ones go to every version.
struct Shipped {
  ShippedHashes hashes;
  // The "Scripts" folder: whether it was looked at yet, whether it exists,
  // and its ordinary files, or why they could not be listed.
  bool looked = false, present = false, listed = false;
  std::vector<std::string> scripts;
  std::string reason;
  // The section text as it is appended, once read (every text kept with a
  // record is this one); never empty, as a section file gives at least one
  // line.
  std::string section;
  // The copy of that text that a version's record keeps, on disk: the
  // versions after it give that file a name in their own record's folder.
  std::string keptSection;
};

// The copies of the ordinary files of the "Scripts" folder beside the
// program into `destDir` (a folder path ending with a separator), replacing
// files of the same name: none where there is no such folder, and none,
// logged, where it cannot be listed.
std::vector<Copy> ScriptCopies(const std::string& destDir, Shipped* shipped);

// The shipped section text, each line ending with CR LF, as it is appended:
// read once a run, as the same text goes to every version. False with the
// reason when it cannot be read.
bool ShippedSection(Shipped* run, std::string* text, std::string* reason);

// Keeps the run's shipped section text (ShippedSection has read it) beside
// the record as `kept`, anew, and puts it and its name on disk. Where a
// version before kept it in this run, `kept` is made a second name of that
// file, which is on disk already: no new file, only its name to put on
// disk. False with the reason when it cannot.
bool KeepText(InstallRecord* record, const std::string& kept, Shipped* run,
              std::string* reason);

// Makes `copies`, each logged, their lines written together; they are
// recorded, and the record is on disk, before.
void CopyScripts(const std::vector<Copy>& copies);

// Puts every line of "Sapi/MainSection.txt" beside the program, each ending
// with CR LF, at the end of `targetFile`, unless the block an earlier run
// put there still stands: with the same text it is left, with another it is
// replaced where it stands, whole or not at all, and one the user has
// changed since stays as the user has it. Without a record of one, a file
// that ends with the text already holds it. The text is kept with the
// record first, so that the uninstaller can find it again. A slot `claim`ed
// in the same file is written first, with the text where one write can do
// both; its failure stops the run as a failed settings write does. The
// keys of an `activation` of the same file (null: none) go in with the
// slot's, before the text, where the text is appended, and it tells how
// far it got; where the section stays, they are left to the caller.
void AppendMainSection(const std::string& targetFile, InstallRecord* record,
                       const SlotClaim& claim, Activation* activation,
                       Shipped* run);

// Keeps the section text with the record and records its block ahead,
// with the version's other facts, where the first block of the text is
// sure to be appended to `targetFile`: the record tells of no block yet,
// and the file is there, ends with a line break or is empty, and does not
// end with the text already. The text is on disk when this returns; the
// fact, with the record's next sync. AppendMainSection then finds both, as
// it finds those of a run killed before its write, and appends the block.
// False, having recorded nothing, where it does not come to that.
bool RecordAppendAhead(const std::string& targetFile, InstallRecord* record,
                       Shipped* run);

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
