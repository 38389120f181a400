// Writing files: copies, a new file swapped in whole and flushed, writes
// in place, the lines added to the install record, links and syncs.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/win32/text.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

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

}  // namespace

ReplaceFileCall& ReplaceFileSeam() {
  static ReplaceFileCall call = ReplaceFileW;
  return call;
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

void LetGoOf(const std::string& path) {
  if (IsAddedTo(win32::FilePath(path))) CloseAddedTo();
}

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

namespace {

// The names a swap gives the new file while it is made and the old one
// while the new one takes its name: beside the file, so that each move is
// a rename within one folder, and named after this process, so that no
// other run writes into them.
constexpr char kNewMark[] = ".ombrel-new";
constexpr char kOldMark[] = ".ombrel-old";

std::string SwapPathFor(const std::string& folder, const std::string& name,
                        const char* mark) {
  return folder + "." + name + "." + std::to_string(GetCurrentProcessId()) +
         mark;
}

// The replaced file goes to `backup` rather than away: where the new file
// then cannot take its name (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), the old
// one is under a name this backend knows, not one the system chose.
bool Replace(const std::wstring& target, const std::wstring& temp,
             const std::wstring& backup) {
  return Retried([&] {
    return ReplaceFileSeam()(target.c_str(), temp.c_str(), backup.c_str(),
                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                             nullptr) != 0;
  });
}

bool MoveIntoPlace(const std::wstring& from, const std::wstring& to) {
  return Retried([&] {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
}

bool Missing(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A file that a swap left beside `target`: its new file or the old one it
// put aside. Where `target` is missing the swap had begun, so the new file
// was whole and flushed, and the file left is the only copy: it takes that
// name. Where `target` is there, it goes. True where it took the name.
bool Settle(const std::wstring& left, const std::wstring& target) {
  if (Missing(target)) return MoveIntoPlace(left, target);
  SetFileAttributesW(left.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(left.c_str());
  return false;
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

// Settles each file that a swap in `folder` left: only one run works at a
// time, so each is left from a run that stopped. The new files first: a
// swap stopped between its two renames left the new file and the old one,
// and the new one is what it was to give.
void SettleSwapFiles(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileW(win32::FilePath(folder + ".*.ombrel-???").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> news, olds;
  do {
    std::string name = win32::Utf8(found.cFileName);
    for (auto [mark, left] : {std::pair{kNewMark, &news}, {kOldMark, &olds}}) {
      std::size_t size = std::char_traits<char>::length(mark);
      if (name.size() > size &&
          name.compare(name.size() - size, size, mark) == 0)
        left->push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::vector<std::string>* left : {&news, &olds})
    for (const std::string& name : *left) {
      // ".NAME.PID" and the mark; both marks are as long.
      std::size_t pid =
          name.rfind('.', name.size() - std::strlen(kNewMark) - 1);
      if (pid == std::string::npos || pid < 2) continue;
      Settle(win32::FilePath(folder + name),
             win32::FilePath(folder + name.substr(1, pid - 1)));
    }
}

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

bool CopyFileReplacing(const std::string& from, const std::string& to,
                       std::string* reason) {
  LetGoOf(from);
  LetGoOf(to);
  std::wstring source = win32::FilePath(from), target = win32::FilePath(to);
  // A copy over nothing is made as a new file; a copy over a file (the
  // user's, kept beside the record before) is flushed at once: NTFS puts a
  // file's size on disk in order, but its bytes only when flushed, and a
  // torn copy would read as the user's.
  bool over = false;
  if (Retried([&] {
        if (CopyFileW(source.c_str(), target.c_str(), TRUE)) return true;
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
        over = true;
        return CopyFileW(source.c_str(), target.c_str(), FALSE) != 0;
      }))
    return !over || SyncFile(to, reason);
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

Replaced ReplaceWithNew(const std::string& given,
                        const std::function<bool(const PutText& put)>& write,
                        std::string* reason) {
  // A swap stopped half-way may have left the file under another name.
  std::string givenFolder = given.substr(0, given.rfind('\\') + 1);
  SettleSwapFiles(givenFolder);
  std::string path = StoredPath(given), failure;
  std::size_t slash = path.rfind('\\') + 1;
  std::string folder = path.substr(0, slash), name = path.substr(slash);
  if (folder != givenFolder) SettleSwapFiles(folder);
  std::wstring target = win32::FilePath(path);
  if (HasSeveralNames(path)) return Replaced::kInPlace;
  // Held while the new file is made, so that no other writer changes it.
  Handle old{Open(target, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
  if (old.value == INVALID_HANDLE_VALUE) {
    *reason = Reason();
    return Replaced::kFailed;
  }
  std::wstring temp = win32::FilePath(SwapPathFor(folder, name, kNewMark));
  std::wstring backup = win32::FilePath(SwapPathFor(folder, name, kOldMark));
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
  if (!ok) {
    DeleteFileW(temp.c_str());
    if (!failure.empty()) *reason = failure;
    return Replaced::kFailed;
  }
  // The replaced file's attributes and security go to the new one.
  if (!Replace(target, temp, backup)) {
    DWORD error = GetLastError();
    failure = Reason();
    // The new file, on disk, could not take the name: it is moved there.
    // Otherwise it goes where the file is still there, and takes the name
    // where the failure left none, as the next run's sweep would.
    ok = ((error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) &&
          MoveIntoPlace(temp, target)) ||
         Settle(temp, target);
    if (!ok) *reason = failure;
  }
  Settle(backup, target);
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
  SettleSwapFiles(path.substr(0, path.rfind('\\') + 1));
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

// DeleteFileW takes a symbolic link itself away: the file it leads to is
// found first.
bool RemoveCopiedFile(const std::string& path, std::string* reason) {
  CloseAddedTo();
  return RemoveFile(StoredPath(path), reason);
}

}  // namespace platform
