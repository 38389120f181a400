// Every kind of line the run log holds, each built by one function.
#ifndef OMBREL_FRAME_LOG_LINES_H_
#define OMBREL_FRAME_LOG_LINES_H_

#include <string>
#include <vector>

std::string StartLine();
std::string EndLine();
// Two lines that open the part of the log for version `n`.
std::vector<std::string> VersionBanner(int n);
std::string CreateLine(int n, const std::string& path);
std::string SlotLine(int n, const std::string& listFile,
                     const std::string& slotKey);
std::string ActiveNameLine(int n, const std::string& defaultJcf);
std::string ActiveSlotLine(int n, const std::string& defaultJcf, int slot);
std::string CopyLine(const std::string& source, const std::string& dest);
std::string AppendLine(const std::string& field, const std::string& line);
// The voice that a package without a record installed, listed in
// `listFile`, is taken over as the installer's own.
std::string TakenOverLine(int n, const std::string& listFile);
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
// Says that an action failed; `text` names it and gives the reason.
std::string FailLine(const std::string& text);

#endif  // OMBREL_FRAME_LOG_LINES_H_
