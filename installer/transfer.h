// The two transfers of the shipped data into a version's settings.
#ifndef OMBREL_INSTALLER_TRANSFER_H_
#define OMBREL_INSTALLER_TRANSFER_H_

#include <string>
#include <vector>

// Copies the ordinary files of the "Scripts" folder beside the program into
// `destDir` (a folder path ending with a separator), replacing files of the
// same name.
void CopyScripts(const std::string& destDir);

// Appends every line of "Sapi/MainSection.txt" beside the program to the
// end of `targetFile`, each ending with CR LF.
void AppendMainSection(const std::string& targetFile);

// The lines of a text: each ends at CR LF or at a lone LF. There is always
// at least one line, so an empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text);

#endif  // OMBREL_INSTALLER_TRANSFER_H_
