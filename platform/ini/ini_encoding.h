// The encodings a settings file can have: the code page, or UTF-16 little
// endian marked by FF FE at its start, the one mark the Windows profile
// functions know. A UTF-8 mark or a big-endian one is text in the code page
// to them, the first line's first bytes. The INI engine works on a Unicode
// file's text as UTF-8, so that every character survives a rewrite, and
// names and values cross between the caller's code page (1252, Western) and
// the file's text.
#ifndef OMBREL_PLATFORM_INI_INI_ENCODING_H_
#define OMBREL_PLATFORM_INI_INI_ENCODING_H_

#include <string>
#include <string_view>

namespace ini {

enum class Encoding { kCodePage, kUtf16Le };

struct FileText {
  Encoding encoding = Encoding::kCodePage;
  // The file's bytes for the code page, else its text as UTF-8, without
  // the mark.
  std::string text;
  // The last byte of a UTF-16 file of odd length, which is no character
  // but stays at the file's end, as the Windows functions keep it.
  std::string oddByte;
};

FileText Decode(std::string bytes);

// The bytes of `file`: its mark, then its text in its own encoding, then
// its odd byte.
std::string Encode(const FileText& file);

// A name or value of the caller's, as the file's text holds it.
std::string ToFileText(Encoding encoding, std::string_view codePage);

// A value of the file's, as the caller receives it; a character that code
// page 1252 cannot show becomes "?". Windows first tries its table of
// look-alikes ("best fit": capital omega becomes "O"), a table of the
// platform's that this engine does not carry: such a value reads here with
// "?" where Windows shows the look-alike.
std::string FromFileText(Encoding encoding, std::string_view text);

}  // namespace ini

#endif  // OMBREL_PLATFORM_INI_INI_ENCODING_H_
