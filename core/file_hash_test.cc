#include "core/file_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace {

// Records made by earlier installs hold these hashes: FNV-1a of 64 bits.
TEST(FileHash, IsFnv1aOf64Bits) {
  TempDir dir;
  for (auto [bytes, hash] :
       {std::pair<std::string, std::string>{"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"}}) {
    WriteFile(dir.path() + "f", bytes);
    EXPECT_EQ(FileHash(dir.path() + "f"), hash) << bytes;
  }
}

// Files hashed side by side give what each gives alone, whatever their
// number and sizes: none, fewer than hashed at once, more, files of other
// lengths, empty ones, and one too large to be held.
TEST(FileHashes, GiveWhatEachFileGivesAlone) {
  TempDir dir;
  std::vector<std::string> sizes = {"0",    "1",     "3",     "7",
                                    "4096", "51200", "51201", "300000",
                                    "2",    "65536", "5"};
  std::vector<std::string> all;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string bytes;
    for (std::size_t k = 0; k < std::stoul(sizes[i]); ++k)
      bytes.push_back(static_cast<char>((k * 131 + i * 7) % 251));
    all.push_back(dir.path() + "f" + std::to_string(i));
    WriteFile(all.back(), bytes);
  }
  for (std::size_t count = 0; count <= all.size(); ++count) {
    std::vector<std::string> paths(all.begin(), all.begin() + count);
    std::vector<std::string> reasons;
    std::vector<std::string> hashes = FileHashes(paths, &reasons);
    ASSERT_EQ(hashes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(hashes[i], FileHash(paths[i])) << count << " files, " << i;
      EXPECT_EQ(reasons[i], "");
    }
  }
}

// A file that cannot be read has no hash and its reason; the others keep
// theirs.
TEST(FileHashes, GiveTheReasonOfAFileThatCannotBeRead) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back(dir.path() + "f" + std::to_string(i));
    if (i != 2) WriteFile(paths.back(), std::string(100 + i, 'x'));
  }
  std::vector<std::string> reasons;
  std::vector<std::string> hashes = FileHashes(paths, &reasons);
  std::string reason;
  EXPECT_EQ(FileHash(paths[2], &reason), "");
  EXPECT_EQ(hashes[2], "");
  EXPECT_EQ(reasons[2], reason);
  EXPECT_NE(reason, "");
  for (int i : {0, 1, 3, 4, 5}) EXPECT_EQ(hashes[i], FileHash(paths[i])) << i;
}

}  // namespace
