// Replays a fuzz corpus through the fuzz target, for the normal test run.
// Usage: ini_fuzz_replay [OPTIONS] FOLDER
// It takes the fuzzer's options (fuzz/ini_fuzz.options) and heeds
// -timeout=SECONDS as libFuzzer does: an input that runs longer fails the
// run, so that a case that costs the square of its size shows as a hang.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

// The input being run, for the report of a timeout.
const char* running = "";

void TimedOut(int) {
  const char text[] = "ini_fuzz_replay: timeout on ";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  ignored = write(STDERR_FILENO, running, std::strlen(running));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned timeout = 0;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-timeout=", 9) == 0)
      timeout = static_cast<unsigned>(std::atoi(argv[i] + 9));
    else if (argv[i][0] != '-')
      folder = argv[i];
  }
  if (!folder) return 2;
  signal(SIGALRM, TimedOut);
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string path = entry.path().string();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    running = path.c_str();
    alarm(timeout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size());
    alarm(0);
    ++inputs;
  }
  if (inputs == 0) return 1;
  std::printf("%d passed, 0 failed\n", inputs);
  return 0;
}
