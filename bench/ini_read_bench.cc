// The cost of one settings read against the floor, reading the file's bytes
// into memory, on files of 4 KB, 64 KB and 1 MB whose "Voice Profiles"
// section stands at the end: a read of a file that changed since the last
// one, which reads and decodes it anew, and a read of one that did not,
// which takes it from the cache; and one version's 61 slot reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/temp_dir.h"
#include "tools/tools.h"

namespace {

std::string Settings(std::size_t size) {
  std::string text = "[Options]\r\n";
  for (int i = 0; text.size() + 2400 < size; ++i)
    text += "Option" + std::to_string(i) + "=value of the options section\r\n";
  text += "[Voice Profiles]\r\n";
  for (int slot = 20; slot < 80; ++slot)
    text += "VoiceProfile" + std::to_string(slot) + "=Other Voice\r\n";
  return text + "Active=20\r\n";
}

class SettingsFile {
 public:
  explicit SettingsFile(std::size_t size) : path_(dir_.path() + "DEFAULT.JCF") {
    WriteFile(path_, Settings(size));
  }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

void FileBytes(benchmark::State& state) {
  SettingsFile file(state.range(0));
  std::string bytes;
  for (auto _ : state) {
    int fd = open(file.path().c_str(), O_RDONLY);
    bytes.resize(state.range(0) + 4096);
    ssize_t n = read(fd, bytes.data(), bytes.size());
    close(fd);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OneRead(benchmark::State& state) {
  SettingsFile file(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        IniReadString(file.path(), "Voice Profiles", "Active", ""));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void ChangedFileRead(benchmark::State& state) {
  SettingsFile file(state.range(0));
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  for (auto _ : state) {
    ++times[1].tv_sec;
    utimensat(AT_FDCWD, file.path().c_str(), times, 0);
    benchmark::DoNotOptimize(
        IniReadString(file.path(), "Voice Profiles", "Active", ""));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void SlotReads(benchmark::State& state) {
  SettingsFile file(state.range(0));
  for (auto _ : state)
    for (int slot = 20; slot <= 80; ++slot)
      benchmark::DoNotOptimize(
          IniReadString(file.path(), "Voice Profiles",
                        "VoiceProfile" + std::to_string(slot), ""));
}

BENCHMARK(FileBytes)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(ChangedFileRead)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(OneRead)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(SlotReads)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
