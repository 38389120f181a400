#include "installer/transfer.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "frame/log_lines.h"
#include "frame/run_log.h"
#include "installer/recording.h"
#include "installer/voice_profile.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tools/tools.h"

namespace {

// Text goes to the file and lines go to the log in blocks of about this
// size, so that a long section file costs no more memory than a short one.
constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kLoggedLines = 1000;

// Puts the section file's lines, each ending with CR LF, a block at a time.
bool PutSection(const std::string& sectionFile, const platform::PutText& put,
                std::string* reason) {
  LineSplitter lines;
  std::string text;
  bool ok = true;
  LineSplitter::Take take = [&](const std::string& line) {
    text += line;
    text += "\r\n";
    if (text.size() >= kBlock) {
      ok = ok && put(text);
      text.clear();
    }
  };
  std::string readReason;
  if (!platform::ReadBlocks(
          sectionFile,
          [&](std::string_view block) {
            lines.Feed(block, take);
            return ok;
          },
          &readReason)) {
    *reason = "cannot read " + sectionFile + ": " + readReason;
    return false;
  }
  lines.Finish(take);
  return ok && put(text);
}

// A line is logged as written only once the whole section is in the file.
// `text` is the shipped section text that went in.
void LogAppendedLines(std::string_view text, const std::string& targetFile) {
  LineSplitter lines;
  std::string logged;
  std::size_t count = 0;
  // Every line is the same words about the file, then the line.
  const std::string about = AppendLine(targetFile, "");
  LineSplitter::Take take = [&](const std::string& line) {
    logged.append(about)
        .append(platform::TextFromCodePage(line))
        .append("\r\n");
    if (++count >= kLoggedLines) {
      WriteLineText(logged);
      logged.clear();
      count = 0;
    }
  };
  lines.Feed(text, take);
  lines.Finish(take);
  WriteLineText(logged);
}

// Keeps the run's shipped section text beside the record as `kept`, anew,
// and puts it and its name on disk. Where a version before kept it in this
// run, `kept` is made a second name of that file, which is on disk
// already: no new file, only its name to put on disk.
bool KeepText(InstallRecord* record, const std::string& kept, Shipped* run,
              std::string* reason) {
  if (platform::FileExists(kept) && !platform::RemoveFile(kept, reason))
    return false;
  // Where no second name can be given, the text is written anew.
  std::string unlinked;
  if (!run->keptSection.empty() &&
      platform::LinkFile(run->keptSection, kept, &unlinked))
    return PutNewFileOnDisk(record, reason);
  if (!platform::AddToFile(kept, run->section, reason) ||
      !platform::SyncFile(kept, reason) || !PutNewFileOnDisk(record, reason))
    return false;
  run->keptSection = kept;
  return true;
}

std::string NextKeptName(const InstallRecord& record) {
  return AppendName(FactsOf<AppendFact>(record).size() + 1);
}

// The shipped text goes where the block of `chain` that `place` found
// stands, once it is kept and recorded, unless the newest fact tells of it
// already (a run killed before its write landed).
void ReplaceBlock(const std::string& targetFile, InstallRecord* record,
                  const std::vector<AppendedBlock>& chain,
                  const BlockPlace& place, const std::string& shipped,
                  long copies, Shipped* run) {
  const std::string step = "replace the section in " + targetFile;
  const AppendedBlock& newest = chain.front();
  std::string name = newest.kept, reason;
  if (newest.text != shipped) {
    name = NextKeptName(*record);
    AppendFact fact = {name, newest.addedBreak, copies, newest.unendedSize,
                       newest.kept};
    if (!KeepText(record, record->folder + name, run, &reason) ||
        !AddFact(record, MakeFact(fact), &reason))
      return LogFailure(step, reason);
  }
  // The fact and the text it names are on disk before the block changes.
  if (!SyncRecord(record, &reason) ||
      (name == newest.kept &&
       !platform::SyncFile(record->folder + name, &reason)))
    return LogFailure(step, reason);
  bool stands = true;
  if (!platform::EditText(
          targetFile,
          [&](std::string* bytes, const platform::Spell& spell) {
            BlockPlace now = FindBlock(*bytes, spell, chain);
            stands = now.state == BlockState::kWhole && now.at == place.at;
            if (stands) bytes->replace(now.at, now.size, spell(shipped));
            return stands;
          },
          &reason))
    return LogFailure(step, reason);
  if (!stands)
    return WriteLine(SectionLeftLine(record->version, targetFile,
                                     "it has been changed since"));
  WriteLine(SectionReplacedLine(record->version, targetFile));
  LogAppendedLines(shipped, targetFile);
}

// The shipped section text, each line ending with CR LF, as it is appended:
// read once a run, as the same text goes to every version.
bool ShippedSection(Shipped* run, std::string* text, std::string* reason) {
  if (!run->section.empty()) {
    *text = run->section;
    return true;
  }
  if (!PutSection(
          AppDir() + platform::NativeSeparators("Sapi\\MainSection.txt"),
          [text](std::string_view block) {
            text->append(block);
            return true;
          },
          reason))
    return false;
  run->section = *text;
  return true;
}

}  // namespace

