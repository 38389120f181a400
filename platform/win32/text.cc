/*
 * Converts text between UTF-8, UTF-16 and the system's code page, and builds the wide paths and
 * lock name handed to Win32. Wide decodes one character at a time and writes it as one or two
 * UTF-16 units; Utf8 joins the pairs again on the way back. Malformed bytes are replaced rather
 * than reported, so only CodePage can tell its caller of a loss. No state is kept between calls.
 */
#include "platform/win32/text.h"

#include <windows.h>

#include "platform/characters.h"

namespace platform::win32 {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
// Past this length a path takes the "\\?\" form: CreateDirectoryW refuses
// even 248 characters in the plain one.
constexpr std::size_t kLongPath = 240;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u < 0xE000; }

// U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten, 0x200, give
// 0xDE00.
void PutUtf16(char32_t u, std::wstring* out) {
  if (u < 0x10000) {
    *out += static_cast<wchar_t>(u);
  } else {
    u -= 0x10000;
    *out += static_cast<wchar_t>(0xD800 + (u >> 10));
    *out += static_cast<wchar_t>(0xDC00 + (u & 0x3FF));
  }
}

// The character that starts at `*pos`, or U+FFFD for a byte that starts no
// well-formed sequence (which then takes that one byte).
char32_t NextCharacter(std::string_view text, std::size_t* pos) {
  unsigned char c = static_cast<unsigned char>(text[*pos]);
  // Zero marks a byte that cannot lead: a continuation byte, 0xC0 or 0xC1, which begin only
  // overlong forms, or one past 0xF4.
  int length = c < 0x80   ? 1
               : c < 0xC2 ? 0
               : c < 0xE0 ? 2
               : c < 0xF0 ? 3
               : c < 0xF5 ? 4
                          : 0;
  static const char32_t kFirstBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (length == 0 || *pos + length > text.size()) {
    ++*pos;
    return kReplacement;
  }
  char32_t u = c & kFirstBits[length];
  for (int i = 1; i < length; ++i) {
    unsigned char more = static_cast<unsigned char>(text[*pos + i]);
    if ((more & 0xC0) != 0x80) {
      // Only the lead byte is given up, so the byte that broke the sequence is read afresh as a
      // possible start.
      ++*pos;
      return kReplacement;
    }
    u = (u << 6) | (more & 0x3F);
  }
  // Refuses overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 a three-byte form must
  // reach. Surrogates pass on purpose, so that Utf8's output for a lone one can be read back.
  if (u < kSmallest[length] || u > 0x10FFFF) {
    ++*pos;
    return kReplacement;
  }
  *pos += length;
  return u;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();)
    PutUtf16(NextCharacter(utf8, &pos), &wide);
  return wide;
}

std::string Utf8(std::wstring_view utf16) {
  std::string utf8;
  utf8.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = static_cast<char16_t>(utf16[i]);
    if (IsHighSurrogate(u) && i + 1 < utf16.size() &&
        IsLowSurrogate(static_cast<char16_t>(utf16[i + 1]))) {
      u = 0x10000 + ((u - 0xD800) << 10) +
          (static_cast<char16_t>(utf16[++i]) - 0xDC00);
    }
    platform::AppendUtf8(u, &utf8);
  }
  return utf8;
}

std::wstring FilePath(std::string_view utf8) {
  std::wstring path = Wide(utf8);
  // This test must come before the network one, since a path already in the long form also begins
  // with two backslashes.
  if (path.size() < kLongPath || path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.size() > 2 && path[1] == L':' && path[2] == L'\\')
    return L"\\\\?\\" + path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

bool CodePage(std::wstring_view text, std::string* codePage) {
  codePage->clear();
  if (text.empty()) return true;
  UINT page = GetACP();
  // The UTF-8 code page spells everything, and takes no default character.
  BOOL usedDefault = FALSE;
  BOOL* askDefault = page == CP_UTF8 ? nullptr : &usedDefault;
  // WideCharToMultiByte fails for UTF-8 if given this flag.
  DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int size = static_cast<int>(text.size());
  // The first call only counts the bytes; with the length given, no closing NUL is counted or
  // written.
  int n = WideCharToMultiByte(page, flags, text.data(), size, nullptr, 0,
                              nullptr, askDefault);
  codePage->resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(page, flags, text.data(), size, codePage->data(), n,
                      nullptr, askDefault);
  return n > 0 && !usedDefault;
}

std::wstring FromCodePage(std::string_view codePage) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text returns early.
  if (codePage.empty()) return L"";
  int size = static_cast<int>(codePage.size());
  int n = MultiByteToWideChar(CP_ACP, 0, codePage.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, codePage.data(), size, text.data(), n);
  return text;
}

std::wstring RunLockName(std::wstring_view userSid) {
  return L"Global\\Ombrel-Setup-Run-" + std::wstring(userSid);
}

}  // namespace platform::win32
