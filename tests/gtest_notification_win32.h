// googletest's Notification stands on std::mutex and
// std::condition_variable, which mingw-w64's Win32 thread model lacks: the
// Windows runner's gtest gets this one, on a Win32 event, instead.
#ifndef OMBREL_TESTS_GTEST_NOTIFICATION_WIN32_H_
#define OMBREL_TESTS_GTEST_NOTIFICATION_WIN32_H_

#include <windows.h>

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#endif  // OMBREL_TESTS_GTEST_NOTIFICATION_WIN32_H_