std::vector<Copy> ScriptCopies(const std::string& destDir, Shipped* shipped) {
  const std::string source = AppDir() + "Scripts" + platform::PathSeparator();
  if (!shipped->looked) {
    shipped->looked = true;
    shipped->present = platform::FolderExists(source);
    shipped->listed =
        shipped->present &&
        platform::OrdinaryFiles(source, &shipped->scripts, &shipped->reason);
  }
  std::vector<Copy> copies;
  if (!shipped->present) return copies;
  if (!shipped->listed) {
    LogFailure("list " + source, shipped->reason);
    return copies;
  }
  for (const std::string& name : shipped->scripts)
    copies.push_back({source + name, destDir + name});
  return copies;
}

// The copies are one action of the log's: their lines go in together, up
// to a failure, which is logged after the lines before it.
void CopyScripts(const std::vector<Copy>& copies) {
  std::vector<std::string> lines;
  std::string reason;
  for (const Copy& copy : copies) {
    bool copied = platform::CopyFileReplacing(copy.from, copy.to, &reason);
    lines.push_back(CopyLine(copy.from, copy.to));
    if (copied && lines.size() < kLoggedLines) continue;
    WriteLines(lines);
    lines.clear();
    if (!copied) LogFailure("copy " + copy.from + " to " + copy.to, reason);
  }
  WriteLines(lines);
}

bool RecordAppendAhead(const std::string& targetFile, InstallRecord* record,
                       Shipped* run) {
  if (!AppendedBlocks(*record).empty() ||
      !platform::FolderExists(record->folder))
    return false;
  try {
    std::string shipped, reason;
    long copies = 0;
    bool ahead = false;
    if (!ShippedSection(run, &shipped, &reason) ||
        !platform::EditText(
            targetFile,
            [&](std::string* bytes, const platform::Spell& spell) {
              copies = CopiesBefore(*bytes, spell, shipped, std::string::npos);
              ahead = !LacksFinalBreak(*bytes, spell) &&
                      !EndsWithText(*bytes, spell, shipped);
              return false;
            },
            &reason) ||
        !ahead)
      return false;
    // The file ends with a line break, as it still does once the slot and
    // the keys are set: none goes before the block.
    std::string name = NextKeptName(*record), kept = record->folder + name;
    if (!KeepText(record, kept, run, &reason) ||
        !AddFact(record, MakeFact(AppendFact{name, false, copies, -1, ""}),
                 &reason))
      return false;
    record->keptOnDisk.push_back(name);
    return true;
  } catch (...) {
    // The append itself meets the same trouble and tells of it.
    return false;
  }
}

void LineSplitter::Feed(std::string_view block, const Take& take) {
  for (std::size_t pos = 0; pos < block.size();) {
    std::size_t lf = block.find('\n', pos);
    if (lf == std::string_view::npos) {
      partial_.append(block.substr(pos));
      return;
    }
    partial_.append(block.substr(pos, lf - pos));
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    take(partial_);
    partial_.clear();
    gaveLine_ = true;
    pos = lf + 1;
  }
}

void LineSplitter::Finish(const Take& take) {
  if (!partial_.empty() || !gaveLine_) take(partial_);
  partial_.clear();
  gaveLine_ = true;
}

