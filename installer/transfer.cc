#include "installer/transfer.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

#include "frame/run_log.h"
#include "installer/log_lines.h"
#include "installer/recording.h"
#include "installer/voice_profile.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tools/tools.h"

namespace {

// Text goes to the file in blocks of about platform::kBlock, and lines go
// to the log this many at a time, so that a long section file costs no
// more memory than a short one.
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
    if (text.size() >= platform::kBlock) {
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
    *reason = CannotReadReason(sectionFile, readReason);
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

std::string NextKeptName(const InstallRecord& record) {
  return AppendName(FactsOf<AppendFact>(record).size() + 1);
}

// The shipped text goes where the block of `chain` that `place` found
// stands, once it is kept and recorded, unless the newest fact tells of it
// already (a run killed before its write landed). False with the reason
// when a step failed.
bool ReplaceBlock(const std::string& targetFile, InstallRecord* record,
                  const std::vector<AppendedBlock>& chain,
                  const BlockPlace& place, const std::string& shipped,
                  long copies, Shipped* run, std::string* reason) {
  const AppendedBlock& newest = chain.front();
  std::string name = newest.kept;
  if (newest.text != shipped) {
    name = NextKeptName(*record);
    AppendFact fact = {name, newest.addedBreak, copies, newest.unendedSize,
                       newest.kept};
    if (!KeepText(record, record->folder + name, run, reason) ||
        !AddFact(record, MakeFact(fact), reason))
      return false;
  }
  // The fact and the text it names are on disk before the block changes.
  if (!SyncRecord(record, reason) ||
      (name == newest.kept &&
       !platform::SyncFile(record->folder + name, reason)))
    return false;
  bool stands = true;
  if (!platform::EditText(
          targetFile,
          [&](std::string* bytes, const platform::Spell& spell) {
            BlockPlace now = FindBlock(*bytes, spell, chain);
            stands = now.state == BlockState::kWhole && now.at == place.at;
            if (stands) bytes->replace(now.at, now.size, spell(shipped));
            return stands;
          },
          reason))
    return false;
  if (!stands) {
    WriteLine(SectionLeftLine(record->version, targetFile,
                              "it has been changed since"));
    return true;
  }
  WriteLine(SectionReplacedLine(record->version, targetFile));
  LogAppendedLines(shipped, targetFile);
  return true;
}

}  // namespace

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

namespace {

// Nothing that goes wrong with the text may stop the sweep: what `step`
// throws is its failure too, with the reason the error gives.
bool Contained(const std::function<bool(std::string* reason)>& step,
               std::string* reason) {
  try {
    return step(reason);
  } catch (const std::exception& error) {
    *reason = error.what();
  } catch (...) {
    *reason = "unknown error";
  }
  return false;
}

// What one read of the list file finds for the shipped text to do, with
// what doing it needs.
struct SectionPlan {
  enum Step {
    kAppend,   // put in at the end
    kThere,    // there already, as it was put
    kReplace,  // another text of the installer's stands whole: this one
               // goes in its place
    kLeft      // a block of the installer's that the user has changed since
  };
  Step step = kAppend;
  std::string shipped;  // the text, each line ending with CR LF
  // The blocks of the record's latest chain, and where one of them stands.
  std::vector<AppendedBlock> chain;
  BlockPlace place;
  // Lines such as the text's first: in the whole file to append, before
  // the block's place to replace it.
  long copies = 0;
  // The file's size, where its last line has no break; else negative.
  long unendedSize = -1;
  // kAppend: the newest fact tells of this very block already, as that of
  // a run killed before its write landed does.
  bool reused = false;
  std::string why;  // kLeft: what the user did
};

// The decision, from the list file's bytes as they are now.
void Decide(const std::string& bytes, const platform::Spell& spell,
            SectionPlan* plan) {
  const std::string& shipped = plan->shipped;
  const std::vector<AppendedBlock>& chain = plan->chain;
  plan->copies = CopiesBefore(bytes, spell, shipped, std::string::npos);
  if (LacksFinalBreak(bytes, spell))
    plan->unendedSize = static_cast<long>(bytes.size());
  // Without a record of a block, a file that ends with the text holds it.
  if (chain.empty()) {
    plan->step = EndsWithText(bytes, spell, shipped) ? SectionPlan::kThere
                                                     : SectionPlan::kAppend;
    return;
  }
  plan->place = FindBlock(bytes, spell, chain);
  switch (plan->place.state) {
    case BlockState::kAbsent:
      plan->step = SectionPlan::kAppend;
      plan->reused = chain.size() == 1 && chain.front().text == shipped &&
                     chain.front().copies == plan->copies;
      return;
    case BlockState::kWhole:
      if (chain[plan->place.which].text == shipped) {
        plan->step = SectionPlan::kThere;
        return;
      }
      plan->step = SectionPlan::kReplace;
      plan->copies = CopiesBefore(bytes, spell, shipped, plan->place.at);
      return;
    case BlockState::kExtended:
      plan->step = SectionPlan::kLeft;
      plan->why = "a line has been added at its end since";
      return;
    case BlockState::kChanged:
      plan->step = SectionPlan::kLeft;
      plan->why = "it has been changed since";
      return;
  }
}

// Reads the shipped text, the texts the record keeps and the list file,
// each once, and decides; writes nothing. False with the reason when one
// of them cannot be read.
bool PlanSection(const std::string& targetFile, const InstallRecord& record,
                 Shipped* run, SectionPlan* plan, std::string* reason) {
  std::vector<std::vector<AppendFact>> blocks = AppendedBlocks(record);
  return ShippedSection(run, &plan->shipped, reason) &&
         (blocks.empty() ||
          ReadAppendedTexts(record, blocks.back(), &plan->chain, reason)) &&
         platform::EditText(
             targetFile,
             [plan](std::string* bytes, const platform::Spell& spell) {
               Decide(*bytes, spell, plan);
               return false;
             },
             reason);
}

// How far putting a block in got, beside whether it did.
struct Put {
  bool tried = false;         // the list file was to be written
  bool keysSet = false;       // the slot's key went in
  bool activated = false;     // the activation's keys went in with them
  bool recordFailed = false;  // the slot's fact could not be put on disk
};

// Keeps the text and puts the block of `plan` at the end of `targetFile`,
// after the keys of the slot and of the activation, in one write where one
// write can carry them all. The keys go in before the block, so that none
// lands among its lines: a text whose first lines stand before its first
// header (keys, a blank line) joins the section that the keys go to. Each
// fact is on disk before the change it tells of. False with the reason
// when a step failed.
bool PutBlock(const std::string& targetFile, InstallRecord* record,
              const SlotClaim& claim, Activation* activation,
              const SectionPlan& plan, Shipped* run, Put* done,
              std::string* reason) {
  std::string name =
      plan.reused ? plan.chain.front().kept : NextKeptName(*record);
  std::string kept = record->folder + name;
  // A text kept anew is on disk once kept.
  bool keptOnDisk = !plan.reused || std::find(record->keptOnDisk.begin(),
                                              record->keptOnDisk.end(),
                                              name) != record->keptOnDisk.end();
  if (!plan.reused && !KeepText(record, kept, run, reason)) return false;
  platform::KeyValues keys;
  if (!claim.key.empty()) keys = ClaimKeys(claim);
  if (activation) {
    platform::KeyValues active = ActivationKeys(*activation);
    keys.insert(keys.end(), active.begin(), active.end());
  }
  auto recordActivation = [&](std::string* why) {
    if (!activation || activation->recorded) return true;
    if (!AddFact(record, ActivationFact(*activation), why)) return false;
    activation->recorded = true;
    return true;
  };
  bool recorded = false, addedBreak = false;
  auto produce = [&](const platform::PutText& put) {
    if (!recorded &&
        !(plan.reused && addedBreak == plan.chain.front().addedBreak) &&
        !AddFact(record,
                 MakeFact(AppendFact{name, addedBreak, plan.copies,
                                     plan.unendedSize, ""}),
                 reason))
      return false;
    recorded = true;
    return recordActivation(reason) && SyncRecord(record, reason) &&
           (keptOnDisk || platform::SyncFile(kept, reason)) &&
           platform::ReadBlocks(kept, put, reason);
  };
  // The facts of the keys, when the keys go in by themselves.
  platform::Ready ready = [&](std::string* why) {
    done->recordFailed = !recordActivation(why) || !SyncRecord(record, why);
    return !done->recordFailed;
  };
  done->tried = true;
  bool put =
      platform::SetKeysAndAppend(targetFile, kProfilesSection, keys, ready,
                                 produce, &addedBreak, &done->keysSet, reason);
  done->activated = activation && done->keysSet;
  return put;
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
    LogFailure(ListStep(source), shipped->reason);
    return copies;
  }
  for (const std::string& name : shipped->scripts)
    copies.push_back({source + name, destDir + name});
  return copies;
}

// The copies are one action of the log's: their lines go in together, up
// to a failure, which is logged after the lines before it. A copy that is
// right already is logged as made.
void CopyScripts(const std::vector<Copy>& copies) {
  std::vector<std::string> lines;
  std::string reason;
  for (const Copy& copy : copies) {
    bool copied =
        copy.right || platform::CopyFileReplacing(copy.from, copy.to, &reason);
    lines.push_back(CopyLine(copy.from, copy.to));
    if (copied && lines.size() < kLoggedLines) continue;
    WriteLines(lines);
    lines.clear();
    if (!copied) LogFailure(CopyStep(copy.from, copy.to), reason);
  }
  WriteLines(lines);
}

// The append itself meets the same trouble and tells of it.
bool RecordAppendAhead(const std::string& targetFile, InstallRecord* record,
                       Shipped* run) {
  if (!AppendedBlocks(*record).empty() ||
      !platform::FolderExists(record->folder))
    return false;
  SectionPlan plan;
  std::string reason;
  return Contained(
      [&](std::string* why) {
        // The file ends with a line break, as it still does once the slot
        // and the keys are set: none goes before the block.
        if (!PlanSection(targetFile, *record, run, &plan, why) ||
            plan.step != SectionPlan::kAppend || plan.unendedSize >= 0)
          return false;
        std::string name = NextKeptName(*record);
        if (!KeepText(record, record->folder + name, run, why) ||
            !AddFact(record,
                     MakeFact(AppendFact{name, false, plan.copies, -1, ""}),
                     why))
          return false;
        record->keptOnDisk.push_back(name);
        return true;
      },
      &reason);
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

// The list file is read once, before anything is written to it, so that
// what it held before the run is known; the plan is then carried out. A
// failure of the text's own is logged and never stops the sweep, and once
// the text is in the file, a failure is never that of the append; the
// slot's and the record's stop what they stop wherever they are written.
// The slot's line comes first in the log, as the slot goes in first.
void AppendMainSection(const std::string& targetFile, InstallRecord* record,
                       const SlotClaim& claim, Activation* activation,
                       Shipped* run) {
  SectionPlan plan;
  std::string failure;
  bool ok = Contained(
      [&](std::string* reason) {
        return PlanSection(targetFile, *record, run, &plan, reason);
      },
      &failure);
  Put done;
  if (ok && plan.step == SectionPlan::kAppend)
    ok = Contained(
        [&](std::string* reason) {
          return PutBlock(targetFile, record, claim, activation, plan, run,
                          &done, reason);
        },
        &failure);
  if (done.recordFailed) throw RecordFailure(*record, failure);
  if (activation) activation->written = ok && done.activated;
  // A section that stays where it is, or a text that never went in, leaves
  // the slot to go in by itself.
  if (!claim.key.empty()) {
    if (!done.tried) RecordOnDisk(record);
    if (done.tried && !done.keysSet)
      throw EIniFileException(UnableToWrite(claim.listFile));
    ClaimSlot(claim, done.tried);
  }
  if (!ok) return LogFailure(AppendStep(targetFile), failure);
  std::string reason;
  switch (plan.step) {
    case SectionPlan::kThere:
      return WriteLine(SectionThereLine(record->version, targetFile));
    case SectionPlan::kLeft:
      return WriteLine(SectionLeftLine(record->version, targetFile, plan.why));
    case SectionPlan::kReplace:
      if (!Contained(
              [&](std::string* why) {
                return ReplaceBlock(targetFile, record, plan.chain, plan.place,
                                    plan.shipped, plan.copies, run, why);
              },
              &reason))
        LogFailure(ReplaceSectionStep(targetFile), reason);
      return;
    case SectionPlan::kAppend:
      if (!Contained(
              [&](std::string*) {
                LogAppendedLines(plan.shipped, targetFile);
                return true;
              },
              &reason))
        LogFailure(LogAppendedStep(targetFile), reason);
      return;
  }
}
