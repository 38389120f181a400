// The Win32 backend of the platform seam, called with wide-character
// strings: the code page cannot spell every user's folder names, UTF-16
// can. The installer's UTF-8 texts are converted at this edge (text.h) and
// nowhere else.
//
// Its files mirror those of platform/posix/ by concept. It has no names.cc:
// the system matches names whatever their case itself. Nor a run state: the
// one thing it keeps between calls, the file AddToFile writes to, stays in
// writes.cc.
//
// This header holds what the backend's files share among themselves: the
// error text, the retry while another program holds a file, the open that
// lets go of the file AddToFile keeps, and the handle that closes itself.
#ifndef OMBREL_PLATFORM_WIN32_WIN32_H_
#define OMBREL_PLATFORM_WIN32_WIN32_H_

#include <windows.h>

#include <algorithm>
#include <string>

namespace platform {

// The system's text for the last error, without its closing line break;
// "error N" where the system has no text for it.
std::string Reason();

// Another program (a virus scanner, an indexer, the screen reader) may hold
// a file for a moment without sharing it: a step that meets such a lock is
// tried again, waiting longer each time, for about two seconds before its
// failure counts. `attempt` gives false with the error as the last one.
constexpr DWORD kLockWaitMs = 2000;
constexpr DWORD kFirstPauseMs = 10;
constexpr DWORD kLongestPauseMs = 250;

inline bool Locked(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

template <typename Attempt>
bool Retried(const Attempt& attempt) {
  DWORD waited = 0, pause = kFirstPauseMs;
  for (;;) {
    if (attempt()) return true;
    DWORD error = GetLastError();
    if (!Locked(error) || waited >= kLockWaitMs) return false;
    Sleep(pause);
    waited += pause;
    pause = std::min(pause * 2, kLongestPauseMs);
    SetLastError(error);
  }
}

// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

// The file that AddToFile keeps open (writes.cc): closed, whether it is
// the one `path` names, and let go of where `path` names it.
void CloseAddedTo();
bool IsAddedTo(const std::wstring& path);
void LetGoOf(const std::string& path);

// CreateFileW, tried again while another program holds the file; the
// file AddToFile keeps open is let go of first, as no open could share it.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share,
            DWORD disposition);

// The call through which ReplaceWithNew swaps a new file in, ReplaceFileW
// unless set. A test seam: the backend's unit test sets it to give each
// answer the system documents; nothing else does.
using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement,
                                      LPCWSTR backup, DWORD flags,
                                      LPVOID exclude, LPVOID reserved);
ReplaceFileCall& ReplaceFileSeam();

// The attributes of what `path` names; false when there is none.
bool Attributes(const std::string& path, DWORD* attributes);

}  // namespace platform

#endif  // OMBREL_PLATFORM_WIN32_WIN32_H_
