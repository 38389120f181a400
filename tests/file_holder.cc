// Holds a file open without sharing it, as a virus scanner, an indexer or
// the screen reader itself does for a while, so that the tests can see
// what the programs do meanwhile.
//   file_holder FILE READY             lets go once READY.release exists
//   file_holder FILE READY START MS    lets go MS milliseconds after START
//                                      exists
// READY is created once the file is held. Exit code 1 when FILE cannot be
// held, 2 for wrong arguments.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A test that fails must not leave the holder waiting for ever.
constexpr DWORD kLongestWaitMs = 120 * 1000;

// Waits until `path` exists, or the longest wait has passed.
void AwaitFile(const std::wstring& path) {
  for (DWORD waited = 0; waited < kLongestWaitMs && !Exists(path); waited += 5)
    Sleep(5);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || (argc != 3 && argc != 5)) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::wstring ready = argv[2];
  HANDLE marker = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  if (argc == 5) {
    AwaitFile(argv[3]);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)));
  } else {
    AwaitFile(ready + L".release");
  }
  CloseHandle(file);
  return 0;
}