// Nothing that goes wrong with the text may stop the sweep; it is logged
// instead, and once the text is in the file, a failure is never that of the
// append. The slot's line comes first in the log, as the slot goes in first.
// The list file is read before anything is written to it, so that what it
// held before the run is known.
void AppendMainSection(const std::string& targetFile, InstallRecord* record,
                       const SlotClaim& claim, Activation* activation,
                       Shipped* run) {
  std::string shipped, kept, name, reason, failure;
  std::vector<AppendedBlock> chain;
  BlockPlace place;
  long copies = 0, newCopies = 0, unendedSize = -1;
  bool there = false, reused = false, keptOnDisk = false;
  try {
    std::vector<std::vector<AppendFact>> blocks = AppendedBlocks(*record);
    if (!ShippedSection(run, &shipped, &reason) ||
        (!blocks.empty() &&
         !ReadAppendedTexts(*record, blocks.back(), &chain, &reason)) ||
        !platform::EditText(
            targetFile,
            [&](std::string* bytes, const platform::Spell& spell) {
              copies = CopiesBefore(*bytes, spell, shipped, std::string::npos);
              if (LacksFinalBreak(*bytes, spell))
                unendedSize = static_cast<long>(bytes->size());
              if (chain.empty()) {
                there = EndsWithText(*bytes, spell, shipped);
              } else {
                place = FindBlock(*bytes, spell, chain);
                newCopies = CopiesBefore(*bytes, spell, shipped, place.at);
              }
              return false;
            },
            &reason))
      failure = reason;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  bool whole = place.state == BlockState::kWhole;
  if (failure.empty() && (there || place.state != BlockState::kAbsent)) {
    // The section stays where it is: the keys go in on their own.
    if (!claim.key.empty()) {
      RecordOnDisk(record);
      ClaimSlot(claim, false);
    }
    if (there || (whole && chain[place.which].text == shipped))
      return WriteLine(SectionThereLine(record->version, targetFile));
    if (whole)
      return ReplaceBlock(targetFile, record, chain, place, shipped, newCopies,
                          run);
    return WriteLine(
        SectionLeftLine(record->version, targetFile,
                        place.state == BlockState::kExtended
                            ? "a line has been added at its end since"
                            : "it has been changed since"));
  }
  // A fact whose write never landed tells of this very block already.
  reused = chain.size() == 1 && chain.front().text == shipped &&
           chain.front().copies == copies;
  bool recorded = false, addedBreak = false, activated = false, keysSet = false,
       tried = false, recordFailed = false;
  auto produce = [&](const platform::PutText& put) {
    if (!recorded && !(reused && addedBreak == chain.front().addedBreak) &&
        !AddFact(
            record,
            MakeFact(AppendFact{name, addedBreak, copies, unendedSize, ""}),
            &reason))
      return false;
    recorded = true;
    if (activated && !activation->recorded) {
      if (!AddFact(record, ActivationFact(*activation), &reason)) return false;
      activation->recorded = true;
    }
    // The facts are on disk before the file that holds the change.
    return SyncRecord(record, &reason) &&
           (keptOnDisk || platform::SyncFile(kept, &reason)) &&
           platform::ReadBlocks(kept, put, &reason);
  };
  // The slot's fact, when the slot goes in by itself.
  platform::Ready ready = [&](std::string* why) {
    recordFailed = !SyncRecord(record, why);
    return !recordFailed;
  };
  if (failure.empty()) {
    try {
      name = reused ? chain.front().kept : NextKeptName(*record);
      kept = record->folder + name;
      // A text kept anew is on disk once kept.
      keptOnDisk = !reused || std::find(record->keptOnDisk.begin(),
                                        record->keptOnDisk.end(),
                                        name) != record->keptOnDisk.end();
      if (!reused && !KeepText(record, kept, run, &reason)) {
        failure = reason;
      } else {
        tried = true;
        if (!platform::SetKeysAndAppend(
                targetFile, kProfilesSection,
                claim.key.empty() ? platform::KeyValues{} : ClaimKeys(claim),
                activation ? ActivationKeys(*activation)
                           : platform::KeyValues{},
                ready, produce, &addedBreak, &activated, &keysSet, &reason))
          failure = reason;
      }
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown error";
    }
  }
  if (recordFailed) throw RecordFailure(*record, reason);
  if (activation) activation->written = failure.empty() && activated;
  if (!claim.key.empty()) {
    if (!tried) RecordOnDisk(record);
    if (tried && !keysSet)
      throw EIniFileException(UnableToWrite(claim.listFile));
    ClaimSlot(claim, tried);
  }
  if (!failure.empty()) return LogFailure("append to " + targetFile, failure);
  const std::string step = "log the lines appended to " + targetFile;
  try {
    LogAppendedLines(shipped, targetFile);
  } catch (const std::exception& error) {
    LogFailure(step, error.what());
  } catch (...) {
    LogFailure(step, "unknown error");
  }
}
