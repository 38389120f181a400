// The kinds of line the installer adds to the run log, each built by one
// function, and the texts that name its steps in a failed line; the start,
// end, banner and failed lines are the frame's.
#ifndef OMBREL_INSTALLER_LOG_LINES_H_
#define OMBREL_INSTALLER_LOG_LINES_H_

#include <string>

std::string CreateLine(int n, const std::string& path);
std::string SlotLine(int n, const std::string& listFile,
                     const std::string& slotKey);
std::string ActiveNameLine(int n, const std::string& defaultJcf);
std::string ActiveSlotLine(int n, const std::string& defaultJcf, int slot);
std::string CopyLine(const std::string& source, const std::string& dest);
std::string AppendLine(const std::string& field, const std::string& line);
// The voice's section stands in `listFile` as an earlier run put it.
std::string SectionThereLine(int n, const std::string& listFile);
// The section an earlier run put into `listFile` is the shipped one now.
std::string SectionReplacedLine(int n, const std::string& listFile);
// The section an earlier run put into `listFile` stays as the user has it.
std::string SectionLeftLine(int n, const std::string& listFile,
                            const std::string& why);
// The voice the user has made active in `defaultJcf` since the installer
// made Ombrel active stays so.
std::string ActiveLeftLine(int n, const std::string& defaultJcf);
// The voice that a package without a record installed, listed in
// `listFile`, is taken over as the installer's own.
std::string TakenOverLine(int n, const std::string& listFile);

// What a failed line names as the step that failed (LogFailure's `what`).
std::string FindStep(const std::string& path);
std::string FindAppDataStep();
std::string CreateStep(const std::string& path);
std::string ListStep(const std::string& folder);
std::string ReadStep(const std::string& path);
std::string CopyStep(const std::string& from, const std::string& to);
std::string AppendStep(const std::string& file);
std::string ReplaceSectionStep(const std::string& file);
std::string LogAppendedStep(const std::string& file);
std::string RegisterVoiceStep(const std::string& listFile);
std::string RecordStep(const std::string& recordFolder);
std::string KeepCopyStep(const std::string& path);
std::string KeepSectionStep(const std::string& kept);
std::string KeepUninstallerStep(const std::string& from);
std::string RegisterUninstallerStep(const std::string& kept);

// Why a step failed, where the installer tells it in its own words.
// A file the installer ships beside itself is not there.
std::string MissingBesideReason();
// The system gives no application-data folder for the user.
std::string NoAppDataReason();
// Every slot of the list file holds another voice.
std::string SlotsTakenReason();
// The shipped section text could not be read.
std::string CannotReadReason(const std::string& file,
                             const std::string& reason);

#endif  // OMBREL_INSTALLER_LOG_LINES_H_
