// Text at the Win32 edge: the installer's UTF-8, the system's UTF-16 and
// its code page.
#ifndef OMBREL_PLATFORM_WIN32_TEXT_H_
#define OMBREL_PLATFORM_WIN32_TEXT_H_

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-16 for UTF-8. The three-byte form of a lone surrogate gives that
// surrogate back, so that any name the system gave comes back as it was;
// a byte that starts no character becomes U+FFFD.
std::wstring Wide(std::string_view utf8);

// UTF-8 for UTF-16; an unpaired surrogate keeps its three-byte form.
std::string Utf8(std::wstring_view utf16);

// The wide form of a path for the file functions: a long absolute path
// takes the "\\?\" form, in which they accept more than 260 characters.
std::wstring FilePath(std::string_view utf8);

// `text` in the system's code page, with "?" for each character it cannot
// spell (no look-alike stands in for one); false when there was such a
// character.
bool CodePage(std::wstring_view text, std::string* codePage);

// Text in the system's code page as UTF-16.
std::wstring FromCodePage(std::string_view codePage);

// The name of the run lock of the user whose SID, in its text form, is
// `userSid`: in the namespace that every session shares, so that one user's
// runs exclude each other across sessions, and the user's own, so that they
// never wait for another user's.
std::wstring RunLockName(std::wstring_view userSid);

}  // namespace platform::win32

#endif  // OMBREL_PLATFORM_WIN32_TEXT_H_
