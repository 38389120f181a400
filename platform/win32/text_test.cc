// The conversions at the Win32 edge, the names and sharing of what the runs
// hold, and a replace through each answer of ReplaceFileW, run under Windows
// (or Wine) with code page 1252. A plain program: the test framework is not
// cross-built.
#include "platform/win32/text.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/settings_layout.h"
#include "platform/files.h"
#include "platform/win32/win32.h"

namespace {

int passed = 0, failed = 0;

void Expect(bool ok, const char* what) {
  ++(ok ? passed : failed);
  if (!ok) std::printf("FAIL: %s\n", what);
}

void RoundTrips() {
  const std::wstring texts[] = {L"", L"C:\\Users\\Jos\u00e9",
                                L"C:\\users\\\u041f\u0451\u0442\u0440",
                                L"\u4e0b\u8f7d", L"\U0001F600.jss"};
  for (const std::wstring& text : texts)
    Expect(platform::win32::Wide(platform::win32::Utf8(text)) == text,
           "UTF-16 to UTF-8 and back");
  Expect(platform::win32::Utf8(L"\u041f\u0451") == "\xd0\x9f\xd1\x91",
         "Cyrillic in UTF-8");
  Expect(platform::win32::Utf8(L"\U0001F600") == "\xf0\x9f\x98\x80",
         "a surrogate pair is one character");
}

// A name the system gives may hold half a surrogate pair; it must come back
// as it was, or the file could not be found again.
void UnpairedHalves() {
  const std::wstring names[] = {std::wstring(1, wchar_t(0xD800)),
                                std::wstring(L"a") + wchar_t(0xDC00) + L"b",
                                std::wstring(1, wchar_t(0xDBFF)) + L"x"};
  for (const std::wstring& name : names)
    Expect(platform::win32::Wide(platform::win32::Utf8(name)) == name,
           "an unpaired surrogate comes back");
  Expect(
      platform::win32::Utf8(std::wstring(1, wchar_t(0xD800))) == "\xed\xa0\x80",
      "an unpaired surrogate keeps its three bytes");
  Expect(platform::win32::Wide("a\xff"
                               "b") == L"a\ufffdb",
         "a byte that starts no character is U+FFFD");
  Expect(platform::win32::Wide("\xc3") == L"\ufffd",
         "a cut character is U+FFFD");
  Expect(platform::win32::Wide("\xc0\xaf") == L"\ufffd\ufffd",
         "an overlong form is no character");
}

void CodePage() {
  Expect(GetACP() == 1252, "the tests run with code page 1252");
  std::string text;
  Expect(platform::win32::CodePage(L"Jos\u00e9 \u20ac", &text) &&
             text == "Jos\xe9 \x80",
         "code page 1252 spells e acute and the euro sign");
  Expect(!platform::win32::CodePage(L"\u041f\u0451\u0442\u0440", &text) &&
             text == "????",
         "Cyrillic is outside code page 1252");
  // No look-alike may stand in: the path would name another folder.
  Expect(!platform::win32::CodePage(L"\u0391", &text) && text == "?",
         "capital alpha has no place, not even as A");
  Expect(platform::win32::FromCodePage("Jos\xe9 \x80") == L"Jos\u00e9 \u20ac",
         "from code page 1252");
}

void LongPaths() {
  std::string deep(300, 'a');
  Expect(platform::win32::FilePath("C:\\short") == L"C:\\short",
         "a short path as it is");
  Expect(platform::win32::FilePath("C:\\" + deep) ==
             L"\\\\?\\C:\\" + std::wstring(300, L'a'),
         "a long path in the \\\\?\\ form");
  Expect(platform::win32::FilePath("\\\\server\\share\\" + deep) ==
             L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a'),
         "a long network path in the \\\\?\\UNC form");
}

void DriveRoot() {
  Expect(SettingsRoot("H:\\", 17) ==
             "H:\\Freedom Scientific\\JAWS\\17.0\\SETTINGS\\",
         "a base at a drive's root gives one separator");
  Expect(SettingsRoot("C:\\Users\\a\\AppData\\Roaming", 9) ==
             "C:\\Users\\a\\AppData\\Roaming\\Freedom "
             "Scientific\\JAWS\\9.0\\SETTINGS\\",
         "a base without a final separator");
}

// One lock for every session of a user, and another user's name is
// another lock.
void RunLockNames() {
  const wchar_t kSid[] = L"S-1-5-21-3623811015-3361044348-30300820-1013";
  Expect(platform::win32::RunLockName(kSid) ==
             L"Global\\Ombrel-Setup-Run-"
             L"S-1-5-21-3623811015-3361044348-30300820-1013",
         "the run lock is named in the Global namespace after the user's SID");
  Expect(platform::win32::RunLockName(kSid) !=
             platform::win32::RunLockName(
                 L"S-1-5-21-3623811015-3361044348-30300820-1014"),
         "two users' runs take two locks");
}

// The log is shared for reading only: readers see it while it is written,
// and another writer, or another run, gets no handle to it.
void LogKeepsOtherWritersOut() {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  std::wstring path = std::wstring(folder, n) + L"ombrel-share-test.log";
  std::string utf8 = platform::win32::Utf8(path);
  std::FILE* log = platform::OpenForWriting(utf8);
  Expect(log != nullptr, "the log opens");
  if (!log) return;
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Expect(reader != INVALID_HANDLE_VALUE, "a reader opens the log");
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Expect(writer == INVALID_HANDLE_VALUE &&
             GetLastError() == ERROR_SHARING_VIOLATION,
         "another writer is kept out of the log");
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::FILE* second = platform::OpenForWriting(utf8);
  Expect(second == nullptr, "a second run gets no log there");
  if (second) std::fclose(second);
  std::fclose(log);
  DeleteFileW(path.c_str());
}

// The file added to last stays open for its next lines; every step that
// opens it again, to read it whole or in blocks or to replace it, still
// gets it, and sees every line added.
void AddedFileStaysOpenToEveryStep() {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  std::string path =
      platform::win32::Utf8(std::wstring(folder, n) + L"ombrel-added.txt");
  std::string reason, bytes;
  platform::RemoveFile(path, &reason);
  Expect(platform::AddToFile(path, "a\r\n", &reason) &&
             platform::ReadWhole(path, &bytes, &reason) && bytes == "a\r\n",
         "a file just added to reads whole");
  bytes.clear();
  Expect(platform::AddToFile(path, "b\r\n", &reason) &&
             platform::ReadBlocks(
                 path,
                 [&bytes](std::string_view block) {
                   bytes.append(block);
                   return true;
                 },
                 &reason) &&
             bytes == "a\r\nb\r\n",
         "a file just added to reads in blocks");
  Expect(platform::AddToFile(path, "c\r\n", &reason) &&
             platform::ReplaceWithNew(
                 path, [](const platform::PutText& put) { return put("d"); },
                 &reason) == platform::Replaced::kDone &&
             platform::ReadWhole(path, &bytes, &reason) && bytes == "d",
         "a file just added to is replaced");
  platform::RemoveFile(path, &reason);
}

// The answer the stand-in for ReplaceFileW gives, and how many sharing
// violations come before it.
struct ReplaceAnswer {
  DWORD error = ERROR_SUCCESS;
  int locked = 0;
};

ReplaceAnswer& Answer() {
  static ReplaceAnswer answer;
  return answer;
}

// Leaves the files as ReplaceFileW documents for each of its failures, then
// fails with it; does the real replace for ERROR_SUCCESS.
BOOL WINAPI ReplaceFileAnswering(LPCWSTR replaced, LPCWSTR replacement,
                                 LPCWSTR backup, DWORD flags, LPVOID exclude,
                                 LPVOID reserved) {
  ReplaceAnswer& answer = Answer();
  if (answer.locked > 0) {
    --answer.locked;
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  switch (answer.error) {
    case ERROR_SUCCESS:
      return ReplaceFileW(replaced, replacement, backup, flags, exclude,
                          reserved);
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
      // With a backup name both files keep their names; without one the
      // replaced file is gone.
      if (!backup) DeleteFileW(replaced);
      break;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      // The replaced file is under the backup name, or under another name
      // the system chose.
      MoveFileW(replaced,
                backup ? backup : (std::wstring(replaced) + L"~moved").c_str());
      break;
    default:
      break;
  }
  SetLastError(answer.error);
  return FALSE;
}

std::wstring TestFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring folder = std::wstring(temp, n) + name + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// The names in `folder` that this backend's swaps leave while they work.
int SwapFilesIn(const std::wstring& folder) {
  int count = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L".*.ombrel-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do ++count;
  while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

std::string Bytes(const std::wstring& path) {
  std::string bytes, reason;
  if (!platform::ReadWhole(platform::win32::Utf8(path), &bytes, &reason))
    return "<missing>";
  return bytes;
}

void Put(const std::wstring& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD n = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(file);
}

// Whatever ReplaceFileW answers, the user's file stays whole under its own
// name, old or new, and no swap file is left beside it.
void ReplaceKeepsTheFileWhole() {
  const struct {
    const char* what;
    DWORD error;
    int locked;
    bool done;
  } cases[] = {
      {"a replace that succeeds", ERROR_SUCCESS, 0, true},
      {"a replace held a while by another program", ERROR_SUCCESS, 3, true},
      {"ERROR_UNABLE_TO_REMOVE_REPLACED", ERROR_UNABLE_TO_REMOVE_REPLACED, 0,
       false},
      {"ERROR_UNABLE_TO_MOVE_REPLACEMENT", ERROR_UNABLE_TO_MOVE_REPLACEMENT, 0,
       true},
      {"ERROR_UNABLE_TO_MOVE_REPLACEMENT_2", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
       0, true},
  };
  std::wstring folder = TestFolder(L"ombrel-replace-test");
  std::wstring path = folder + L"VoiceProfiles.ini";
  platform::ReplaceFileSeam() = ReplaceFileAnswering;
  for (const auto& c : cases) {
    Put(path, "old\r\n");
    Answer() = {c.error, c.locked};
    std::string reason;
    platform::Replaced replaced = platform::ReplaceWithNew(
        platform::win32::Utf8(path),
        [](const platform::PutText& put) { return put("new\r\n"); }, &reason);
    std::string now = Bytes(path);
    std::string what = c.what;
    Expect(now == (c.done ? "new\r\n" : "old\r\n"),
           (what + ": the file is whole under its name").c_str());
    Expect((replaced == platform::Replaced::kDone) == c.done,
           (what + ": the outcome is told").c_str());
    Expect(SwapFilesIn(folder) == 0, (what + ": nothing is left").c_str());
    DeleteFileW((path + L"~moved").c_str());
  }
  platform::ReplaceFileSeam() = ReplaceFileW;
  DeleteFileW(path.c_str());
}

// A swap file a stopped run left stands for its file where that file's name
// is missing, and goes where the file is there; the sweep covers the whole
// folder.
void SweepPutsBackWhatIsMissing() {
  std::wstring folder = TestFolder(L"ombrel-sweep-test");
  const struct {
    const char* what;
    const wchar_t* name;
    const wchar_t* file;
    bool there;
    const char* expected;
  } cases[] = {
      {"a new file whose name is missing takes it", L".a.ini.17.ombrel-new",
       L"a.ini", false, "kept"},
      {"a new file beside a whole file goes", L".b.ini.17.ombrel-new", L"b.ini",
       true, "user"},
      {"a backup whose name is missing takes it", L".c.ini.17.ombrel-old",
       L"c.ini", false, "kept"},
      {"a backup beside a whole file goes", L".d.ini.17.ombrel-old", L"d.ini",
       true, "user"},
  };
  for (const auto& c : cases) {
    Put(folder + c.name, "kept");
    if (c.there) Put(folder + c.file, "user");
  }
  platform::RemoveLeftovers(platform::win32::Utf8(folder + L"other.ini"));
  for (const auto& c : cases) {
    Expect(Bytes(folder + c.file) == c.expected, c.what);
    DeleteFileW((folder + c.file).c_str());
  }
  Expect(SwapFilesIn(folder) == 0, "the sweep leaves no swap file");
}

}  // namespace

int main() {
  RoundTrips();
  UnpairedHalves();
  CodePage();
  LongPaths();
  DriveRoot();
  RunLockNames();
  LogKeepsOtherWritersOut();
  AddedFileStaysOpenToEveryStep();
  ReplaceKeepsTheFileWhole();
  SweepPutsBackWhatIsMissing();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
