// A fresh folder for one test, removed with everything in it afterwards.
// Paths are UTF-8 strings, on Windows too, where the file functions are
// given them as wide paths.
#ifndef OMBREL_TESTS_TEMP_DIR_H_
#define OMBREL_TESTS_TEMP_DIR_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

// A UTF-8 path for the file functions.
inline std::filesystem::path Local(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

// Removes `path` and everything below it. A read-only file cannot be
// deleted on Windows: each file is made writable first.
inline void RemoveTree(const std::filesystem::path& path,
                       std::error_code& error) {
  namespace fs = std::filesystem;
  if (fs::is_directory(fs::symlink_status(path, error)))
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_regular_file(error) && !it->is_symlink(error))
        fs::permissions(it->path(), fs::perms::owner_write,
                        fs::perm_options::add, error);
  fs::remove_all(path, error);
}

inline void RemoveTree(const std::string& utf8) {
  std::error_code error;
  RemoveTree(Local(utf8), error);
  if (error && error != std::errc::no_such_file_or_directory)
    throw std::filesystem::filesystem_error("cannot remove", Local(utf8),
                                            error);
}

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      std::ostringstream name;
      name << "ombrel-" << std::hex << random() << random();
      std::filesystem::path path = base / name.str();
      if (std::filesystem::create_directory(path)) {
        path_ = path.u8string();
        return;
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    RemoveTree(Local(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, ending with a slash.
  std::string path() const { return path_ + "/"; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(Local(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(Local(path).parent_path());
  std::ofstream(Local(path), std::ios::binary) << bytes;
}

#endif  // OMBREL_TESTS_TEMP_DIR_H_
