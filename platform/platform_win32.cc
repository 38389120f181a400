// The Win32 services, called with wide-character strings: the code page
// cannot spell every user's folder names, UTF-16 can. The installer's UTF-8
// texts are converted here, at the edge, and nowhere else.

// sddl.h builds on what windows.h declares.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/text_edits.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

constexpr DWORD kProfileBuffer = 2048;
constexpr DWORD kVolumeLabel = 0x8;
constexpr DWORD kBlock = 64 * 1024;

// The system's text for the last error, without its closing line break.
std::string Reason() {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n ? win32::Utf8(std::wstring(text, n)) : "";
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

// A function of ADVAPI32 or SHELL32, which the programs do not import: the
// DLL is loaded from the system folder only, and stays loaded for the rest
// of the process. Null, with the error as the last one, where it cannot be.
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Another program (a virus scanner, an indexer, the screen reader) may hold
// a file for a moment without sharing it: a step that meets such a lock is
// tried again, waiting longer each time, for about two seconds before its
// failure counts. `attempt` gives false with the error as the last one.
constexpr DWORD kLockWaitMs = 2000;
constexpr DWORD kFirstPauseMs = 10;
constexpr DWORD kLongestPauseMs = 250;

bool Locked(DWORD error) {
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

// The file that AddToFile wrote to last, kept open for its next lines and
// for its sync: the install record takes its facts a batch at a time, each
// batch synced, where an open for each write and each sync would cost two
// opens a batch. While it is open no other writer gets the file, so each
// write lands at its end. A step of this backend that would meet the open
// handle (an open of that file, a copy, a removal) closes it first.
struct AddedTo {
  std::wstring path;
  HANDLE file = INVALID_HANDLE_VALUE;
};

AddedTo& LastAddedTo() {
  static AddedTo last;
  return last;
}

void CloseAddedTo() {
  AddedTo& last = LastAddedTo();
  if (last.file != INVALID_HANDLE_VALUE) CloseHandle(last.file);
  last = {};
}

// Whether the kept file is the one `path` names, spelled alike but for
// case.
bool IsAddedTo(const std::wstring& path) {
  const AddedTo& last = LastAddedTo();
  return last.file != INVALID_HANDLE_VALUE &&
         CompareStringOrdinal(
             last.path.data(), static_cast<int>(last.path.size()), path.data(),
             static_cast<int>(path.size()), TRUE) == CSTR_EQUAL;
}

// CreateFileW, tried again while another program holds the file; the
// file AddToFile keeps open is let go of first, as no open could share it.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share,
            DWORD disposition) {
  if (IsAddedTo(path)) CloseAddedTo();
  HANDLE file = INVALID_HANDLE_VALUE;
  Retried([&] {
    file = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  return file;
}

bool Replace(const std::wstring& target, const std::wstring& temp) {
  return Retried([&] {
    return ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  });
}

bool Delete(const std::wstring& path) {
  return Retried([&] { return DeleteFileW(path.c_str()) != 0; });
}

// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

void LetGoOf(const std::string& path) {
  if (IsAddedTo(win32::FilePath(path))) CloseAddedTo();
}

bool Attributes(const std::string& path, DWORD* attributes) {
  *attributes = GetFileAttributesW(win32::FilePath(path).c_str());
  return *attributes != INVALID_FILE_ATTRIBUTES;
}

bool PutAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD size =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kBlock));
    if (!WriteFile(file, bytes.data(), size, &n, nullptr)) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

// The names in `folder` of the entries with none of the attributes `skip`;
// false with the reason when the folder cannot be listed.
bool ListFolder(const std::string& folder, DWORD skip,
                std::vector<std::string>* names, std::string* reason) {
  names->clear();
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileW(win32::FilePath(folder + "*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder that holds nothing at all, not even "." (a drive's root).
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    *reason = Reason();
    return false;
  }
  do {
    if (!(found.dwFileAttributes & skip))
      names->push_back(win32::Utf8(found.cFileName));
  } while (FindNextFileW(search, &found));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  if (!complete) *reason = Reason();
  FindClose(search);
  return complete;
}

// The temporary file through which `name` in `folder` is replaced: beside
// it, so that the swap is a rename within one folder, and named after this
// process, so that no other run can write into it.
std::string TempPathFor(const std::string& folder, const std::string& name) {
  return folder + "." + name + "." + std::to_string(GetCurrentProcessId()) +
         ".ombrel-new";
}

// The path of the file that `path` names, as the file system keeps it: a
// symbolic link's target, and each name spelled as stored, so that a
// write through a temporary file and a swap replaces that file, not the
// link, and keeps its name. The path itself when that cannot be had.
std::string StoredPath(const std::string& path) {
  Handle file{
      CreateFileW(win32::FilePath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) return path;
  std::wstring stored(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(file.value, stored.data(),
                                        static_cast<DWORD>(stored.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return path;
    if (n < stored.size()) {
      stored.resize(n);
      break;
    }
    stored.resize(n + 1);
  }
  if (stored.rfind(L"\\\\?\\UNC\\", 0) == 0)
    stored = L"\\\\" + stored.substr(8);
  else if (stored.rfind(L"\\\\?\\", 0) == 0)
    stored = stored.substr(4);
  return win32::Utf8(stored);
}

// A file with more names than one is written in place, so that every name
// still shows the same file.
bool HasSeveralNames(const std::string& path) {
  Handle file{
      CreateFileW(win32::FilePath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  BY_HANDLE_FILE_INFORMATION info;
  return file.value != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandle(file.value, &info) &&
         info.nNumberOfLinks > 1;
}

// What a killed run left: only one run works at a time, so every such file
// beside `name` is an orphan.
void RemoveStaleTempFiles(const std::string& folder, const std::string& name) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(
      win32::FilePath(folder + "." + name + ".*.ombrel-new").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring stale = win32::FilePath(folder + win32::Utf8(found.cFileName));
    SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(stale.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

char PathSeparator() { return '\\'; }

// Looked up rather than imported: a Windows without it (Windows 7 lacking
// update KB2533623) would refuse to start the program at all, where the
// program can say why it stops.
bool RestrictDllSearch(std::string* reason) {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  auto setDirectories =
      reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (!setDirectories) {
    *reason =
        "this Windows lacks SetDefaultDllDirectories (on Windows 7, the "
        "update KB2533623 brings it)";
    return false;
  }
  if (setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
  *reason = Reason();
  return false;
}

// A path longer than the first buffer would come back cut, so the buffer
// grows until the whole path fits.
std::string ModuleFileName() {
  std::wstring path(500, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                 static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return win32::Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string FolderPath(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  auto getFolderPath = SystemFunction<decltype(&SHGetFolderPathW)>(
      L"shell32.dll", "SHGetFolderPathW");
  if (!getFolderPath ||
      getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
    return "";
  return win32::Utf8(path);
}

bool FileExists(const std::string& path) {
  DWORD attributes;
  return Attributes(path, &attributes) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  DWORD attributes;
  return Attributes(path, &attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSize(const std::string& path, unsigned long long* size,
              std::string* reason) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win32::FilePath(path).c_str(),
                            GetFileExInfoStandard, &data)) {
    *reason = Reason();
    return false;
  }
  *size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
          data.nFileSizeLow;
  return true;
}

bool CanReadFile(const std::string& path, std::string* reason) {
  Handle file{Open(win32::FilePath(path), GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   OPEN_EXISTING)};
  if (file.value != INVALID_HANDLE_VALUE) return true;
  *reason = Reason();
  return false;
}

bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason) {
  LetGoOf(from);
  LetGoOf(to);
  std::wstring source = win32::FilePath(from), target = win32::FilePath(to);
  if (Retried([&] {
        return CopyFileW(source.c_str(), target.c_str(), FALSE) != 0;
      }))
    return true;
  *reason = Reason();
  return false;
}

bool CreateEmptyFile(const std::string& path, std::string* reason) {
  Handle file{CreateFileW(win32::FilePath(path).c_str(), GENERIC_WRITE, 0,
                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value != INVALID_HANDLE_VALUE) return true;
  *reason = Reason();
  return false;
}

bool CreateFolder(const std::string& path, std::string* reason) {
  if (CreateDirectoryW(win32::FilePath(path).c_str(), nullptr)) return true;
  *reason = Reason();
  return false;
}

bool OrdinaryFiles(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 kVolumeLabel;
  bool complete = ListFolder(folder, kNotOrdinary, names, reason);
  // NTFS lists names in this order already; other file systems do not.
  std::sort(names->begin(), names->end(), NameBefore);
  return complete;
}

// Shared for reading only: a file that another run holds open for writing
// is not opened, and while this one holds it no other writer gets it.
std::FILE* OpenForWriting(const std::string& path) {
  LetGoOf(path);
  HANDLE file =
      CreateFileW(win32::FilePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (!stream) _close(fd);
  return stream;
}

std::string TempFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  return n == 0 || n > MAX_PATH ? "" : win32::Utf8(std::wstring(folder, n));
}

bool ReadWhole(const std::string& path, std::string* bytes,
               std::string* reason) {
  Handle file{Open(win32::FilePath(path), GENERIC_READ, FILE_SHARE_READ,
                   OPEN_EXISTING)};
  LARGE_INTEGER size;
  if (file.value == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.value, &size)) {
    *reason = Reason();
    return false;
  }
  bytes->clear();
  bytes->reserve(static_cast<std::size_t>(size.QuadPart));
  std::string block(kBlock, '\0');
  for (DWORD n = 1; n > 0;) {
    if (!ReadFile(file.value, block.data(), kBlock, &n, nullptr)) {
      *reason = Reason();
      return false;
    }
    bytes->append(block.data(), n);
  }
  return true;
}

bool ReadBlocks(const std::string& path,
                const std::function<bool(std::string_view)>& take,
                std::string* reason) {
  Handle file{Open(win32::FilePath(path), GENERIC_READ, FILE_SHARE_READ,
                   OPEN_EXISTING)};
  if (file.value == INVALID_HANDLE_VALUE) {
    *reason = Reason();
    return false;
  }
  std::string block(kBlock, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.value, block.data(), kBlock, &n, nullptr)) {
      *reason = Reason();
      return false;
    }
    if (n == 0 || !take(std::string_view(block.data(), n))) return true;
  }
}

namespace {

// The SID of the user this process runs as, in its text form.
bool UserSid(std::wstring* sid, std::string* reason) {
  auto openToken = SystemFunction<decltype(&OpenProcessToken)>(
      L"advapi32.dll", "OpenProcessToken");
  auto tokenInformation = SystemFunction<decltype(&GetTokenInformation)>(
      L"advapi32.dll", "GetTokenInformation");
  auto sidText = SystemFunction<decltype(&ConvertSidToStringSidW)>(
      L"advapi32.dll", "ConvertSidToStringSidW");
  HANDLE token;
  if (!openToken || !tokenInformation || !sidText ||
      !openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    *reason = Reason();
    return false;
  }
  Handle closer{token};
  DWORD size = 0;
  tokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  wchar_t* text = nullptr;
  if (size == 0 ||
      !tokenInformation(token, TokenUser, user.data(), size, &size) ||
      !sidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    *reason = Reason();
    return false;
  }
  *sid = text;
  LocalFree(text);
  return true;
}

}  // namespace

// A mutex in the Global namespace, named after the user: one user's runs
// exclude each other in every session on this machine, whatever folder each
// was started from. Creating a mutex there needs no privilege.
bool LockRunForUser(std::string* reason) {
  std::wstring sid;
  if (!UserSid(&sid, reason)) return false;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, win32::RunLockName(sid).c_str());
  if (!mutex) {
    *reason = Reason();
    return false;
  }
  // An abandoned lock belonged to a run that was killed: it is ours now.
  DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
  *reason = Reason();
  CloseHandle(mutex);
  return false;
}

namespace {

// The puts that `write` makes into `file`, with the reason of the first
// that failed in `failure`.
bool PutInto(HANDLE file, const std::function<bool(const PutText& put)>& write,
             std::string* failure) {
  return write([file, failure](std::string_view text) {
    if (PutAll(file, text)) return true;
    if (failure->empty()) *failure = Reason();
    return false;
  });
}

}  // namespace

Replaced ReplaceWithNew(const std::string& given,
                        const std::function<bool(const PutText& put)>& write,
                        std::string* reason) {
  std::string path = StoredPath(given), failure;
  std::wstring target = win32::FilePath(path);
  if (HasSeveralNames(path)) return Replaced::kInPlace;
  // Held while the new file is made, so that no other writer changes it.
  Handle old{Open(target, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (old.value == INVALID_HANDLE_VALUE) {
    *reason = Reason();
    return Replaced::kFailed;
  }
  std::size_t slash = path.rfind('\\') + 1;
  std::string folder = path.substr(0, slash), name = path.substr(slash);
  RemoveStaleTempFiles(folder, name);
  std::wstring temp = win32::FilePath(TempPathFor(folder, name));
  bool ok;
  {
    Handle out{CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (out.value == INVALID_HANDLE_VALUE) {
      // A folder that refuses new files may still hold a file that may be
      // written, as the profile functions write it: in place.
      if (GetLastError() == ERROR_ACCESS_DENIED) return Replaced::kInPlace;
      *reason = Reason();
      return Replaced::kFailed;
    }
    ok = PutInto(out.value, write, &failure);
    if (ok && !FlushFileBuffers(out.value)) {
      ok = false;
      failure = Reason();
    }
  }
  CloseHandle(old.value);
  old.value = INVALID_HANDLE_VALUE;
  // The replaced file's attributes and security go to the new one.
  if (ok && !Replace(target, temp)) {
    ok = false;
    failure = Reason();
  }
  if (!ok) DeleteFileW(temp.c_str());
  if (!ok && !failure.empty()) *reason = failure;
  return ok ? Replaced::kDone : Replaced::kFailed;
}

bool AppendInPlace(const std::string& path,
                   const std::function<bool(const PutText& put)>& write,
                   std::string* reason) {
  Handle file{Open(win32::FilePath(StoredPath(path)),
                   GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                   OPEN_EXISTING)};
  LARGE_INTEGER size, start{};
  if (file.value == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.value, &size) ||
      !SetFilePointerEx(file.value, start, nullptr, FILE_END)) {
    *reason = Reason();
    return false;
  }
  std::string failure;
  bool ok = PutInto(file.value, write, &failure);
  if (ok && !FlushFileBuffers(file.value)) {
    ok = false;
    failure = Reason();
  }
  if (!ok) {
    SetFilePointerEx(file.value, size, nullptr, FILE_BEGIN);
    SetEndOfFile(file.value);
    if (!failure.empty()) *reason = failure;
  }
  return ok;
}

// As the profile functions write a file whose folder refuses a new one.
bool RewriteInPlace(const std::string& path, std::string_view bytes,
                    std::string* reason) {
  Handle file{
      Open(win32::FilePath(StoredPath(path)), GENERIC_WRITE, 0, OPEN_EXISTING)};
  if (file.value != INVALID_HANDLE_VALUE && PutAll(file.value, bytes) &&
      SetEndOfFile(file.value) && FlushFileBuffers(file.value))
    return true;
  *reason = Reason();
  return false;
}

void RemoveLeftovers(const std::string& path) {
  std::size_t slash = path.rfind('\\') + 1;
  RemoveStaleTempFiles(path.substr(0, slash), path.substr(slash));
}

bool AddToFile(const std::string& path, std::string_view text,
               std::string* reason) {
  std::wstring wide = win32::FilePath(path);
  if (!IsAddedTo(wide)) {
    CloseAddedTo();
    HANDLE file = Open(wide, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    LARGE_INTEGER end{};
    if (file == INVALID_HANDLE_VALUE ||
        !SetFilePointerEx(file, end, nullptr, FILE_END)) {
      *reason = Reason();
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      return false;
    }
    LastAddedTo() = {wide, file};
  }
  if (PutAll(LastAddedTo().file, text)) return true;
  *reason = Reason();
  CloseAddedTo();
  return false;
}

bool LinkFile(const std::string& existing, const std::string& link,
              std::string* reason) {
  LetGoOf(existing);
  if (CreateHardLinkW(win32::FilePath(link).c_str(),
                      win32::FilePath(existing).c_str(), nullptr))
    return true;
  *reason = Reason();
  return false;
}

// Only a handle that may write can flush: a read-only file, such as the
// copy kept of a read-only script, loses that attribute while it is flushed.
bool SyncFile(const std::string& path, std::string* reason) {
  std::wstring wide = win32::FilePath(path);
  if (IsAddedTo(wide)) {
    if (FlushFileBuffers(LastAddedTo().file)) return true;
    *reason = Reason();
    return false;
  }
  DWORD attributes = GetFileAttributesW(wide.c_str());
  bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly && !SetFileAttributesW(wide.c_str(),
                                      attributes & ~FILE_ATTRIBUTE_READONLY)) {
    *reason = Reason();
    return false;
  }
  bool ok;
  {
    Handle file{CreateFileW(wide.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    ok = file.value != INVALID_HANDLE_VALUE && FlushFileBuffers(file.value);
    if (!ok) *reason = Reason();
  }
  if (readOnly && !SetFileAttributesW(wide.c_str(), attributes) && ok) {
    *reason = Reason();
    ok = false;
  }
  return ok;
}

bool SyncFolder(const std::string&, std::string*) { return true; }

bool IsPlainFolder(const std::string& path) {
  DWORD attributes;
  return Attributes(path, &attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool FolderEntries(const std::string& folder, std::vector<std::string>* names,
                   std::string* reason) {
  return ListFolder(folder, FILE_ATTRIBUTE_DIRECTORY, names, reason);
}

bool EntryNames(const std::string& folder, std::vector<std::string>* names,
                std::string* reason) {
  return ListFolder(folder, 0, names, reason);
}

// A copy of a read-only file is read-only too; the installer's own copies
// go all the same.
bool RemoveFile(const std::string& path, std::string* reason) {
  CloseAddedTo();
  std::wstring file = win32::FilePath(path);
  if (Delete(file)) return true;
  *reason = Reason();
  DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) &&
         SetFileAttributesW(file.c_str(),
                            attributes & ~FILE_ATTRIBUTE_READONLY) &&
         Delete(file);
}

// DeleteFileW takes a symbolic link itself away: the file it leads to is
// found first.
bool RemoveCopiedFile(const std::string& path, std::string* reason) {
  CloseAddedTo();
  return RemoveFile(StoredPath(path), reason);
}

namespace {

// A path as Windows compares it: whole, and each name in its long form.
std::wstring ComparedPath(const std::string& path) {
  std::wstring given = win32::FilePath(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()),
                               full.data(), nullptr);
    if (n == 0) return given;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  std::wstring longer(full.size() + MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetLongPathNameW(full.c_str(), longer.data(),
                               static_cast<DWORD>(longer.size()));
    if (n == 0) return full;
    if (n < longer.size()) {
      longer.resize(n);
      return longer;
    }
    longer.resize(n + 1);
  }
}

}  // namespace

bool IsRunningProgram(const std::string& path) {
  std::wstring given = ComparedPath(path),
               running = ComparedPath(ModuleFileName());
  return CompareStringOrdinal(given.data(), static_cast<int>(given.size()),
                              running.data(), static_cast<int>(running.size()),
                              TRUE) == CSTR_EQUAL;
}

bool RemoveFolder(const std::string& path, std::string* reason) {
  CloseAddedTo();
  if (RemoveDirectoryW(win32::FilePath(path).c_str())) return true;
  *reason = Reason();
  return false;
}

std::string ProgramFileName(const std::string& stem) { return stem + ".exe"; }

namespace {

const wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ombrel";

// The registry functions give their error as their result.
bool RegistryDone(LSTATUS status, std::string* reason) {
  if (status == ERROR_SUCCESS) return true;
  SetLastError(static_cast<DWORD>(status));
  *reason = Reason();
  return false;
}

}  // namespace

bool RegisterUninstaller(const UninstallEntry& entry, std::string* reason) {
  auto createKey = SystemFunction<decltype(&RegCreateKeyExW)>(
      L"advapi32.dll", "RegCreateKeyExW");
  auto setValue = SystemFunction<decltype(&RegSetValueExW)>(L"advapi32.dll",
                                                            "RegSetValueExW");
  auto closeKey =
      SystemFunction<decltype(&RegCloseKey)>(L"advapi32.dll", "RegCloseKey");
  if (!createKey || !setValue || !closeKey) {
    *reason = Reason();
    return false;
  }
  HKEY key;
  if (!RegistryDone(createKey(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
                    reason))
    return false;
  const std::pair<const wchar_t*, const std::string*> texts[] = {
      {L"DisplayName", &entry.displayName},
      {L"DisplayVersion", &entry.displayVersion},
      {L"Publisher", &entry.publisher},
      {L"DisplayIcon", &entry.displayIcon},
      {L"InstallDate", &entry.installDate},
      {L"UninstallString", &entry.uninstallString},
      {L"QuietUninstallString", &entry.quietUninstallString},
      {L"InstallLocation", &entry.installLocation}};
  bool ok = true;
  for (const auto& [name, value] : texts) {
    std::wstring wide = win32::Wide(*value);
    ok = ok &&
         RegistryDone(
             setValue(key, name, 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(wide.c_str()),
                      static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
             reason);
  }
  const std::pair<const wchar_t*, DWORD> numbers[] = {
      {L"EstimatedSize", entry.estimatedSizeKb},
      {L"NoModify", 1},
      {L"NoRepair", 1}};
  for (const auto& [name, value] : numbers)
    ok = ok && RegistryDone(setValue(key, name, 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&value),
                                     sizeof value),
                            reason);
  closeKey(key);
  return ok;
}

// The key goes whole, with every value in it.
bool UnregisterUninstaller(const std::string&, std::string* reason) {
  auto deleteKey = SystemFunction<decltype(&RegDeleteKeyW)>(L"advapi32.dll",
                                                            "RegDeleteKeyW");
  if (!deleteKey) {
    *reason = Reason();
    return false;
  }
  LSTATUS status = deleteKey(HKEY_CURRENT_USER, kUninstallKey);
  return status == ERROR_FILE_NOT_FOUND || RegistryDone(status, reason);
}

namespace {

// How the uninstaller asks its copy in the temporary folder to remove it:
// its process id, the folder and the files, separated by "|", which no
// Windows path holds.
const wchar_t kRemoveAfter[] = L"OMBREL_REMOVE_AFTER";

}  // namespace

bool RemoveOwnCopy(const std::vector<std::string>& files,
                   const std::string& folder, std::string* reason) {
  wchar_t tempFolder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, tempFolder);
  if (n == 0 || n > MAX_PATH) {
    *reason = Reason();
    return false;
  }
  std::wstring helper = std::wstring(tempFolder, n) + L"ombrel-uninstall-" +
                        std::to_wstring(GetCurrentProcessId()) + L".exe";
  std::wstring request =
      std::to_wstring(GetCurrentProcessId()) + L"|" + win32::Wide(folder);
  for (const std::string& file : files) request += L"|" + win32::Wide(file);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + helper + L"\"";
  if (!CopyFileW(win32::FilePath(ModuleFileName()).c_str(), helper.c_str(),
                 FALSE) ||
      !SetEnvironmentVariableW(kRemoveAfter, request.c_str()) ||
      !CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr,
                      FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    *reason = Reason();
    SetEnvironmentVariableW(kRemoveAfter, nullptr);
    return false;
  }
  SetEnvironmentVariableW(kRemoveAfter, nullptr);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool FinishRemovingOwnCopy() {
  wchar_t request[8 * MAX_PATH];
  DWORD n = GetEnvironmentVariableW(kRemoveAfter, request, 8 * MAX_PATH);
  if (n == 0 || n >= 8 * MAX_PATH) return false;
  std::vector<std::wstring> fields;
  std::wstring text(request, n);
  for (std::size_t pos = 0;;) {
    std::size_t bar = text.find(L'|', pos);
    fields.push_back(text.substr(pos, bar - pos));
    if (bar == std::wstring::npos) break;
    pos = bar + 1;
  }
  if (fields.size() < 3) return true;
  DWORD pid = static_cast<DWORD>(std::wcstoul(fields[0].c_str(), nullptr, 10));
  if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
    WaitForSingleObject(parent, 60 * 1000);
    CloseHandle(parent);
  }
  // Only the uninstaller's own copy and its log are ever removed here.
  auto endsWith = [](const std::wstring& path, const wchar_t* name) {
    std::size_t size = std::wcslen(name);
    return path.size() > size &&
           _wcsicmp(path.c_str() + path.size() - size, name) == 0;
  };
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const std::wstring& file = fields[i];
    if (!endsWith(file, L"\\ombrel-uninstall.exe") &&
        !endsWith(file, L"\\Log.txt"))
      continue;
    for (int tries = 0; tries < 100 && !DeleteFileW(file.c_str()) &&
                        GetLastError() != ERROR_FILE_NOT_FOUND;
         ++tries)
      Sleep(100);
  }
  RemoveDirectoryW(fields[1].c_str());
  return true;
}

bool CodePageText(std::string_view text, std::string* codePage) {
  return win32::CodePage(win32::Wide(text), codePage);
}

std::string TextFromCodePage(std::string_view codePage) {
  return win32::Utf8(win32::FromCodePage(codePage));
}

std::string ProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  wchar_t value[kProfileBuffer];
  DWORD n = GetPrivateProfileStringW(win32::Wide(section).c_str(),
                                     win32::Wide(key).c_str(),
                                     win32::Wide(fallback).c_str(), value,
                                     kProfileBuffer, win32::Wide(file).c_str());
  return win32::Utf8(std::wstring(value, n));
}

namespace {

bool IsProfileBlank(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x1a;
}

std::wstring TrimmedProfileText(std::wstring_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
  return std::wstring(text);
}

// A value as GetPrivateProfileString hands it out: a pair of quotes around
// it taken off, then cut to what its buffer holds.
std::wstring ValueAsRead(std::wstring value) {
  if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') &&
      value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value.substr(0, kProfileBuffer - 1);
}

}  // namespace

// GetPrivateProfileSection gives the section's lines one after another,
// each "name=value" and ending with a NUL, the list ending with one more; a
// buffer too small comes back two characters short of its size. Whatever
// it leaves of blanks and comments, they are taken off here as the
// key-by-key read passes over them; the blanks around the section's name,
// which that read takes off, GetPrivateProfileSection would keep.
std::vector<ProfileEntry> ProfileSection(const std::string& file,
                                         const std::string& section) {
  std::wstring wideSection = TrimmedProfileText(win32::Wide(section)),
               wideFile = win32::Wide(file);
  std::wstring lines(16 * 1024, L'\0');
  DWORD n;
  for (;;) {
    DWORD size = static_cast<DWORD>(lines.size());
    n = GetPrivateProfileSectionW(wideSection.c_str(), lines.data(), size,
                                  wideFile.c_str());
    if (n + 2 < size) break;
    lines.resize(lines.size() * 4);
  }
  std::vector<ProfileEntry> entries;
  for (std::size_t pos = 0; pos < n;) {
    std::size_t end = lines.find(L'\0', pos);
    if (end == std::wstring::npos || end > n) end = n;
    std::wstring_view line(lines.data() + pos, end - pos);
    pos = end + 1;
    std::size_t eq = line.find(L'=');
    std::wstring name = TrimmedProfileText(line.substr(0, eq));
    if (name.empty() && eq == std::wstring_view::npos) continue;
    if (!name.empty() && name[0] == L';') continue;
    entries.push_back({win32::Utf8(name), {}});
    if (eq != std::wstring_view::npos)
      entries.back().value =
          win32::Utf8(ValueAsRead(TrimmedProfileText(line.substr(eq + 1))));
  }
  return entries;
}

namespace {

// The profile functions give names one after another, each ending with a
// NUL, the list ending with one more; a buffer too small for the list
// comes back two characters short of its size, and then grows. The names
// take no more characters than the file holds bytes, so a buffer of that
// size, up to a limit, needs one call: each call reads the whole file.
std::vector<std::string> ProfileNames(const wchar_t* section,
                                      const std::string& file) {
  constexpr unsigned long long kFirst = 4096, kLargest = 1 << 20;
  unsigned long long bytes = 0;
  std::string unknown;
  if (!FileSize(file, &bytes, &unknown)) bytes = kFirst;
  std::wstring names(
      static_cast<std::size_t>(std::min(std::max(bytes + 2, kFirst), kLargest)),
      L'\0');
  DWORD n;
  for (;;) {
    DWORD size = static_cast<DWORD>(names.size());
    n = section ? GetPrivateProfileStringW(section, nullptr, L"", names.data(),
                                           size, win32::Wide(file).c_str())
                : GetPrivateProfileSectionNamesW(names.data(), size,
                                                 win32::Wide(file).c_str());
    if (n + 2 < size) break;
    names.resize(names.size() * 2);
  }
  std::vector<std::string> list;
  for (std::size_t pos = 0; pos < n;) {
    std::size_t end = names.find(L'\0', pos);
    if (end == std::wstring::npos || end > n) end = n;
    if (end > pos) list.push_back(win32::Utf8(names.substr(pos, end - pos)));
    pos = end + 1;
  }
  return list;
}

}  // namespace

std::vector<std::string> ProfileKeys(const std::string& file,
                                     const std::string& section) {
  return ProfileNames(win32::Wide(section).c_str(), file);
}

std::vector<std::string> ProfileSections(const std::string& file) {
  return ProfileNames(nullptr, file);
}

bool DeleteProfileKey(const std::string& file, const std::string& section,
                      const std::string& key) {
  std::wstring wideSection = win32::Wide(section), wideKey = win32::Wide(key),
               wideFile = win32::Wide(file);
  return Retried([&] {
    return WritePrivateProfileStringW(wideSection.c_str(),
                                      key.empty() ? nullptr : wideKey.c_str(),
                                      nullptr, wideFile.c_str()) != 0;
  });
}

bool SetProfileString(const std::string& file, const std::string& section,
                      const std::string& key, const std::string& value) {
  std::wstring wideSection = win32::Wide(section), wideKey = win32::Wide(key),
               wideValue = win32::Wide(value), wideFile = win32::Wide(file);
  return Retried([&] {
    return WritePrivateProfileStringW(wideSection.c_str(), wideKey.c_str(),
                                      wideValue.c_str(), wideFile.c_str()) != 0;
  });
}

// The profile functions write the file themselves: the keys go in by
// themselves, then the text.
bool SetKeysAndAppend(const std::string& path, const std::string& section,
                      const KeyValues& keys, const KeyValues&,
                      const Ready& ready,
                      const std::function<bool(const PutText& put)>& produce,
                      bool* addedBreak, bool* afterSet, bool* keysSet,
                      std::string* reason) {
  return SetKeysThenAppend(path, section, keys, ready, produce, addedBreak,
                           afterSet, keysSet, reason);
}

std::size_t SetProfileStrings(const std::string& file,
                              const std::string& section,
                              const KeyValues& keys) {
  std::size_t written = 0;
  while (written < keys.size() &&
         SetProfileString(file, section, keys[written].first,
                          keys[written].second))
    ++written;
  return written;
}

}  // namespace platform
